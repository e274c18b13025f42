// The interpreter's session: everything interpreted code of one owner runs
// against and with. Its scopes (frames, module level, Me), its form session
// (the database CurrentDb yields, the host UI context, the capture of a
// run), the procedures its code declared, the bounds of its runs and the
// services its owner lends it (the write guard, the host's transport, the
// dialog service, the QR code writer, the statement runner). The owner makes it (the core's
// role, the classic window's session, the self-test, a test) and hands it
// to every entry that runs code; two sessions in one process share nothing
// of this.
//
// An entry that runs code for a session hands the session's scopes (the
// session a member of them) to the statement runner, which hands them to
// the evaluator, the built-ins and every object call that needs the run;
// nothing is bound to the thread, so a run served while another waits for
// the host, or a run of another session, finds only what it was given.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vba/eval/host_ui.h"
#include "vba/eval/qr_code_writer.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/form_session.h"
#include "vba/exec/procedure_runner.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/write_guard.h"
#include "vba/objects/runtime_docmd.h"

namespace platform {
class DialogService;
}  // namespace platform

namespace vba {

class RuntimeForms;
class RuntimeTempVars;

// The open folder search of Dir: what Dir without arguments goes on with.
struct DirSearch {
  std::vector<std::u16string> matches;
  size_t next = 0;
  bool open = false;
};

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
  // The folder search its code's Dir opened last.
  DirSearch dirSearch;
  // Whether its code may reach files, folders, the environment and other
  // processes (vba/eval/outside_access.h; the core refuses it for a
  // Viewer's run).
  bool outsideAccess = true;

  // Raises the refusal of a write interpreted code starts (null: every write
  // is left to the database itself).
  WriteGuardFn writeGuard = nullptr;
  // The transport of the host's "ui." requests (empty: a host dialog raises 5).
  HostRequestSender hostSender;
  // The dialog service of its code's own boxes (MsgBox, InputBox, the
  // MessageBox emulation of Declare calls); lent by the window that holds the
  // session, the core's refusal while the core runs code, scripted answers in
  // tests. Not owned; null: every box raises 5.
  platform::DialogService* dialogs = nullptr;
  // The writer of CreateQRCode (null: it raises 5).
  QrCodeWriterFn qrCodeWriter = nullptr;
  // What RunProcedure calls (null: a call raises 35).
  ProcedureRunnerFn procedureRunner = nullptr;
};

}  // namespace vba
