#include "app/core_state.h"

namespace app {

CoreStateData& CoreState() {
  static CoreStateData state;
  return state;
}

void ResetCoreState() {
  CoreStateData& s = CoreState();
  s.RequestQueue = std::deque<JsonDoc>();
  s.ResponseQueue = std::deque<JsonDoc>();
  s.Control.Reset();
  s.StopFlag = false;
  s.DbId.clear();
  s.ActivePath.clear();
  s.ReadOnly = true;
  s.DataChangeSeq = 0;
  s.HostRequestCounter = 0;
  s.HostRequestsPending = 0;
  s.PausedTransaction = false;
  ResetSecurityState();
  ResetProtectedRuntimeState();
}

void ResetSecurityState() { CoreState().Security = SecurityState{}; }

void ResetProtectedRuntimeState() { CoreState().ProtectedRuntime = ProtectedRuntimeState{}; }

}  // namespace app
