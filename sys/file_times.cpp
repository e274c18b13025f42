#include "sys/file_times.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "sys/error.h"

namespace sys {

FileTimes FileTimesOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw SysError("FileTimesOf", path, errno);
  if (S_ISDIR(st.st_mode)) throw SysError("FileTimesOf", path, EISDIR);
  return FileTimes{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

LocalTime LocalTimeOf(int64_t unixSeconds) {
  const time_t secs = static_cast<time_t>(unixSeconds);
  tm t{};
  localtime_r(&secs, &t);
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace sys
