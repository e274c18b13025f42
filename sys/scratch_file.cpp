/*
 * Keeps unnamed working files in one folder per process. The first ScratchFile has ScratchFolder
 * make that folder and register its removal at exit; each constructor then creates a file there
 * and unlinks it at once. Reads and writes carry their own offset, so they share no file position.
 */
#include "sys/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "sys/env.h"
#include "sys/fs.h"

namespace sys {

namespace {

std::mutex& FolderMutex() {
  static std::mutex m;
  return m;
}

// The string is never destroyed, so RemoveFolderAtExit can still read it whatever the order in
// which statics are torn down.
std::string& FolderPath() {
  static std::string* path = new std::string;
  return *path;
}

void RemoveFolderAtExit() {
  // Every file in it was unlinked at its open: the folder is empty.
  if (!FolderPath().empty()) ::rmdir(FolderPath().c_str());
}

}  // namespace

const std::string& ScratchFolder() {
  // The path is set once and then left alone, so callers may read the returned reference without
  // the lock. If mkdtemp fails it stays empty and the next call tries again.
  std::lock_guard lock(FolderMutex());
  std::string& path = FolderPath();
  if (path.empty()) {
    // mkdtemp makes the folder exclusively, mode 0700, under a name nobody
    // can foresee.
    std::string pattern = JoinPath(TempFolder(), "quorindale-scratch-" + std::to_string(::getpid()) + "-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) ThrowErrno("ScratchFolder", pattern);
    path = name.data();
    std::atexit(RemoveFolderAtExit);
  }
  return path;
}

ScratchFile::ScratchFile() {
  const std::string& folder = ScratchFolder();
  std::string pattern = JoinPath(folder, "scratch-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowErrno("ScratchFile", pattern);
  if (::unlink(name.data()) != 0) {
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    throw SysError("ScratchFile", name.data(), e);
  }
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::WriteAt(uint64_t offset, const void* buf, size_t len) {
  const auto* p = static_cast<const char*>(buf);
  uint64_t at = offset;
  for (size_t left = len; left > 0;) {
    const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("ScratchFile.WriteAt", ScratchFolder());
    }
    p += n;
    at += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
  }
  // A write before the end leaves the size alone: 6 bytes at 8192 make it 8198, and 5000 bytes at
  // 0 then keep it so.
  if (at > size_) size_ = at;
}

void ScratchFile::ReadAt(uint64_t offset, void* buf, size_t len) const {
  auto* p = static_cast<char*>(buf);
  uint64_t at = offset;
  for (size_t left = len; left > 0;) {
    const ssize_t n = ::pread(fd_, p, left, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("ScratchFile.ReadAt", ScratchFolder());
    }
    // pread gives 0 at the end of the file, and without this check the loop would not end. Asking
    // a 1-byte file for 2 bytes reads one, then gets 0 and throws.
    if (n == 0) throw SysError("ScratchFile.ReadAt", ScratchFolder(), EIO);
    p += n;
    at += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
  }
}

}  // namespace sys
