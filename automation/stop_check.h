// The check that long work makes between its steps: error 18 when the stop
// signal handed to it is up (sys/stop_signal.h). Null means no one can stop
// the work, and the check costs one comparison.
#pragma once

#include <cstdint>

#include "sys/stop_signal.h"

namespace rt {

// The number of the error that stopped work raises ("User interrupt").
inline constexpr int32_t kStoppedError = 18;

// Raises kStoppedError, "The operation was cancelled.".
[[noreturn]] void RaiseStopped();

inline void CheckStop(const sys::StopSignal* signal) {
  if (signal && signal->Raised()) RaiseStopped();
}

}  // namespace rt
