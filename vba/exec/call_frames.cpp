#include "vba/exec/call_frames.h"

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"

namespace vba {

namespace {

InterpreterScopes& ProcessScopes() {
  static InterpreterScopes* s = [] {
    auto* made = new InterpreterScopes;
    // The objects the scopes hold (recordsets, databases, forms) are
    // released with the other process-wide objects, not by static
    // destructors that may run after the engine's registries are gone.
    rt::RegisterSingleton([made] {
      made->CallFrames.assign(1, CallFrame());
      made->GlobalVariables.reset();
      made->CurrentFormObject.reset();
    });
    return made;
  }();
  return *s;
}

thread_local InterpreterScopes* current = nullptr;

}  // namespace

InterpreterScopes& Scopes() { return current ? *current : ProcessScopes(); }

ScopesGuard::ScopesGuard(InterpreterScopes& scopes) : previous_(current) { current = &scopes; }
ScopesGuard::~ScopesGuard() { current = previous_; }

CallFrame* CurrentFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0 || s.CallDepth >= static_cast<int32_t>(s.CallFrames.size())) return nullptr;
  return &s.CallFrames[static_cast<size_t>(s.CallDepth)];
}

void ResetInterpreterScopes() {
  InterpreterScopes& s = Scopes();
  s.CallDepth = 0;
  if (s.CallFrames.empty()) s.CallFrames.resize(1);
  s.CallFrames[0] = CallFrame();
  s.CallFrames[0].Locals = platform::NewDictionary();
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
}

void SetCurrentForm(rt::ObjectPtr form) { Scopes().CurrentFormObject = std::move(form); }

CallFrame& PushFrame(std::u16string_view procName) {
  InterpreterScopes& s = Scopes();
  const int32_t next = s.CallDepth < 0 ? 0 : s.CallDepth + 1;
  // A refused push leaves the depth as it was, so the caller's frame stays
  // current and the error path pops nothing of its own.
  if (next >= kCallFrameCount) rt::Raise(1002, u"VbaInterpreter", u"Out of stack space in VBA interpreter");
  if (static_cast<size_t>(next) >= s.CallFrames.size()) s.CallFrames.resize(static_cast<size_t>(next) + 1);
  s.CallDepth = next;
  CallFrame& f = s.CallFrames[static_cast<size_t>(next)];
  f = CallFrame();
  f.ProcName = rt::LowerCase(rt::Trim(procName));
  return f;
}

void PopFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0) return;
  if (CallFrame* f = CurrentFrame()) *f = CallFrame();
  --s.CallDepth;
}

}  // namespace vba
