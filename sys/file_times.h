// A file's length and last-write time at the file system's resolution, and
// the local calendar time of such a time.
#pragma once

#include <cstdint>
#include <string>

#include "sys/clock.h"

namespace sys {

struct FileTimes {
  uint64_t size = 0;
  int64_t modifiedSec = 0;   // seconds since 1970
  int64_t modifiedNsec = 0;  // and nanoseconds, as the file system keeps them
};
// Of an existing file (not a folder). Throws SysError.
FileTimes FileTimesOf(const std::string& path);

// A time in seconds since 1970 in the local time zone (millisecond 0).
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace sys
