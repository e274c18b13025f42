// Ticks, sleeping and local time.
#pragma once

#include <cstdint>

namespace sys {

// Monotonic milliseconds since an arbitrary start; never goes back.
uint64_t TickMs();
// Wall-clock milliseconds since 1970-01-01 UTC, the same in every process
// (it may jump when the system's clock is set).
uint64_t UnixTimeMs();
// TickMs wrapped to 32 bits, like a 32-bit tick count.
uint32_t TickCount32();
// Sleeps at least ms milliseconds (resumes after signals).
void SleepMs(uint32_t ms);

struct LocalTime {
  int year;         // e.g. 2024
  int month;        // 1..12
  int day;          // 1..31
  int hour;         // 0..23
  int minute;       // 0..59
  int second;       // 0..60
  int millisecond;  // 0..999
};

// Wall-clock time in the local time zone.
LocalTime LocalNow();

// Timer resolution is already 1 ms here: both are no-ops kept so that the
// callers' start and end of a 1 ms period read as they should.
inline void BeginTimerResolution1ms() {}
inline void EndTimerResolution() {}

}  // namespace sys
