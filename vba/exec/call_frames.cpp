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

namespace {

// The frame made blank, its values released; the storage of its slots and
// its name stays, so that the next call at this depth allocates neither.
void ClearFrame(CallFrame& f) {
  std::vector<rt::Variant> slots = std::move(f.Slots);
  std::u16string name = std::move(f.ProcName);
  slots.clear();
  name.clear();
  f = CallFrame();
  f.Slots = std::move(slots);
  f.ProcName = std::move(name);
}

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
  InterpreterScopes& s = Scopes();
  const int32_t next = s.CallDepth < 0 ? 0 : s.CallDepth + 1;
  if (static_cast<size_t>(next) >= s.CallFrames.size()) s.CallFrames.resize(static_cast<size_t>(next) + 1);
  s.CallDepth = next;
  CallFrame& f = s.CallFrames[static_cast<size_t>(next)];
  ClearFrame(f);
  AssignLowerTrimmed(f.ProcName, procName);
  return f;
}

void PopFrame() {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0) return;
  if (CallFrame* f = CurrentFrame()) ClearFrame(*f);
  --s.CallDepth;
}

}  // namespace vba
