#include "vba/exec/run_limits.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/stop_signal.h"
#include "vba/interpreter_source.h"

namespace vba {
namespace {
std::atomic<int64_t> g_timeLimitMs{kDefaultRunTimeLimitMs};
std::atomic<int64_t> g_stepLimit{kDefaultRunStepLimit};
std::atomic<bool> g_cancel{false};
std::atomic<RunPollFn> g_poll{nullptr};
std::atomic<const sys::StopSignal*> g_stop{nullptr};
// The run's clock is the runner's own (one thread runs interpreted code).
uint64_t g_runStartMs = 0;
uint64_t g_nextPollMs = 0;
bool g_inPoll = false;
// Steps between two looks at the limits (the clock is read at most this
// often), and the steps of the run counted by the batches that ended.
constexpr int32_t kStepBatch = 256;
int32_t g_batch = kStepBatch;
int64_t g_stepsDone = 0;
}  // namespace

namespace run_limits_detail {
std::atomic<int32_t> stepsLeft{kStepBatch};
}  // namespace run_limits_detail

void SetRunTimeLimitMs(int64_t ms) { g_timeLimitMs.store(ms, std::memory_order_relaxed); }
int64_t RunTimeLimitMs() { return g_timeLimitMs.load(std::memory_order_relaxed); }

void SetRunStepLimit(int64_t steps) { g_stepLimit.store(steps, std::memory_order_relaxed); }
int64_t RunStepLimit() { return g_stepLimit.load(std::memory_order_relaxed); }

void RequestRunCancel() {
  g_cancel.store(true, std::memory_order_relaxed);
  run_limits_detail::stepsLeft.store(0, std::memory_order_relaxed);
}
bool RunCancelRequested() { return g_cancel.load(std::memory_order_relaxed); }

RunPollFn InstallRunPoll(RunPollFn poll) { return g_poll.exchange(poll); }

const sys::StopSignal* InstallRunStopSignal(const sys::StopSignal* signal) { return g_stop.exchange(signal); }

namespace {

void RunPollNow() {
  if (g_inPoll) return;
  if (RunPollFn poll = g_poll.load()) {
    g_inPoll = true;
    try {
      poll();
    } catch (...) {
      g_inPoll = false;
      throw;
    }
    g_inPoll = false;
  }
}

}  // namespace

bool RunMustStop() {
  if (const sys::StopSignal* stop = g_stop.load(std::memory_order_relaxed); stop && stop->Raised()) RequestRunCancel();
  if (!g_cancel.load(std::memory_order_relaxed)) RunPollNow();
  return g_cancel.load(std::memory_order_relaxed);
}

void BeginTopLevelRun() {
  g_cancel.store(false, std::memory_order_relaxed);
  g_runStartMs = sys::TickMs();
  g_nextPollMs = g_runStartMs + kRunPollIntervalMs;
  g_stepsDone = 0;
  const int64_t limit = RunStepLimit();
  g_batch = limit > 0 && limit < kStepBatch ? static_cast<int32_t>(limit) + 1 : kStepBatch;
  run_limits_detail::stepsLeft.store(g_batch, std::memory_order_relaxed);
}

void run_limits_detail::EndStepBatch() {
  // The steps of the batch (all of them when a cancel cut it short: the run
  // ends then anyway).
  const int32_t left = std::max(stepsLeft.load(std::memory_order_relaxed), 0);
  g_stepsDone += g_batch - left;
  g_batch = kStepBatch;
  const int64_t limit = RunStepLimit();
  if (limit > 0) {
    if (g_stepsDone > limit) {
      stepsLeft.store(1, std::memory_order_relaxed);
      g_batch = 1;
      rt::Raise(1001, kInterpreterSource, u"Execution halted: watchdog loop limit exceeded");
    }
    // The batch that ends on the first step beyond the limit.
    if (limit - g_stepsDone + 1 < kStepBatch) g_batch = static_cast<int32_t>(limit - g_stepsDone + 1);
  }
  stepsLeft.store(g_batch, std::memory_order_relaxed);
  CheckRunLimits();
}

void CheckRunLimits() {
  if (const sys::StopSignal* stop = g_stop.load(std::memory_order_relaxed); stop && stop->Raised()) RequestRunCancel();
  if (g_cancel.load(std::memory_order_relaxed)) {
    rt::Raise(18, u"Quorindale.Interpreter", u"The run was cancelled.");
  }
  const uint64_t now = sys::TickMs();
  const int64_t limit = g_timeLimitMs.load(std::memory_order_relaxed);
  if (limit > 0 && now - g_runStartMs > static_cast<uint64_t>(limit)) {
    RequestRunCancel();
    rt::Raise(18, u"Quorindale.Interpreter",
              u"The run was stopped: it took longer than its time limit of " +
                  rt::U(std::to_string(limit)) + u" ms.");
  }
  if (now >= g_nextPollMs && !g_inPoll) {
    g_nextPollMs = now + kRunPollIntervalMs;
    RunPollNow();
    if (g_cancel.load(std::memory_order_relaxed)) {
      rt::Raise(18, u"Quorindale.Interpreter", u"The run was cancelled.");
    }
  }
}

}  // namespace vba
