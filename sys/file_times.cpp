/*
 * Reads a file's length and last-write time by path or by open file number, stamps the last-write
 * time, and converts seconds to local calendar time. The calls by number get their descriptor from
 * the shared number table first, so a number that is not open throws there.
 */
#include "sys/file_times.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "sys/error.h"
#include "sys/file.h"

namespace sys {

FileTimes FileTimesOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw SysError("FileTimesOf", path, errno);
  if (S_ISDIR(st.st_mode)) throw SysError("FileTimesOf", path, EISDIR);
  return FileTimes{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

OpenFileTimes FileTimesOfOpen(int fileNo) {
  const int fd = Descriptor(fileNo);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw SysError("FileTimesOfOpen", FilePath(fileNo), errno);
  return OpenFileTimes{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       FileTimes{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec}};
}

int64_t SetModifiedNow(int fileNo, int64_t nanoseconds) {
  const int fd = Descriptor(fileNo);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time alone and makes its tv_sec irrelevant, so the 0 above is
  // never stored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = now.tv_sec;
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::futimens(fd, times) != 0) throw SysError("SetModifiedNow", FilePath(fileNo), errno);
  return now.tv_sec;
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
  const time_t secs = static_cast<time_t>(unixSeconds);
  tm t{};
  localtime_r(&secs, &t);
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 gives year 2024, month
  // 1.
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace sys
