// A signal that tells long work, between its steps, that it must stop: the
// request it serves was cancelled, or the process is ending. Whoever starts
// the work hands the signal in (the core gives one to its engine and its
// interpreter runs); the work looks at it on every row or step and raises
// error 18 when it is up (rt::CheckStop, automation/stop_check.h).
//
// Raise and Lower may be called from any thread; Raised is one relaxed
// atomic load, cheap enough for the innermost loops. The work that sees the
// signal only stops; why it stops is known to whoever raised it.
#pragma once

#include <atomic>

namespace sys {

class StopSignal {
 public:
  bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }
  void Raise() noexcept { raised_.store(true, std::memory_order_relaxed); }
  void Lower() noexcept { raised_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> raised_{false};  // up while the current work must stop
};

}  // namespace sys
