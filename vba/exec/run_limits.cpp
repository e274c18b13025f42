/*
 * Counts a run's steps down in batches, so that not every step pays for a look at the clock, the
 * cancel flag and the poll. BeginTopLevelRun fills the first batch; when the countdown runs out,
 * EndStepBatch books the steps, refills it and calls Check. A cancel sets its flag and empties the
 * countdown, so the next step ends up in Check as well.
 */
#include "vba/exec/run_limits.h"

#include <algorithm>
#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/stop_signal.h"
#include "vba/interpreter_source.h"

namespace vba {

void RunLimits::RequestCancel() {
  cancel_.store(true, std::memory_order_relaxed);
  stepsLeft_.store(0, std::memory_order_relaxed);
}

void RunLimits::PollNow() {
  // A poll that leads back here starts no second one. The flag is reset on a throw too, or no
  // later poll would run.
  if (inPoll_ || !poll) return;
  inPoll_ = true;
  try {
    poll();
  } catch (...) {
    inPoll_ = false;
    throw;
  }
  inPoll_ = false;
}

bool RunLimits::MustStop() {
  if (stopSignal && stopSignal->Raised()) RequestCancel();
  if (!CancelRequested()) PollNow();
  return CancelRequested();
}

void RunLimits::BeginTopLevelRun() {
  cancel_.store(false, std::memory_order_relaxed);
  runStartMs_ = sys::TickMs();
  nextPollMs_ = runStartMs_ + kRunPollIntervalMs;
  stepsDone_ = 0;
  const int64_t limit = stepLimit.load(std::memory_order_relaxed);
  // The extra step is the one that breaks the limit: 10 gives a batch of 11, and 11 > 10 raises.
  batch_ = limit > 0 && limit < kStepBatch ? static_cast<int32_t>(limit) + 1 : kStepBatch;
  stepsLeft_.store(batch_, std::memory_order_relaxed);
}

void RunLimits::EndStepBatch() {
  // The steps of the batch (all of them when a cancel cut it short: the run
  // ends then anyway).
  const int32_t left = std::max(stepsLeft_.load(std::memory_order_relaxed), 0);
  stepsDone_ += batch_ - left;
  batch_ = kStepBatch;
  const int64_t limit = stepLimit.load(std::memory_order_relaxed);
  if (limit > 0) {
    if (stepsDone_ > limit) {
      // With a batch of one the very next step raises 1001 again, so code that handles the error
      // cannot run on.
      stepsLeft_.store(1, std::memory_order_relaxed);
      batch_ = 1;
      rt::Raise(1001, kInterpreterSource, u"Execution halted: watchdog loop limit exceeded");
    }
    // The batch that ends on the first step beyond the limit.
    if (limit - stepsDone_ + 1 < kStepBatch) batch_ = static_cast<int32_t>(limit - stepsDone_ + 1);
  }
  stepsLeft_.store(batch_, std::memory_order_relaxed);
  // The refill may overwrite the 0 a cancel stored, but cancel_ stays set and is seen here.
  Check();
}

void RunLimits::Check() {
  if (stopSignal && stopSignal->Raised()) RequestCancel();
  if (CancelRequested()) rt::Raise(18, u"Quorindale.Interpreter", u"The run was cancelled.");
  const uint64_t now = sys::TickMs();
  const int64_t limit = timeLimitMs.load(std::memory_order_relaxed);
  if (limit > 0 && now - runStartMs_ > static_cast<uint64_t>(limit)) {
    RequestCancel();
    rt::Raise(18, u"Quorindale.Interpreter",
              u"The run was stopped: it took longer than its time limit of " + rt::U(std::to_string(limit)) + u" ms.");
  }
  if (now >= nextPollMs_ && !inPoll_) {
    nextPollMs_ = now + kRunPollIntervalMs;
    PollNow();
    if (CancelRequested()) rt::Raise(18, u"Quorindale.Interpreter", u"The run was cancelled.");
  }
}

}  // namespace vba
