// The core's state: one object per run of the core role, made by the role's
// starter and handed to the transport, the dispatcher and, through each
// request's call, to every method handler. Touched only by the core's one
// serving thread, except its control channel, which the reader thread shares
// under its own lock. Two of them in one process share nothing.
//
// Invariants: at most one open database (CoreDb), whose id is "db_1" while it
// is open; the queues hold complete frames in arrival order;
// HostRequestCounter only grows; StopFlag never returns to false.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/core_control.h"
#include "app/dispatcher.h"
#include "app/json_reader.h"
#include "automation/variant.h"
#include "sys/destination.h"
#include "sys/process.h"
#include "sys/socket.h"

namespace vba {
struct InterpreterSession;
}  // namespace vba
namespace core {
struct HeldModuleStore;
}  // namespace core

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

// Not copyable (its control channel is not).
struct CoreState {
  // Start values of every field except the pipe and parent handles, which
  // RunCore opens and CloseCorePipe closes, and the method table. The
  // crash-log path is kept by the crash log itself (CachedLogPath).
  void Reset();

  // The table the dispatcher serves, in the order names are compared: the
  // core's is core/method_table.h's BuildCoreMethods; tests give their own.
  std::vector<MethodEntry> Methods;

  sys::LocalConnection PipeHandle;  // the connected pipe; closed before and after
  sys::ParentWatch ParentHandle;    // the host process; not open when unknown
  std::u16string SessionToken;      // "--session" value, echoed in core.hello

  std::deque<JsonDoc> RequestQueue;   // parsed request frames, oldest first
  std::deque<JsonDoc> ResponseQueue;  // answers to the core's own requests

  CoreControl Control{*this};  // the stream's reader and the stop signal of the request served

  bool StopFlag = false;
  int32_t HostRequestCounter = 0;     // last "s-" number sent to the host
  int32_t HostRequestsPending = 0;    // SendHostRequest waits now running
  int32_t DataChangeSeq = 0;

  std::u16string DbId;        // "db_1" while a database is open
  std::u16string ActivePath;  // path of the open database
  // The guard of the open database's file, companions and lock files
  // against the process's file writers, held while it is open.
  sys::FileFamilyGuard OpenFileGuard;
  bool ReadOnly = true;
  rt::ObjectPtr SessionEngine;  // the DBEngine of the session the role was given, or none
  // The interpreter of the session the role was given (core/core_role.cpp);
  // the core's runs of interpreted code run with it.
  vba::InterpreterSession* Interpreter = nullptr;
  rt::ObjectPtr CoreEngine;     // the core's DBEngine, taken up by the first db.open
  rt::ObjectPtr CoreDb;         // the open Database, or none
  bool PausedTransaction = false;

  SecurityState Security;
  ProtectedRuntimeState ProtectedRuntime;
  // The stored modules the core's runs last read, each with its image; the
  // type belongs to core/app_store.cpp, which makes it on first use.
  std::shared_ptr<core::HeldModuleStore> HeldModules;
};

}  // namespace app
