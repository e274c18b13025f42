// The interpreter's session: everything interpreted code of one owner runs
// against and with. Its scopes (frames, module level, Me), its form session
// (the database CurrentDb yields, the host UI context, the capture of a
// run), the procedures its code declared, the bounds of its runs and the
// services its owner lends it (the write guard, the host's transport, the
// QR code writer, the statement runner). The owner makes it (the core's
// role, the classic window's session, the self-test, a test) and hands it
// to every entry that runs code; two sessions in one process share nothing
// of this.
//
// While an entry runs code for a session, the session's scopes are bound
// to the thread (SessionBinding), the session a member of them: the
// expression evaluator, deep inside the run, finds them there instead of
// taking them as a parameter of every expression; the statement runner and
// the session's DoCmd object hold the session themselves. Nothing is bound
// outside a run; a binding ends with the entry that made it and puts back
// the one it replaced, so a run served while another waits for the host
// finds its own session.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "vba/eval/host_ui.h"
#include "vba/eval/qr_code_writer.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/form_session.h"
#include "vba/exec/procedure_runner.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/write_guard.h"
#include "vba/objects/runtime_docmd.h"

namespace vba {

class RuntimeForms;
class RuntimeTempVars;

struct InterpreterSession {
  // Frame 0 current with an empty module level; the statement runner serves
  // RunProcedure; every other service is empty.
  InterpreterSession();
  ~InterpreterSession();
  InterpreterSession(const InterpreterSession&) = delete;
  InterpreterSession& operator=(const InterpreterSession&) = delete;

  InterpreterScopes scopes;
  FormSessionState formSession;
  RunLimits limits;
  // The Forms and TempVars collections of its code (made on first use).
  std::shared_ptr<RuntimeForms> forms;
  std::shared_ptr<RuntimeTempVars> tempVars;
  // The DoCmd object of its code (made on first use), the Screen's active
  // form and the DoCmd requests its code left for the classic form view.
  std::shared_ptr<RuntimeDoCmd> doCmd;
  RuntimeScreen screen;
  PendingDoCmdRequests pendingDoCmd;
  // The procedures its code declared (Declare), the bridge calls by name.
  DeclareRegistry declares;

  // Raises the refusal of a write interpreted code starts (null: every write
  // is left to the database itself).
  WriteGuardFn writeGuard = nullptr;
  // The transport of the host's "ui." requests (empty: a host dialog raises 5).
  HostRequestSender hostSender;
  // The writer of CreateQRCode (null: it raises 5).
  QrCodeWriterFn qrCodeWriter = nullptr;
  // What RunProcedure calls (null: a call raises 35).
  ProcedureRunnerFn procedureRunner = nullptr;
};

// The session of the run going on on this thread (the session of its
// scopes); raises 91 outside a run.
inline InterpreterSession& RunningSession() {
  const InterpreterScopes* scopes = scopes_detail::runScopes;
  if (scopes && scopes->Session) [[likely]]
    return *scopes->Session;
  scopes_detail::RaiseNoSession();
}
// The same, or null outside a run.
inline InterpreterSession* RunningSessionOrNull() {
  const InterpreterScopes* scopes = scopes_detail::runScopes;
  return scopes ? scopes->Session : nullptr;
}

// Binds session (its scopes) to this thread until the binding ends.
class SessionBinding {
 public:
  explicit SessionBinding(InterpreterSession& session) : scopes_(session.scopes) {}
  SessionBinding(const SessionBinding&) = delete;
  SessionBinding& operator=(const SessionBinding&) = delete;

 private:
  ScopesGuard scopes_;
};

}  // namespace vba
