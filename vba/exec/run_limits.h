// Bounds of an interpreted run that the program sets from outside the run:
// the wall-clock budget of one top-level run and a cancel request. The core
// sets the budget from its settings and asks for a cancel from its request
// pump (op.cancel) while a run goes on, so both are safe to call from any
// thread. The runner checks them where it counts its steps.
#pragma once

#include <cstdint>

namespace vba {

inline constexpr int64_t kDefaultRunTimeLimitMs = 30000;

// The budget of one top-level run in milliseconds (0 or less: no time bound).
void SetRunTimeLimitMs(int64_t ms);
int64_t RunTimeLimitMs();

// Asks the run going on (if any) to stop at its next step with an error; a
// run that starts afterwards clears the request.
void RequestRunCancel();
bool RunCancelRequested();
void ClearRunCancel();

}  // namespace vba
