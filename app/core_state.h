// The core process's module-level state: one instance, touched only by the
// core's one thread. The transport, the dispatcher and every method handler
// read and write its fields directly.
//
// Invariants: at most one open database (CoreDb), whose id is "db_1" while it
// is open; the queues hold complete frames in arrival order;
// HostRequestCounter only grows; StopFlag never returns to false.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/core_control.h"
#include "app/json_reader.h"
#include "automation/variant.h"
#include "sys/process.h"
#include "sys/socket.h"

namespace app {

// Database security and the signed-in user.
struct SecurityState {
  bool SecurityEnabled = false;
  std::u16string SignedInUser;
  std::u16string SignedInDisplayName;
  std::u16string SignedInRole;  // "Admin", "Operator", "Viewer" or ""
};

// The opened objects of a protected runtime, answered from memory while the
// open database is one.
struct ProtectedRuntimeState {
  bool active = false;
  std::vector<std::u16string> formNames, formTexts;
  int32_t formCount = 0;
  std::vector<std::u16string> reportNames, reportTexts;
  int32_t reportCount = 0;
  std::vector<std::u16string> moduleNames, moduleTexts;
  int32_t moduleCount = 0;
  std::u16string configText;
  std::u16string usersText;
  bool requireLogin = false;
  bool tampered = false;
};

struct CoreStateData {
  sys::LocalConnection PipeHandle;  // the connected pipe; closed before and after
  sys::ParentWatch ParentHandle;    // the host process; not open when unknown
  std::u16string SessionToken;      // "--session" value, echoed in core.hello

  std::deque<JsonDoc> RequestQueue;   // parsed request frames, oldest first
  std::deque<JsonDoc> ResponseQueue;  // answers to the core's own requests

  CoreControl Control;  // the stream's reader and the stop signal of the request served

  bool StopFlag = false;
  int32_t HostRequestCounter = 0;     // last "s-" number sent to the host
  int32_t HostRequestsPending = 0;    // SendHostRequest waits now running
  int32_t DataChangeSeq = 0;

  std::u16string DbId;        // "db_1" while a database is open
  std::u16string ActivePath;  // path of the open database
  bool ReadOnly = true;
  rt::ObjectPtr CoreEngine;   // the core's DBEngine, created by the first db.open
  rt::ObjectPtr CoreDb;       // the open Database, or none
  bool PausedTransaction = false;

  SecurityState Security;
  ProtectedRuntimeState ProtectedRuntime;
};

// The one instance.
CoreStateData& CoreState();

// Start values of every field except the pipe and parent handles, which
// RunCore opens and CloseCorePipe closes. The crash-log path is kept by the
// crash log itself (CachedLogPath).
void ResetCoreState();

// Clears the security flag and the signed-in user's name, display name and
// role.
void ResetSecurityState();
// Puts the protected-runtime state into its empty form (lists released).
void ResetProtectedRuntimeState();

}  // namespace app
