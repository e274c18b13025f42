/*
 * Builds the new contents in a temporary and puts it in the target's place with a rename. Write
 * gathers bytes that Drain and WriteOut send to fd_; Commit drains, syncs, closes and renames, in
 * that order. A set failed_ or a closed fd_ refuses further work, and a non-empty temp_ tells the
 * destructor what to unlink.
 */
#include "sys/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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
  Open(0666, std::nullopt);
}

ReplacingFile::ReplacingFile(std::string target, const AsOneOperation& how)
    : target_(std::move(target)), operation_(how.operation), noReplace_(how.noReplace) {
  Open(how.newFileMode, how.keepMode);
}

void ReplacingFile::Open(unsigned mode, std::optional<unsigned> keepMode) {
  temp_ = TempFileName(FolderOrDot(target_), "." + FileNameOf(target_) + ".", static_cast<mode_t>(mode));
  do {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  // A constructor that throws gets no destructor call, so the descriptor and the temporary are
  // released here, with errno saved before close and unlink can change it. fchmod sets keepMode
  // without regard to the umask.
  if (fd_ < 0 || (keepMode && ::fchmod(fd_, static_cast<mode_t>(*keepMode)) != 0)) {
    const int e = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    throw SysError(Step("ReplacingFile"), temp_, e);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void ReplacingFile::Write(std::string_view bytes) {
  if (failed_ || fd_ < 0) throw SysError(Step("WriteAt"), temp_, EBADF);
  // Only an empty buffer may be bypassed, or these bytes would land ahead of earlier ones.
  if (buffer_.empty() && bytes.size() >= kBufferBytes) {
    // A large piece goes out as it is rather than through the buffer.
    WriteOut(bytes);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) Drain();
}

void ReplacingFile::Drain() {
  if (buffer_.empty()) return;
  WriteOut(buffer_);
  buffer_.clear();
}

void ReplacingFile::WriteOut(std::string_view bytes) {
  failed_ = true;  // cleared once every byte is written
  if (!operation_) DurableCheckpoint("WriteAt", temp_);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t r = ::write(fd_, p, left);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(Step("WriteAt"), temp_);
    }
    p += r;
    left -= static_cast<size_t>(r);
  }
  failed_ = false;
}

void ReplacingFile::Commit() {
  if (failed_ || fd_ < 0) throw SysError(Step("Commit"), temp_, EBADF);
  Drain();
  if (!operation_) DurableCheckpoint("Flush", temp_);
  // The contents must be on disk before the rename, or a crash could leave the target's name on a
  // file with missing bytes.
  if (::fsync(fd_) != 0) ThrowErrno(Step("Flush"), temp_);
  CountSync();
  // fd_ is given up before close, so the destructor does not close it again when close fails.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) ThrowErrno(Step("CloseFile"), temp_);
  if (!operation_) {
    RenameFile(temp_, target_, true);
    temp_.clear();
    FlushFolder(FolderOrDot(target_));
    return;
  }
  if (RenameStep(temp_, target_, !noReplace_) != 0) ThrowErrno(operation_, target_);
  temp_.clear();
  FlushFolderStep(FolderOrDot(target_), operation_);
}

}  // namespace sys
