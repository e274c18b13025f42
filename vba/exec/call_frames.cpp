/*
 * Manages the stack of call frames on which interpreted procedures run. ResetInterpreterScopes
 * prepares the bottom frame, and PushFrame puts a blank, named frame on top. Frames stay in
 * CallFrames for reuse, so CallDepth and Top, not the container's size, tell which one is current.
 */
#include "vba/exec/call_frames.h"

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"

namespace vba {

void RaiseNoSession() {
  rt::Raise(91, u"VbaInterpreter",
            u"No interpreter session: interpreted code runs only through an entry given the session it runs for.");
}

void ResetInterpreterScopes(InterpreterScopes& s) {
  s.CallDepth = 0;
  if (s.CallFrames.empty()) s.CallFrames.resize(1);
  s.Top = &s.CallFrames[0];
  s.CallFrames[0] = CallFrame();
  s.CallFrames[0].Locals = platform::NewDictionary();
  // Calls find the frames above blank.
  for (size_t i = 1; i < s.CallFrames.size(); ++i) BlankFrame(s.CallFrames[i]);
  // An existing global store is kept, so module-level values survive a reset.
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
}

namespace {

// name trimmed and in lower case, into out's own storage when it is ASCII.
void AssignLowerTrimmed(std::u16string& out, std::u16string_view name) {
  while (!name.empty() && (name.front() == u' ' || name.front() == u'\u3000')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\u3000')) name.remove_suffix(1);
  // The first non-ASCII character hands the whole name to rt::LowerCase; plain names are lowered
  // in place.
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

// A negative depth yields frame 0, which gets no link below. The frame's old contents are not
// cleared here.
CallFrame& LinkNextFrame(InterpreterScopes& s) {
  const int32_t next = s.CallDepth < 0 ? 0 : s.CallDepth + 1;
  if (static_cast<size_t>(next) >= s.CallFrames.size()) s.CallFrames.resize(static_cast<size_t>(next) + 1);
  CallFrame& f = s.CallFrames[static_cast<size_t>(next)];
  if (next > 0) {
    CallFrame& below = s.CallFrames[static_cast<size_t>(next) - 1];
    below.Above = &f;
    f.Below = &below;
  }
  s.CallDepth = next;
  s.Top = &f;
  return f;
}

CallFrame& PushFrame(InterpreterScopes& s, std::u16string_view procName) {
  CallFrame& f = PushBlankFrame(s);
  BlankFrame(f);
  // Set after BlankFrame; the lower case is what SetVariable and AssignObjectTarget compare
  // against.
  AssignLowerTrimmed(f.ProcName, procName);
  return f;
}

}  // namespace vba
