// Call frames and scopes of the interpreter. A run owns an InterpreterScopes
// (its frames, the form object Me denotes, the module level of its
// session); Scopes() is the one of the run going on on this thread, or the
// process's own when none runs. Frame 0 is the top-level scope that exists
// while no procedure runs; frames from 1 belong to procedure activations,
// as many as the run stack holds (run_stack.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dictionary.h"
#include "automation/dispatch.h"
#include "automation/variant.h"

namespace vba {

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
};

// The scopes of the run going on, else the process's own; their objects are
// released by rt::ShutdownSingletons.
namespace scopes_detail {
extern constinit thread_local InterpreterScopes* runScopes;  // set by ScopesGuard
extern constinit InterpreterScopes* processScopes;           // made on first use
InterpreterScopes& MakeProcessScopes();
}  // namespace scopes_detail

// Inline: the runner asks for them on every step.
inline InterpreterScopes& Scopes() {
  if (InterpreterScopes* s = scopes_detail::runScopes) return *s;
  if (InterpreterScopes* s = scopes_detail::processScopes) return *s;
  return scopes_detail::MakeProcessScopes();
}

// Makes scopes the current ones until the guard ends (a run that the host
// lets in while another waits gets its own).
class ScopesGuard {
 public:
  explicit ScopesGuard(InterpreterScopes& scopes);
  ~ScopesGuard();
  ScopesGuard(const ScopesGuard&) = delete;
  ScopesGuard& operator=(const ScopesGuard&) = delete;

 private:
  InterpreterScopes* previous_;
};

// The frame at CallDepth, or null when CallDepth lies outside the frames.
inline CallFrame* CurrentFrame() { return Scopes().Top; }

// CallDepth 0, frame 0 made blank (a new Locals), GlobalVariables created
// when missing; an existing one keeps its entries.
void ResetInterpreterScopes();

// Me from now on denotes form (stored as given).
void SetCurrentForm(rt::ObjectPtr form);

// Raises CallDepth by one and makes that frame blank for the procedure.
CallFrame& PushFrame(std::u16string_view procName);

// Raises CallDepth by one and hands over that frame, blank as every frame
// above the current one is (a procedure call fills it in).
inline CallFrame& PushBlankFrame(InterpreterScopes& s) {
  const int32_t next = s.CallDepth < 0 ? 0 : s.CallDepth + 1;
  if (static_cast<size_t>(next) >= s.CallFrames.size()) s.CallFrames.resize(static_cast<size_t>(next) + 1);
  s.CallDepth = next;
  s.Top = &s.CallFrames[static_cast<size_t>(next)];
  return *s.Top;
}

// Releases the current frame's values and lowers CallDepth by one; nothing
// when CallDepth is negative.
void PopFrame();

}  // namespace vba
