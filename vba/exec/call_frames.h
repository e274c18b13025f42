// Call frames and scopes of the interpreter. A run owns an InterpreterScopes
// (its frames, the form object Me denotes, the module level of its
// session, the session itself): its session's (interpreter_session.h), or
// the run's own. The statement runner hands them to the evaluator, which
// hands them on to every reference, call and built-in it evaluates; nothing
// finds them any other way.
// Frame 0 is the top-level scope that exists while no procedure runs;
// frames from 1 belong to procedure activations, as many as the run stack
// holds (run_stack.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dictionary.h"
#include "automation/dispatch.h"
#include "automation/variant.h"

namespace vba {

struct InterpreterSession;
struct ModuleImage;
struct Procedure;

// The module-level variables of one module in one form session, by slot.
class ModuleVariables : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"ModuleVariables"; }
  std::vector<rt::Variant> values;
};

// One open With block: its object, or Me (the form the code runs for).
struct WithEntry {
  rt::Variant target;
  bool isMe = false;
};

// One procedure activation. A frame is reused by the next call at its
// depth: PopFrame blanks it field by field (ClearFrame, call_frames.cpp),
// so a field added here is added there too, and every frame above the
// current one is blank.
struct CallFrame {
  std::shared_ptr<rt::Dictionary> Locals;  // names no declaration gave a slot, lower case
  std::u16string ProcName;                 // PushFrame's name, trimmed, lower case; empty for a procedure of an image
  rt::Variant ReturnValue;                 // Empty until assigned
  bool ReturnFlag = false;                 // the return value was assigned
  bool ExitFlag = false;                   // Exit Sub/Function ran
  bool ResumeNext = false;                 // On Error Resume Next is in force
  std::u16string ErrorGotoLabel;           // label of On Error GoTo, empty when none
  int32_t ErrNumber = 0;                   // Err.Number as the procedure sees it
  std::u16string ErrDescription;           // Err.Description
  std::u16string ErrSource;                // Err.Source
  bool InHandler = false;                  // running the code after the On Error label
  std::vector<rt::Variant> Slots;          // declared locals and parameters
  // Per slot of an undeclared variable, what its name denotes while the
  // slot is Empty, found on its first use in the frame: 0 not looked at
  // yet, 1 the slot itself, 2 something else of that name (a global, a
  // control of the form, a declared procedure), looked up by name.
  std::vector<uint8_t> ImplicitNames;
  // The running procedure's module image: the run that started the call
  // holds it while its frames live.
  const ModuleImage* Image = nullptr;
  const Procedure* Proc = nullptr;
  // The module level of the running procedure. The frame that entered the
  // module holds it (ModuleOwner); frames of calls within the module,
  // above that one, point at it.
  ModuleVariables* Module = nullptr;
  std::shared_ptr<ModuleVariables> ModuleOwner;
  std::vector<WithEntry> With;
  // The frames below and above this one in the deque (null until known),
  // kept while the frame is blanked: a call steps to the next frame
  // without indexing the deque.
  CallFrame* Below = nullptr;
  CallFrame* Above = nullptr;
};

struct InterpreterScopes {
  InterpreterScopes() : Top(&CallFrames.front()) {}
  InterpreterScopes(const InterpreterScopes&) = delete;
  InterpreterScopes& operator=(const InterpreterScopes&) = delete;

  // A deque: a frame stays where it is while deeper calls add frames.
  std::deque<CallFrame> CallFrames = std::deque<CallFrame>(1);
  int32_t CallDepth = 0;
  // The frame at CallDepth (null below 0), kept by the frame operations.
  CallFrame* Top = nullptr;
  // The module level of the form session: top-level names (lower case) and,
  // under a key of each module, that module's ModuleVariables.
  std::shared_ptr<rt::Dictionary> GlobalVariables;
  // The runtime form that Me denotes; null (Nothing) at first.
  rt::ObjectPtr CurrentFormObject;
  // The session whose run these are: the one that holds them, or the
  // session of the run that waits while these serve another.
  InterpreterSession* Session = nullptr;
};

// The session of the scopes; raises 91 for scopes that serve none (code
// runs only for a session, interpreter_session.h).
[[noreturn]] void RaiseNoSession();
inline InterpreterSession& SessionOf(const InterpreterScopes& s) {
  if (s.Session) [[likely]]
    return *s.Session;
  RaiseNoSession();
}

// CallDepth 0, frame 0 made blank (a new Locals), GlobalVariables created
// when missing; an existing one keeps its entries.
void ResetInterpreterScopes(InterpreterScopes& scopes);

// Raises CallDepth by one and makes that frame blank for the procedure.
CallFrame& PushFrame(InterpreterScopes& s, std::u16string_view procName);

// Raises CallDepth by one and hands over that frame, blank as every frame
// above the current one is (a procedure call fills it in).
CallFrame& LinkNextFrame(InterpreterScopes& s);
inline CallFrame& PushBlankFrame(InterpreterScopes& s) {
  CallFrame* next = s.Top && s.CallDepth >= 0 ? s.Top->Above : nullptr;
  if (!next) return LinkNextFrame(s);
  ++s.CallDepth;
  s.Top = next;
  return *next;
}

// The frame made blank, field by field, its values released; the storage
// of its slots and texts stays, so that the next call at this depth
// allocates nothing for them.
// v made Empty: destroyed and made anew, cheaper than assigning Empty.
inline void ResetToEmpty(rt::Variant& v) {
  v.~Variant();
  new (&v) rt::Variant();
}

inline void BlankFrame(CallFrame& f) {
  if (f.Locals) f.Locals.reset();
  f.ProcName.clear();
  if (!f.ReturnValue.isEmpty()) ResetToEmpty(f.ReturnValue);
  f.ReturnFlag = false;
  f.ExitFlag = false;
  f.ResumeNext = false;
  f.ErrorGotoLabel.clear();
  f.ErrNumber = 0;
  f.ErrDescription.clear();
  f.ErrSource.clear();
  f.InHandler = false;
  f.Slots.clear();
  if (!f.ImplicitNames.empty()) f.ImplicitNames.clear();
  f.Image = nullptr;
  f.Proc = nullptr;
  f.Module = nullptr;
  if (f.ModuleOwner) f.ModuleOwner.reset();
  f.With.clear();
}

// Releases the current frame's values and lowers CallDepth by one; nothing
// when CallDepth is negative.
inline void PopFrame(InterpreterScopes& s) {
  if (s.CallDepth < 0) return;
  CallFrame* f = s.Top;
  if (f) BlankFrame(*f);
  --s.CallDepth;
  if (s.CallDepth < 0) s.Top = nullptr;
  else s.Top = f && f->Below ? f->Below : &s.CallFrames[static_cast<size_t>(s.CallDepth)];
}

}  // namespace vba
