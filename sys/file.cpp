// The file-number table. A shared mutex guards the table: opening and
// closing take it exclusively; reads, writes and locks hold it shared, so a
// number cannot be closed (and its descriptor reused) under a running I/O
// call while calls on different numbers proceed in parallel.
#include "sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "sys/fault.h"
#include "sys/power_loss.h"

namespace sys {

namespace {

struct OpenEntry {
  int fd = -1;       // -1 when the number is free
  std::string path;  // path given to OpenFile
};

struct FileTable {
  std::shared_mutex mutex;
  std::array<OpenEntry, kMaxFileNo + 1> entries;  // index 0 unused
};

FileTable& Table() {
  static FileTable t;
  return t;
}

bool ValidNo(FileNo n) { return n >= 1 && n <= kMaxFileNo; }

// Entry of an open number; caller holds the mutex.
OpenEntry& OpenEntryOf(FileTable& t, FileNo n, const char* op) {
  if (!ValidNo(n)) throw SysError(op, "#" + std::to_string(n), EINVAL);
  OpenEntry& e = t.entries[n];
  if (e.fd < 0) throw SysError(op, "#" + std::to_string(n), EBADF);
  return e;
}

off_t ToOffset(uint64_t v, const char* op, const std::string& path) {
  if (v > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) throw SysError(op, path, EOVERFLOW);
  return static_cast<off_t>(v);
}

}  // namespace

FileNo FreeFile() {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  for (FileNo n = 1; n <= kMaxFileNo; ++n) {
    if (t.entries[n].fd < 0) return n;
  }
  throw SysError("FreeFile", "", EMFILE);
}

void OpenFile(FileNo n, const std::string& path, OpenMode mode) {
  if (!ValidNo(n)) throw SysError("OpenFile", path, EINVAL);
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  FileTable& t = Table();
  std::unique_lock lock(t.mutex);
  if (t.entries[n].fd >= 0) throw SysError("OpenFile", path, EBUSY);
  // A simulated power cut must know of files this open creates or empties.
  const bool creates = mode == OpenMode::CreateReadWrite || mode == OpenMode::CreateNew;
  struct stat before;
  const bool existed = creates && PowerLossArmed() && ::stat(path.c_str(), &before) == 0;
  if (existed && mode == OpenMode::CreateReadWrite) powerloss::BeforeTruncatePath(path, 0);
  // Opened without blocking, so that a FIFO or a device never holds the
  // process in open(2); the descriptor then decides what the path really is.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno("OpenFile", path);
  struct stat st;
  const bool statted = fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    throw SysError("OpenFile", path, err);
  }
  const int fileFlags = fcntl(fd, F_GETFL);
  if (fileFlags >= 0) fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  t.entries[n].fd = fd;
  t.entries[n].path = path;
  if (creates && !existed) powerloss::AfterCreate(path);
}

void CloseFile(FileNo n) {
  FileTable& t = Table();
  std::unique_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "CloseFile");
  int fd = e.fd;
  std::string path = std::move(e.path);
  e.fd = -1;
  e.path.clear();
  // The number is free whatever close reports; on Linux the descriptor is
  // released even when close fails.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno("CloseFile", path);
}

bool IsOpen(FileNo n) {
  if (!ValidNo(n)) return false;
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  return t.entries[n].fd >= 0;
}

const std::string& FilePath(FileNo n) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  return OpenEntryOf(t, n, "FilePath").path;
}

namespace {
std::atomic<uint64_t> g_bytesRead{0};
}  // namespace

uint64_t BytesReadAt() { return g_bytesRead.load(std::memory_order_relaxed); }

size_t ReadAt(FileNo n, uint64_t offset, void* buf, size_t len) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "ReadAt");
  size_t got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < len) {
    ssize_t r = ::pread(e.fd, p + got, len - got, ToOffset(offset + got, "ReadAt", e.path));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("ReadAt", e.path);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  g_bytesRead.fetch_add(got, std::memory_order_relaxed);
  return got;
}

void WriteAt(FileNo n, uint64_t offset, const void* buf, size_t len) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "WriteAt");
  if (offset + len < offset) throw SysError("WriteAt", e.path, EOVERFLOW);
  ToOffset(offset + len, "WriteAt", e.path);
  DurableCheckpoint("WriteAt", e.path);
  powerloss::BeforeWrite(e.fd, e.path, offset, len);
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < len) {
    ssize_t r = ::pwrite(e.fd, p + done, len - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("WriteAt", e.path);
    }
    if (r == 0) throw SysError("WriteAt", e.path, EIO);
    done += static_cast<size_t>(r);
  }
}

uint64_t FileLength(FileNo n) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "FileLength");
  struct stat st;
  if (fstat(e.fd, &st) != 0) ThrowErrno("FileLength", e.path);
  return static_cast<uint64_t>(st.st_size);
}

void Truncate(FileNo n, uint64_t length) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "Truncate");
  off_t len = ToOffset(length, "Truncate", e.path);
  DurableCheckpoint("Truncate", e.path);
  powerloss::BeforeTruncate(e.fd, e.path, length);
  int r;
  do {
    r = ::ftruncate(e.fd, len);
  } while (r != 0 && errno == EINTR);
  if (r != 0) ThrowErrno("Truncate", e.path);
}

void Flush(FileNo n) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, "Flush");
  DurableCheckpoint("Flush", e.path);
  if (powerloss::SkipsFlush(e.path)) return;
  if (::fdatasync(e.fd) != 0) ThrowErrno("Flush", e.path);
  CountSync();
  powerloss::AfterFlush(e.fd);
}

int Descriptor(FileNo n) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  return OpenEntryOf(t, n, "Descriptor").fd;
}

namespace {

// One fcntl call of an OFD lock command (F_OFD_SETLK, F_OFD_GETLK) over
// [offset, offset + length). True when it succeeded, when fl holds its
// answer; false when another holder's lock refused a lock; throws otherwise.
bool OfdLockCall(FileNo n, int command, uint64_t offset, uint64_t length, short type, const char* op,
                 struct flock& fl) {
  FileTable& t = Table();
  std::shared_lock lock(t.mutex);
  OpenEntry& e = OpenEntryOf(t, n, op);
  if (length == 0) throw SysError(op, e.path, EINVAL);
  if (offset + length < offset) throw SysError(op, e.path, EOVERFLOW);
  fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = ToOffset(offset, op, e.path);
  fl.l_len = ToOffset(length, op, e.path);
  fl.l_pid = 0;  // required for OFD locks
  int r;
  do {
    r = ::fcntl(e.fd, command, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  if (command == F_OFD_SETLK && type != F_UNLCK && (errno == EAGAIN || errno == EACCES)) return false;
  ThrowErrno(op, e.path);
}

// One F_OFD_SETLK call; false when a conflicting lock is held elsewhere.
bool SetOfdLock(FileNo n, uint64_t offset, uint64_t length, short type, const char* op) {
  struct flock fl {};
  return OfdLockCall(n, F_OFD_SETLK, offset, length, type, op, fl);
}

// One F_OFD_GETLK call: true when a lock of the type could be placed now.
bool CanSetOfdLock(FileNo n, uint64_t offset, uint64_t length, short type, const char* op) {
  struct flock fl {};
  OfdLockCall(n, F_OFD_GETLK, offset, length, type, op, fl);
  return fl.l_type == F_UNLCK;
}

}  // namespace

bool CanLock(FileNo n, uint64_t offset, uint64_t length, LockKind kind) {
  return CanSetOfdLock(n, offset, length, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, "CanLock");
}

bool TryLock(FileNo n, uint64_t offset, uint64_t length, LockKind kind) {
  return SetOfdLock(n, offset, length, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, "TryLock");
}

void Unlock(FileNo n, uint64_t offset, uint64_t length) {
  SetOfdLock(n, offset, length, F_UNLCK, "Unlock");
}

}  // namespace sys
