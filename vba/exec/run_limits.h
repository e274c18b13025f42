// Bounds of an interpreted run that the program sets from outside the run:
// the wall-clock budget of one top-level run, a cancel request, and a poll
// that lets the host process answer its peer (pings, cancels) while a long
// run goes on. The core sets the budget from its settings, installs the
// poll, and asks for a cancel from inside that poll (op.cancel), so the
// setters are safe from any thread. The runner calls BeginTopLevelRun when
// a top-level run starts and CheckRunLimits where it counts its steps.
#pragma once

#include <atomic>
#include <cstdint>

namespace sys {
class StopSignal;
}

namespace vba {

inline constexpr int64_t kDefaultRunTimeLimitMs = 30000;
// How often at most the installed poll runs while code runs.
inline constexpr uint64_t kRunPollIntervalMs = 50;

// The budget of one top-level run in milliseconds (0 or less: no time bound).
void SetRunTimeLimitMs(int64_t ms);
int64_t RunTimeLimitMs();

// The statements one top-level run may carry out, with all the procedures
// it calls (0 or less: no bound, the default; the time limit and a cancel
// bound a run). Beyond it the run ends with 1001.
inline constexpr int64_t kDefaultRunStepLimit = 0;
void SetRunStepLimit(int64_t steps);
int64_t RunStepLimit();

// Asks the run going on (if any) to stop at its next step with error 18; a
// top-level run that starts afterwards clears the request.
void RequestRunCancel();
bool RunCancelRequested();

// Called at most every kRunPollIntervalMs during a run (null removes it).
using RunPollFn = void (*)();
RunPollFn InstallRunPoll(RunPollFn poll);

// The stop signal of the request the run serves (null removes it), looked
// at with the other limits (every batch of steps) and by the engine's own
// statements before each of their steps, so that a statement that takes
// long (one that commits and syncs) does not delay the cancel. Returns the
// one installed before.
const sys::StopSignal* InstallRunStopSignal(const sys::StopSignal* signal);

// True when the run must stop: a cancel was asked for, now or by the
// installed poll, which is asked at once. An error raised then is not taken
// by the code's own error handling (On Error), so the run ends.
bool RunMustStop();

// Starts the clock and the step count of a top-level run and clears an old
// cancel request.
void BeginTopLevelRun();
// Raises 18 when a cancel was asked for or the time budget is spent (which
// counts as a cancel from then on); runs the poll when it is due.
void CheckRunLimits();

namespace run_limits_detail {
// Steps left before the next look at the limits. Relaxed loads and stores
// only (plain moves): a cancel sets it to 0 so that the next step looks.
extern std::atomic<int32_t> stepsLeft;
// Counts the steps of the batch that ended, raises 1001 beyond the step
// limit, checks the other limits (CheckRunLimits) and starts the next batch.
void EndStepBatch();
}  // namespace run_limits_detail

// One statement of the run: counted, and every so many statements (never
// more steps than the step limit allows) the limits are looked at. The
// step itself costs a decrement.
inline void CountStep() {
  const int32_t left = run_limits_detail::stepsLeft.load(std::memory_order_relaxed) - 1;
  run_limits_detail::stepsLeft.store(left, std::memory_order_relaxed);
  if (left <= 0) [[unlikely]]
    run_limits_detail::EndStepBatch();
}

}  // namespace vba
