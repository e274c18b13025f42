#include "vba/exec/run_limits.h"

#include <atomic>

namespace vba {
namespace {
std::atomic<int64_t> g_timeLimitMs{kDefaultRunTimeLimitMs};
std::atomic<bool> g_cancel{false};
}  // namespace

void SetRunTimeLimitMs(int64_t ms) { g_timeLimitMs.store(ms, std::memory_order_relaxed); }
int64_t RunTimeLimitMs() { return g_timeLimitMs.load(std::memory_order_relaxed); }

void RequestRunCancel() { g_cancel.store(true, std::memory_order_relaxed); }
bool RunCancelRequested() { return g_cancel.load(std::memory_order_relaxed); }
void ClearRunCancel() { g_cancel.store(false, std::memory_order_relaxed); }

}  // namespace vba
