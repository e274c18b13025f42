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

// Of the file open under a file number (sys/file.h), with its identity.
// Throws SysError (EBADF when the number is not open).
struct OpenFileTimes {
  uint64_t device = 0, inode = 0;
  FileTimes times;
};
OpenFileTimes FileTimesOfOpen(int fileNo);

// Sets the last-write time of the file open under a file number to the
// current second with the given nanoseconds (0..999999999); its access time
// stays. Returns the seconds set. Throws SysError.
int64_t SetModifiedNow(int fileNo, int64_t nanoseconds);

// A time in seconds since 1970 in the local time zone (millisecond 0).
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace sys
