#include "vba/exec/call_frames.h"

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"

namespace vba {

namespace {

void BlankFrame(CallFrame& f, std::u16string procName, std::u16string_view moduleText) {
  f.Locals = platform::NewDictionary();
  f.ProcName = std::move(procName);
  f.ReturnValue = rt::Variant();
  f.ReturnFlag = false;
  f.ExitFlag = false;
  f.ResumeNext = false;
  f.ErrorGotoLabel.clear();
  f.ErrNumber = 0;
  f.ErrDescription.clear();
  f.WithTarget.clear();
  f.ModuleSource.assign(moduleText);
}

}  // namespace

InterpreterScopes& Scopes() {
  static InterpreterScopes* s = [] {
    auto* made = new InterpreterScopes;
    // The objects the scopes hold (recordsets, databases, forms) are
    // released with the other process-wide objects, not by static
    // destructors that may run after the engine's registries are gone.
    rt::RegisterSingleton([made] {
      for (CallFrame& f : made->CallFrames) {
        f.Locals.reset();
        f.ReturnValue = rt::Variant();
      }
      made->GlobalVariables.reset();
      made->ModuleVariableNames.reset();
      made->CurrentFormObject.reset();
    });
    return made;
  }();
  return *s;
}

CallFrame* CurrentFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0 || s.CallDepth >= kCallFrameCount) return nullptr;
  return &s.CallFrames[static_cast<size_t>(s.CallDepth)];
}

void ResetInterpreterScopes() {
  InterpreterScopes& s = Scopes();
  s.CallDepth = 0;
  BlankFrame(s.CallFrames[0], {}, {});
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
}

void SetCurrentForm(rt::ObjectPtr form) { Scopes().CurrentFormObject = std::move(form); }

void PushFrame(std::u16string_view procName, std::u16string_view moduleText) {
  InterpreterScopes& s = Scopes();
  const int32_t next = s.CallDepth < 0 ? 0 : s.CallDepth + 1;
  // A refused push leaves the depth as it was, so the caller's frame stays
  // current and the error path pops nothing of its own.
  if (next >= kCallFrameCount) rt::Raise(1002, u"VbaInterpreter", u"Out of stack space in VBA interpreter");
  s.CallDepth = next;
  BlankFrame(s.CallFrames[static_cast<size_t>(s.CallDepth)], rt::LowerCase(rt::Trim(procName)), moduleText);
}

void PopFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0) return;
  if (CallFrame* f = CurrentFrame()) {
    f->Locals.reset();
    f->ReturnValue = rt::Variant();
    f->ModuleSource.clear();
  }
  --s.CallDepth;
}

}  // namespace vba
