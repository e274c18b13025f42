/*
 * Reads the POSIX monotonic and real-time clocks and reduces their seconds and nanoseconds to
 * milliseconds or local calendar fields.
 */
#include "sys/clock.h"

#include <time.h>

#include <cerrno>

namespace sys {

uint64_t TickMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t UnixTimeMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives correct shorter
// intervals.
uint32_t TickCount32() { return static_cast<uint32_t>(TickMs()); }

void SleepMs(uint32_t ms) {
  // Split because nanosleep refuses a nanosecond part of a full second: 1500 ms becomes 1 s and
  // 500000000 ns.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

LocalTime LocalNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   static_cast<int>(ts.tv_nsec / 1000000L)};
}

}  // namespace sys
