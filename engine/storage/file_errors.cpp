/*
 * Turns failures of the platform file layer into runtime errors and detects writes to a database
 * file by its stamp. MarkWritten gives the file a random modification time and returns the stamp
 * to keep. Later a fresh StampOf is compared with it through StampChanged, which answers true
 * whenever either stamp cannot be relied on.
 */
#include "engine/storage/file_errors.h"

#include <random>

#include "automation/file_error.h"
#include "automation/text.h"
#include "sys/file.h"
#include "sys/file_times.h"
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

// Leaves exact false: only MarkWritten knows which time was asked for.
FileStamp FromTimes(const sys::OpenFileTimes& t) {
  FileStamp s;
  s.valid = true;
  s.dev = t.device;
  s.ino = t.inode;
  s.size = static_cast<int64_t>(t.times.size);
  s.mtimeSec = t.times.modifiedSec;
  s.mtimeNsec = t.times.modifiedNsec;
  return s;
}

}  // namespace

FileStamp StampOf(int fileNo) {
  try {
    if (!sys::IsOpen(fileNo)) return {};
    return FromTimes(sys::FileTimesOfOpen(fileNo));
  } catch (const sys::SysError&) {
    return {};
  }
}

FileStamp MarkWritten(int fileNo) {
  if (!sys::IsOpen(fileNo)) return {};
  static std::mt19937_64 rng{std::random_device{}()};
  // A value that a coarse clock tick never produces: odd nanoseconds drawn
  // at random.
  const int64_t nsec = static_cast<int64_t>((rng() % 500000000ull) * 2 + 1);
  bool set = true;
  int64_t sec = 0;
  try {
    sec = sys::SetModifiedNow(fileNo, nsec);
  } catch (const sys::SysError&) {
    set = false;
  }
  // Read back because a file system may round the time: if 123456789 returns as 123456700, the
  // stamp is not exact and StampChanged reports a change every time.
  FileStamp s = StampOf(fileNo);
  s.exact = s.valid && set && s.mtimeSec == sec && s.mtimeNsec == nsec;
  return s;
}

// Ignores valid and exact, so two empty stamps compare equal.
bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeSec == b.mtimeSec &&
         a.mtimeNsec == b.mtimeNsec;
}

bool StampChanged(const FileStamp& before, const FileStamp& now) {
  // Does not ask for now.exact, which StampOf never sets; requiring it would make every file look
  // changed.
  if (!before.valid || !now.valid || !before.exact) return true;
  return !SameStamp(before, now);
}

}  // namespace storage
