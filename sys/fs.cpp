/*
 * Carries out whole-file, folder and path operations by path, turning system call failures into
 * SysError. Operations that take part in fault injection call DurableCheckpoint before they touch
 * the disk, then tell the powerloss functions about the change around the system call that makes
 * it. Copies and atomic writes go through ReplacingFile, where Commit has to be the last step.
 * RenameStep and FlushFolderStep do the bare work without the checkpoint, so a larger operation
 * can use them and still count once.
 */
#include "sys/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "sys/crypto.h"
#include "sys/fault.h"
#include "sys/power_loss.h"
#include "sys/replacing_file.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace sys {

namespace {

// Descriptor that closes itself.
struct Fd {
  // A negative value means nothing is owned. Copying is deleted because two owners would close the
  // same descriptor twice.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Repeats an open interrupted by a signal. Any other failure comes back as a negative value with
// errno still set, so callers must call ThrowErrno before anything else changes it.
int OpenRetry(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void WriteFully(int fd, const char* p, size_t len, const char* operation, const std::string& path) {
  while (len > 0) {
    ssize_t r = ::write(fd, p, len);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(operation, path);
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round starts at
    // byte 4 with 6 left.
    p += r;
    len -= static_cast<size_t>(r);
  }
}

// rename without replacing: renameat2 where the file system has it, else a
// hard link (which fails on an existing target) followed by unlinking the
// old name.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  // These two errors mean that the call or its flag is not supported here, so the hard link is
  // tried. Anything else, such as EEXIST, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

}  // namespace

// stat follows links, so a link whose target is missing counts as not existing.
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void DeleteFile(const std::string& path) {
  DurableCheckpoint("DeleteFile", path);
  struct stat st;
  // lstat looks at the link itself, so a symbolic link to a folder is removed like a file and only
  // a real folder is refused.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw SysError("DeleteFile", path, EISDIR);
  // Must come before unlink, while the content can still be reached by its path.
  powerloss::BeforeDelete(path);
  if (::unlink(path.c_str()) != 0) ThrowErrno("DeleteFile", path);
}

void RenameFile(const std::string& from, const std::string& to, bool replace) {
  DurableCheckpoint("RenameFile", from);
  // The rename is announced before it happens and confirmed only on success; a failure throws in
  // between, so RenameDone is not reached.
  powerloss::PrepareRename(from, to);
  if (RenameStep(from, to, replace) != 0) ThrowErrno("RenameFile", from + " -> " + to);
  powerloss::RenameDone();
}

void CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  DurableCheckpoint("CopyFile", to);
  Fd src(OpenRetry(from, O_RDONLY));
  if (src.fd < 0) ThrowErrno("CopyFile", from);
  struct stat st;
  if (fstat(src.fd, &st) != 0) ThrowErrno("CopyFile", from);
  if (S_ISDIR(st.st_mode)) throw SysError("CopyFile", from, EISDIR);
  // Refuses an existing target before any data is copied. The flag is also handed to ReplacingFile
  // below, since a target may appear during the copy.
  if (failIfExists && FileExists(to)) throw SysError("CopyFile", to, EEXIST);

  ReplacingFile copy(to, {"CopyFile", failIfExists, 0666, std::nullopt});
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(src.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("CopyFile", from);
    }
    if (r == 0) break;
    copy.Write(buf.data(), static_cast<size_t>(r));
  }
  // Reached only after read has reported the end of the source; a read error throws earlier, so a
  // partial copy is never committed.
  copy.Commit();
}

void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  DurableCheckpoint("WriteFileAtomic", path);
  struct stat st;
  std::optional<unsigned> keepMode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw SysError("WriteFileAtomic", path, EISDIR);
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    // When path does not exist, keepMode stays empty and newFileMode applies.
    keepMode = st.st_mode & 07777;
  }
  ReplacingFile file(path, {"WriteFileAtomic", false, newFileMode, keepMode});
  file.Write(bytes);
  file.Commit();
}

std::string ReadFileBytes(const std::string& path) {
  Fd f(OpenRetry(path, O_RDONLY));
  if (f.fd < 0) ThrowErrno("ReadFileBytes", path);
  struct stat st;
  if (fstat(f.fd, &st) != 0) ThrowErrno("ReadFileBytes", path);
  if (S_ISDIR(st.st_mode)) throw SysError("ReadFileBytes", path, EISDIR);
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(f.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("ReadFileBytes", path);
    }
    // The end is found by reading, not from st_size, so a file that changes length meanwhile, or
    // one in /proc that reports size 0, is still read to its end.
    if (r == 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, std::string_view bytes, unsigned mode, bool exclusive) {
  DurableCheckpoint("WriteWholeFile", path);
  Fd f(OpenRetry(path, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), static_cast<mode_t>(mode)));
  if (f.fd < 0) ThrowErrno("WriteWholeFile", path);
  WriteFully(f.fd, bytes.data(), bytes.size(), "WriteWholeFile", path);
  if (::fsync(f.fd) != 0) ThrowErrno("WriteWholeFile", path);
  const int fd = f.fd;
  // Ownership is given up before the explicit close, which is needed to see its error; otherwise
  // the destructor would close the number again.
  f.fd = -1;
  if (::close(fd) != 0) ThrowErrno("WriteWholeFile", path);
}

void CreateFolders(const std::string& path) {
  if (path.empty()) throw SysError("CreateFolders", path, ENOENT);
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    // Each round takes a longer prefix: "/x/y" gives "" (skipped), "/x", then "/x/y". A doubled
    // slash only repeats a folder that already exists.
    cur = path.substr(0, j);
    i = j + 1;
    if (cur.empty() || cur == "." || cur == "..") continue;
    if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) ThrowErrno("CreateFolders", cur);
  }
  // EEXIST above is also reported for a plain file, so the final path is checked to be a folder.
  if (!FolderExists(path)) throw SysError("CreateFolders", path, ENOTDIR);
}

void CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) ThrowErrno("CreateFolder", path);
}

void FlushFolder(const std::string& path) {
  DurableCheckpoint("FlushFolder", path);
  FlushFolderStep(path, "FlushFolder");
}

int RenameStep(const std::string& from, const std::string& to, bool replace) {
  return replace ? ::rename(from.c_str(), to.c_str()) : RenameNoReplace(from.c_str(), to.c_str());
}

void FlushFolderStep(const std::string& path, const char* operation) {
  // FolderOf returns "" for a bare file name, so an empty path stands for the current folder.
  Fd dir(OpenRetry(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY));
  if (dir.fd < 0 || ::fsync(dir.fd) != 0) ThrowErrno(operation, path);
  CountSync();
  powerloss::AfterFlushFolder(path);
}

void FlushPath(const std::string& path) {
  DurableCheckpoint("FlushPath", path);
  Fd f(OpenRetry(path, O_RDONLY));
  if (f.fd < 0) ThrowErrno("FlushPath", path);
  // A skipped flush is neither counted nor reported as done, yet the call returns normally.
  if (powerloss::SkipsFlush(path)) return;
  if (::fsync(f.fd) != 0) ThrowErrno("FlushPath", path);
  CountSync();
  powerloss::AfterFlushPath(path);
}

void TruncatePath(const std::string& path, uint64_t length) {
  // off_t is signed, so a larger length would turn negative in the cast below.
  if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    throw SysError("TruncatePath", path, EOVERFLOW);
  }
  DurableCheckpoint("TruncatePath", path);
  Fd f(OpenRetry(path, O_RDWR));
  if (f.fd < 0) ThrowErrno("TruncatePath", path);
  // Runs before ftruncate, while the bytes about to be cut off are still in the file.
  powerloss::BeforeTruncate(f.fd, path, length);
  if (::ftruncate(f.fd, static_cast<off_t>(length)) != 0) ThrowErrno("TruncatePath", path);
  if (powerloss::SkipsFlush(path)) return;
  if (::fsync(f.fd) != 0) ThrowErrno("TruncatePath", path);
  CountSync();
  powerloss::AfterFlushPath(path);
}

std::string TempFileName(const std::string& folder, const std::string& prefix, mode_t mode) {
  // O_EXCL makes a name clash fail with EEXIST, which draws a new name, up to 100 times. Other
  // errors, such as a missing folder, end the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t r[6];
    RandomBytes(r, sizeof r);
    static const char kHex[] = "0123456789abcdef";
    std::string name = prefix;
    for (uint8_t b : r) {
      // High half first: byte 0xa7 adds "a7", so six bytes give twelve digits.
      name += kHex[b >> 4];
      name += kHex[b & 15];
    }
    name += ".tmp";
    std::string path = JoinPath(folder, name);
    int fd = OpenRetry(path, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      ::close(fd);
      powerloss::AfterCreate(path);
      return path;
    }
    if (errno != EEXIST) ThrowErrno("TempFileName", path);
  }
  throw SysError("TempFileName", folder, EEXIST);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
  auto ia = IdentityOf(a);
  auto ib = IdentityOf(b);
  // Two missing paths are not the same file, even when their texts are equal.
  return ia && ib && *ia == *ib;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // Stopping at 1 keeps a lone root slash. "/a//" and "/b" are cut to "/a" and "b", giving "/a/b".
  size_t end = a.size();
  while (end > 1 && IsPathSeparator(a[end - 1])) --end;
  size_t start = 0;
  while (start < b.size() && IsPathSeparator(b[start])) ++start;
  std::string head = a.substr(0, end);
  // The root already ends in a separator; adding another would give "//b".
  if (head == "/") return head + b.substr(start);
  return head + "/" + b.substr(start);
}

std::string FolderOf(const std::string& path) {
  size_t k = path.find_last_of("/\\");
  if (k == std::string::npos) return "";
  if (k == 0) return path.substr(0, 1);
  return path.substr(0, k);
}

std::string FileNameOf(const std::string& path) {
  size_t k = path.find_last_of("/\\");
  return k == std::string::npos ? path : path.substr(k + 1);
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) ThrowErrno("ExecutablePath", "/proc/self/exe");
  // readlink cuts a long result without an error, so a completely filled buffer is treated as too
  // long.
  if (static_cast<size_t>(n) >= sizeof buf) throw SysError("ExecutablePath", "/proc/self/exe", ENAMETOOLONG);
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

uint64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) ThrowErrno("FileSize", path);
  if (S_ISDIR(st.st_mode)) throw SysError("FileSize", path, EISDIR);
  return static_cast<uint64_t>(st.st_size);
}

std::vector<std::string> ListFolder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) ThrowErrno("ListFolder", path);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared first and saved before closedir can change it.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) throw SysError("ListFolder", path, err);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListOrdinaryFiles(const std::string& path) {
  std::vector<std::string> names;
  for (std::string& n : ListFolder(path)) {
    if (n.front() == '.') continue;
    struct stat st;
    // An entry that stat cannot reach, such as a dangling link or a file deleted since the
    // listing, is left out without an error.
    if (::stat(JoinPath(path, n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(std::move(n));
  }
  return names;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  // Made absolute first, because weakly_canonical can leave a relative path relative when no part
  // of it exists.
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) throw SysError("CanonicalPath", path, ec.value());
  auto p = std::filesystem::weakly_canonical(abs, ec);
  if (ec) throw SysError("CanonicalPath", path, ec.value());
  return p.string();
}

}  // namespace sys
