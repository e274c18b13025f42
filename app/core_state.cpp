/*
 * Returns the core's queues, flags, counters, sign-in and held modules to their start values, so
 * that a new run inherits none from the last.
 */
#include "app/core_state.h"

namespace app {

void CoreState::Reset() {
  RequestQueue = std::deque<JsonDoc>();
  ResponseQueue = std::deque<JsonDoc>();
  Control.Reset();
  StopFlag = false;
  DbId.clear();
  ActivePath.clear();
  OpenFileGuard.Reset();
  ReadOnly = true;
  DataChangeSeq = 0;
  HostRequestCounter = 0;
  HostRequestsPending = 0;
  PausedTransaction = false;
  Security = SecurityState{};
  ProtectedRuntime = ProtectedRuntimeState{};
  HeldModules.reset();
}

}  // namespace app
