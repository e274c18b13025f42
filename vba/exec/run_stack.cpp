#include "vba/exec/run_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "automation/error.h"
#include "vba/interpreter_source.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QD_RUN_STACK_ASAN 1
#endif

namespace vba {

namespace {

struct RunStack {
  char* low = nullptr;   // lowest usable byte (above the guard page)
  size_t size = 0;       // usable bytes
  bool active = false;
  char* lowWater = nullptr;  // the deepest point a check saw in this run
  ucontext_t caller{}, callee{};
  const std::function<void()>* job = nullptr;
  std::exception_ptr error;
#ifdef QD_RUN_STACK_ASAN
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
#endif
};

thread_local RunStack* runStack = nullptr;

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

RunStack& ThreadRunStack() {
  if (runStack) return *runStack;
  const size_t page = PageSize();
  void* mapped = mmap(nullptr, kRunStackBytes + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // The lowest page stays unmapped for access: an overrun faults at once.
  mprotect(mapped, page, PROT_NONE);
  auto* made = new RunStack();
  made->low = static_cast<char*>(mapped) + page;
  made->size = kRunStackBytes;
  runStack = made;
  return *made;
}

void Trampoline() {
  RunStack& r = *runStack;
#ifdef QD_RUN_STACK_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &r.callerBottom, &r.callerSize);
#endif
  try {
    (*r.job)();
  } catch (...) {
    r.error = std::current_exception();
  }
#ifdef QD_RUN_STACK_ASAN
  __sanitizer_start_switch_fiber(nullptr, r.callerBottom, r.callerSize);
#endif
  // Returning continues the caller (uc_link).
}

// The pages a deep run committed go back to the system; the top of the
// stack, which ordinary runs use, stays (a first touch of a page costs more
// than the call that touches it).
void HandBackPages(RunStack& r) {
  constexpr size_t kKept = size_t{16} << 20;
  const size_t page = PageSize();
  char* keepFrom = r.low + r.size - kKept;
  if (r.lowWater && r.lowWater < keepFrom) {
    char* from = r.low + (static_cast<size_t>(r.lowWater - r.low) / page) * page;
    madvise(from, static_cast<size_t>(keepFrom - from), MADV_DONTNEED);
  }
  r.lowWater = nullptr;
}

// The lowest address of the calling thread's own stack.
char* ThreadStackLow() {
  thread_local char* low = [] {
    pthread_attr_t attr;
    char* found = nullptr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) found = static_cast<char*>(addr);
      pthread_attr_destroy(&attr);
    }
    return found;
  }();
  return low;
}

}  // namespace

bool OnRunStack() { return runStack && runStack->active; }

void RunOnRunStack(const std::function<void()>& job) {
  if (OnRunStack()) {
    job();
    return;
  }
  RunStack& r = ThreadRunStack();
  r.job = &job;
  r.error = nullptr;
  getcontext(&r.callee);
  r.callee.uc_stack.ss_sp = r.low;
  r.callee.uc_stack.ss_size = r.size;
  r.callee.uc_link = &r.caller;
  makecontext(&r.callee, &Trampoline, 0);
  r.active = true;
  run_stack_detail::watch = UINTPTR_MAX;
#ifdef QD_RUN_STACK_ASAN
  void* fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, r.low, r.size);
#endif
  swapcontext(&r.caller, &r.callee);
#ifdef QD_RUN_STACK_ASAN
  __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
  // Frames an exception left deeper than the sanitizer cleans up after
  // (64 MiB) keep their poisoned guard bytes: nothing on the stack is live
  // now, so the part the run used is clean for the next run.
  if (r.lowWater) {
    char* from = std::max(r.low, r.lowWater - kStackReserveBytes);
    ASAN_UNPOISON_MEMORY_REGION(from, static_cast<size_t>(r.low + r.size - from));
  }
#endif
  r.active = false;
  run_stack_detail::watch = UINTPTR_MAX;
  HandBackPages(r);
  r.job = nullptr;
  if (std::exception_ptr error = std::exchange(r.error, nullptr)) std::rethrow_exception(error);
}

namespace run_stack_detail {

constinit thread_local uintptr_t watch = UINTPTR_MAX;

void CheckStackRoomSlow(char* here) {
  char* low = nullptr;
  if (OnRunStack()) {
    RunStack& r = *runStack;
    if (!r.lowWater || here < r.lowWater) r.lowWater = here;
    low = r.low;
  } else {
    low = ThreadStackLow();
  }
  if (low && here < low + kStackReserveBytes) {
#ifdef QD_RUN_STACK_ASAN
    // The unwinding starts deeper than the sanitizer cleans up after: the
    // guard bytes of the frames it leaves would stay poisoned under the
    // frames the handlers then make.
    if (OnRunStack()) ASAN_UNPOISON_MEMORY_REGION(low, static_cast<size_t>(runStack->low + runStack->size - low));
#endif
    rt::Raise(28, kInterpreterSource, u"Out of stack space");
  }
  // On the run stack, frames from here up need no look until the run ends.
  if (OnRunStack()) watch = reinterpret_cast<uintptr_t>(std::max(runStack->lowWater, low + kStackReserveBytes));
}

}  // namespace run_stack_detail

}  // namespace vba
