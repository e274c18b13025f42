/*
 * Counts durable operations and injects a crash or an error at a chosen one. Tests arm a point
 * through the setters or the environment; DurableCheckpoint takes the next number and compares it
 * with the armed points. The state is one process-wide object of atomics, so file calls on several
 * threads share a single numbering.
 */
#include "sys/fault.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "sys/error.h"
#include "sys/power_loss.h"

namespace sys {

namespace {

// Targets are absolute op numbers (1-based over the process's lifetime);
// 0 means disarmed.
struct FaultState {
  std::atomic<int64_t> count{0};
  std::atomic<int64_t> crashAt{0};
  std::atomic<int64_t> failAt{0};
  std::atomic<int> failErrno{0};
  std::atomic<int64_t> syncs{0};
  std::string failOperation, failSuffix;  // QD_FAIL_PATH; empty when unset

  FaultState() {
    if (const char* v = std::getenv("QD_FAIL_PATH")) {
      const std::string_view text(v);
      const size_t colon = text.find(':');
      // Both parts must be present: "CopyFile:.bak" is taken, while ":.bak" and "CopyFile:" leave
      // the fault unset.
      if (colon != std::string_view::npos && colon > 0 && colon + 1 < text.size()) {
        failOperation = text.substr(0, colon);
        failSuffix = text.substr(colon + 1);
      }
    }
    if (const char* v = std::getenv("QD_CRASH_AT")) {
      char* end = nullptr;
      long long n = std::strtoll(v, &end, 10);
      // Text without a leading number, zero and negative values leave the crash point disarmed.
      if (end != v && n > 0) crashAt = n;
    }
  }
};

FaultState& GetFaultState() {
  static FaultState s;
  return s;
}

// Reads QD_CRASH_AT at process start even when no durable op runs early.
[[maybe_unused]] const bool kLoadedAtStart = (GetFaultState(), true);

}  // namespace

void SetCrashAfter(int64_t n) {
  FaultState& s = GetFaultState();
  // With 7 operations counted, n = 1 gives 8, the number the next checkpoint takes.
  s.crashAt = n > 0 ? s.count.load() + n : 0;
}

void SetFailAfter(int64_t n, int errnoValue) {
  FaultState& s = GetFaultState();
  // Stored before failAt, so that an operation reaching the new point finds its error number.
  s.failErrno = errnoValue;
  s.failAt = n > 0 ? s.count.load() + n : 0;
}

int64_t DurableOpCount() { return GetFaultState().count.load(); }

void ClearFaults() {
  FaultState& s = GetFaultState();
  // A failure set by QD_FAIL_PATH is not touched and stays in force.
  s.crashAt = 0;
  s.failAt = 0;
}

int64_t SyncCount() { return GetFaultState().syncs.load(); }

void CountSync() { ++GetFaultState().syncs; }

void DurableCheckpoint(const char* operation, const std::string& path) {
  FaultState& s = GetFaultState();
  const int64_t k = ++s.count;
  if (k == s.crashAt.load()) {
    SimulatePowerLoss();  // nothing unless armed
    kill(getpid(), SIGKILL);
    _exit(137);  // not reached: SIGKILL cannot be caught
  }
  if (!s.failSuffix.empty() && s.failOperation == operation && path.ends_with(s.failSuffix))
    throw SysError(operation, path, EIO);
  int64_t expected = k;
  // Matching and disarming are one atomic step, so the point fires once and later operations pass.
  if (s.failAt.compare_exchange_strong(expected, 0)) {
    throw SysError(operation, path, s.failErrno.load());
  }
}

}  // namespace sys
