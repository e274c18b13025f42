#include "engine/storage/file_errors.h"

#include <sys/stat.h>

#include <ctime>
#include <random>

#include "automation/file_error.h"
#include "automation/text.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage {

rt::Error FileError(const sys::SysError& e, std::u16string_view source) {
  return rt::FileErrorFromErrno(e.Errno(), std::u16string(source));
}

void RaiseFileError(const sys::SysError& e, std::u16string_view source) { throw FileError(e, source); }

std::string PathUtf8(std::u16string_view path) { return rt::Utf16ToUtf8(path); }
std::u16string PathUtf16(std::string_view path) { return rt::Utf8ToUtf16(path); }

void CloseQuietly(int fileNo) {
  try {
    if (fileNo > 0 && sys::IsOpen(fileNo)) sys::CloseFile(fileNo);
  } catch (const sys::SysError&) {
  }
}

std::string FolderOfPath(std::u16string_view path) {
  std::string folder = sys::FolderOf(PathUtf8(path));
  return folder.empty() ? std::string(".") : folder;
}

namespace {

FileStamp FromStat(const struct stat& st) {
  FileStamp s;
  s.valid = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

FileStamp StampOf(int fileNo) {
  struct stat st {};
  try {
    if (!sys::IsOpen(fileNo) || fstat(sys::Descriptor(fileNo), &st) != 0) return {};
  } catch (const sys::SysError&) {
    return {};
  }
  return FromStat(st);
}

FileStamp MarkWritten(int fileNo) {
  if (!sys::IsOpen(fileNo)) return {};
  static std::mt19937_64 rng{std::random_device{}()};
  int fd = sys::Descriptor(fileNo);
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = now.tv_sec;
  // A value that a coarse clock tick never produces: odd nanoseconds drawn
  // at random.
  times[1].tv_nsec = static_cast<long>((rng() % 500000000ull) * 2 + 1);
  bool set = futimens(fd, times) == 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  FileStamp s = FromStat(st);
  s.exact = set && st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == times[1].tv_nsec;
  return s;
}

bool StampChanged(const FileStamp& before, const FileStamp& now) {
  if (!before.valid || !now.valid || !before.exact) return true;
  return before.dev != now.dev || before.ino != now.ino || before.size != now.size ||
         before.mtimeSec != now.mtimeSec || before.mtimeNsec != now.mtimeNsec;
}

}  // namespace storage
