#include "vba/exec/call_frames.h"

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"

namespace vba {

namespace scopes_detail {

constinit thread_local InterpreterScopes* runScopes = nullptr;
constinit InterpreterScopes* processScopes = nullptr;

InterpreterScopes& MakeProcessScopes() {
  static InterpreterScopes* s = [] {
    auto* made = new InterpreterScopes;
    // The objects the scopes hold (recordsets, databases, forms) are
    // released with the other process-wide objects, not by static
    // destructors that may run after the engine's registries are gone.
    rt::RegisterSingleton([made] {
      made->CallFrames.assign(1, CallFrame());
      made->CallDepth = 0;
      made->Top = &made->CallFrames.front();
      made->GlobalVariables.reset();
      made->CurrentFormObject.reset();
    });
    return made;
  }();
  processScopes = s;
  return *s;
}

}  // namespace scopes_detail

ScopesGuard::ScopesGuard(InterpreterScopes& scopes) : previous_(scopes_detail::runScopes) {
  scopes_detail::runScopes = &scopes;
}
ScopesGuard::~ScopesGuard() { scopes_detail::runScopes = previous_; }

namespace {

// The frame made blank, field by field, its values released; the storage
// of its slots and texts stays, so that the next call at this depth
// allocates nothing for them.
void ClearFrame(CallFrame& f) {
  if (f.Locals) f.Locals.reset();
  f.ProcName.clear();
  if (!f.ReturnValue.isEmpty()) f.ReturnValue = rt::Variant();
  f.ReturnFlag = false;
  f.ExitFlag = false;
  f.ResumeNext = false;
  f.ErrorGotoLabel.clear();
  f.ErrNumber = 0;
  f.ErrDescription.clear();
  f.ErrSource.clear();
  f.InHandler = false;
  f.Slots.clear();
  f.Image = nullptr;
  f.Proc = nullptr;
  f.Module = nullptr;
  if (f.ModuleOwner) f.ModuleOwner.reset();
  f.With.clear();
}

}  // namespace

void ResetInterpreterScopes() {
  InterpreterScopes& s = Scopes();
  s.CallDepth = 0;
  if (s.CallFrames.empty()) s.CallFrames.resize(1);
  s.Top = &s.CallFrames[0];
  s.CallFrames[0] = CallFrame();
  s.CallFrames[0].Locals = platform::NewDictionary();
  // Calls find the frames above blank.
  for (size_t i = 1; i < s.CallFrames.size(); ++i) ClearFrame(s.CallFrames[i]);
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
}

void SetCurrentForm(rt::ObjectPtr form) { Scopes().CurrentFormObject = std::move(form); }

namespace {

// name trimmed and in lower case, into out's own storage when it is ASCII.
void AssignLowerTrimmed(std::u16string& out, std::u16string_view name) {
  while (!name.empty() && (name.front() == u' ' || name.front() == u'\u3000')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\u3000')) name.remove_suffix(1);
  for (char16_t c : name) {
    if (c >= 0x80) {
      out = rt::LowerCase(name);
      return;
    }
  }
  out.assign(name);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
}

}  // namespace

CallFrame& PushFrame(std::u16string_view procName) {
  CallFrame& f = PushBlankFrame(Scopes());
  ClearFrame(f);
  AssignLowerTrimmed(f.ProcName, procName);
  return f;
}

void PopFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0) return;
  if (CallFrame* f = CurrentFrame()) ClearFrame(*f);
  --s.CallDepth;
  s.Top = s.CallDepth >= 0 ? &s.CallFrames[static_cast<size_t>(s.CallDepth)] : nullptr;
}

}  // namespace vba
