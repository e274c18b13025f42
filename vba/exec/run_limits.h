// Bounds of the interpreted runs of one session that its owner sets from
// outside the run: the wall-clock budget of one top-level run, a cancel
// request, and a poll that lets the host process answer its peer (pings,
// cancels) while a long run goes on. The core sets the budget from its
// settings, gives the poll, and asks for a cancel from inside that poll
// (op.cancel); the budget and the cancel are safe from any thread. The
// runner calls BeginTopLevelRun when a top-level run starts and CountStep
// on every statement.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace sys {
class StopSignal;
}

namespace vba {

inline constexpr int64_t kDefaultRunTimeLimitMs = 30000;
// How often at most the poll runs while code runs.
inline constexpr uint64_t kRunPollIntervalMs = 50;
// The statements one top-level run may carry out by default: no bound (the
// time limit and a cancel bound a run).
inline constexpr int64_t kDefaultRunStepLimit = 0;

// Called at most every kRunPollIntervalMs during a run.
using RunPollFn = std::function<void()>;

class RunLimits {
 public:
  // Steps between two looks at the limits (the clock is read at most this
  // often).
  static constexpr int32_t kStepBatch = 256;

  // The budget of one top-level run in milliseconds (0 or less: no time
  // bound).
  std::atomic<int64_t> timeLimitMs{kDefaultRunTimeLimitMs};
  // The statements one top-level run may carry out, with all the procedures
  // it calls (0 or less: no bound). Beyond it the run ends with 1001.
  std::atomic<int64_t> stepLimit{kDefaultRunStepLimit};
  // Runs while code runs (null: none).
  RunPollFn poll;
  // The stop signal of the request the run serves (null: none), looked at
  // with the other limits (every batch of steps) and by RunMustStop.
  const sys::StopSignal* stopSignal = nullptr;

  // Asks the run going on (if any) to stop at its next step with error 18;
  // a top-level run that starts afterwards clears the request.
  void RequestCancel();
  bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }

  // True when the run must stop: a cancel was asked for, now or by the
  // poll, which is asked at once. An error raised then is not taken by the
  // code's own error handling (On Error), so the run ends.
  bool MustStop();

  // Starts the clock and the step count of a top-level run and clears an
  // old cancel request.
  void BeginTopLevelRun();
  // Raises 18 when a cancel was asked for or the time budget is spent
  // (which counts as a cancel from then on); runs the poll when it is due.
  void Check();

  // One statement of the run: counted, and every so many statements (never
  // more steps than the step limit allows) the limits are looked at. The
  // step itself costs a decrement.
  void CountStep() {
    const int32_t left = stepsLeft_.load(std::memory_order_relaxed) - 1;
    stepsLeft_.store(left, std::memory_order_relaxed);
    if (left <= 0) [[unlikely]]
      EndStepBatch();
  }

 private:
  // Counts the steps of the batch that ended, raises 1001 beyond the step
  // limit, checks the other limits (Check) and starts the next batch.
  void EndStepBatch();
  void PollNow();

  std::atomic<bool> cancel_{false};
  // Steps left before the next look at the limits. Relaxed loads and stores
  // only (plain moves): a cancel sets it to 0 so that the next step looks.
  std::atomic<int32_t> stepsLeft_{kStepBatch};
  // The run's clock is the runner's own (one thread runs the session's code).
  uint64_t runStartMs_ = 0;
  uint64_t nextPollMs_ = 0;
  bool inPoll_ = false;
  // The steps of the batch going on, and of the run counted by the batches
  // that ended.
  int32_t batch_ = kStepBatch;
  int64_t stepsDone_ = 0;
};

}  // namespace vba
