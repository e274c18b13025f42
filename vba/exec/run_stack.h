// The stack interpreted code runs on. A top-level run moves to a stack of
// its own (reserved once per thread, its pages committed as they are used
// and handed back after a deep run), so that recursion goes thousands of
// calls deep whatever stack the caller has; a run that starts inside
// another (a request served while code waits for the host) stays on it.
// Every call of a procedure first checks the room left and raises 28 "Out
// of stack space" while enough is left to unwind cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vba {

// The size of the run stack (a call of a simple procedure takes about 2 KB
// of it; the sanitizers' frames are several times larger), and the room a
// call needs left to go on (the deepest expression, a built-in or an engine
// call below the last frame).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kRunStackBytes = size_t{1} << 30;
#else
inline constexpr size_t kRunStackBytes = size_t{128} << 20;
#endif
inline constexpr size_t kStackReserveBytes = size_t{2} << 20;

// Runs job on the run stack and returns when it is done; an exception it
// throws reaches the caller. On the run stack already, it just calls job.
void RunOnRunStack(const std::function<void()>& job);

// True while the code runs on the run stack.
bool OnRunStack();

// Raises 28 "Out of stack space" (source "VbaInterpreter") when less than
// kStackReserveBytes are left on the stack the caller runs on. Inline: every
// procedure call asks. A frame at or above the watch mark needs no look (the
// run stack has room there and the run went that deep before).
namespace run_stack_detail {
extern constinit thread_local uintptr_t watch;  // UINTPTR_MAX: look every time
void CheckStackRoomSlow(char* here);
}  // namespace run_stack_detail

inline void CheckStackRoom() {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  if (reinterpret_cast<uintptr_t>(here) < run_stack_detail::watch) run_stack_detail::CheckStackRoomSlow(here);
}

}  // namespace vba
