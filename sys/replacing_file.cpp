#include "sys/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "sys/fault.h"
#include "sys/fs.h"

namespace sys {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

std::string FolderOrDot(const std::string& path) {
  std::string folder = FolderOf(path);
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {
  if (target_.empty()) throw SysError("ReplacingFile", target_, ENOENT);
  if (FolderExists(target_)) throw SysError("ReplacingFile", target_, EISDIR);
  temp_ = TempFileName(FolderOrDot(target_), "." + FileNameOf(target_) + ".");
  do {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int e = errno;
    ::unlink(temp_.c_str());
    throw SysError("ReplacingFile", temp_, e);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::Write(std::string_view bytes) {
  if (failed_ || fd_ < 0) throw SysError("WriteAt", temp_, EBADF);
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) Drain();
}

void ReplacingFile::Drain() {
  if (buffer_.empty()) return;
  failed_ = true;  // cleared once every byte is written
  DurableCheckpoint("WriteAt", temp_);
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t r = ::write(fd_, p, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("WriteAt", temp_);
    }
    p += r;
    left -= static_cast<size_t>(r);
  }
  buffer_.clear();
  failed_ = false;
}

void ReplacingFile::Commit() {
  if (failed_ || fd_ < 0) throw SysError("Commit", temp_, EBADF);
  Drain();
  DurableCheckpoint("Flush", temp_);
  if (::fsync(fd_) != 0) ThrowErrno("Flush", temp_);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) ThrowErrno("CloseFile", temp_);
  RenameFile(temp_, target_, true);
  temp_.clear();
  FlushFolder(FolderOrDot(target_));
}

}  // namespace sys
