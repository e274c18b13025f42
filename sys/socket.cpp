// Unix-domain stream sockets in place of a one-instance named pipe.
//
// Trust rules: the socket folder is private (0700, ours); the socket file is
// 0600; the server takes only a peer of the expected user (and pid); the
// client talks only to a socket file of its own user whose server process
// runs as that user. Peer credentials come from SO_PEERCRED, which the kernel
// fills at connect time and a peer cannot forge.
#include "sys/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/clock.h"
#include "sys/env.h"
#include "sys/fs.h"

namespace sys {

namespace {

constexpr char kPipePrefix[] = "\\\\.\\pipe\\";  // the named-pipe prefix

// Folds only ASCII letters, by hand, so the result does not depend on the locale.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Creates (when missing) and checks the private socket folder.
void EnsurePrivateFolder(const std::string& dir) {
  // An existing entry is no error here, since the checks below decide whether it will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("PipeSocketPath", dir);
  struct stat st;
  // lstat does not follow a link, so a symlink planted under this name fails the directory test
  // even when it points to a folder.
  if (::lstat(dir.c_str(), &st) != 0) ThrowErrno("PipeSocketPath", dir);
  if (!S_ISDIR(st.st_mode)) throw SysError("PipeSocketPath", dir, ENOTDIR);
  if (st.st_uid != ::getuid()) throw SysError("PipeSocketPath", dir, EPERM);
  // Reached only once the folder is known to be ours. A folder left at 0755, say, is narrowed to
  // 0700 instead of being refused.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) ThrowErrno("PipeSocketPath", dir);
}

// The length must leave room for the closing NUL: Linux gives sun_path 108 bytes, so 107
// characters fit and 108 throw. An empty path is refused with the same ENAMETOOLONG. op only
// labels the error with the caller's name.
sockaddr_un AddressOf(const std::string& path, const char* op) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) throw SysError(op, path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

PeerCred CredOf(int fd) {
  ucred c{};
  socklen_t len = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &len) != 0) ThrowErrno("SO_PEERCRED", "");
  return PeerCred{c.pid, c.uid, c.gid};
}

// Poll one descriptor; returns revents (0 on time-out).
short PollOne(int fd, short events, int timeoutMs) {
  // A negative timeoutMs waits without limit. poll reports POLLHUP, POLLERR and POLLNVAL even when
  // events does not ask for them, so callers can get bits they did not request.
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r >= 0) return r == 0 ? 0 : p.revents;
    if (errno != EINTR) ThrowErrno("poll", "");
  }
}

}  // namespace

std::string PipeSocketPath(const std::string& logicalName) {
  // An absolute path skips everything below: no folder is created or checked, and its length is
  // tested only later, by Listen or Connect.
  if (!logicalName.empty() && logicalName[0] == '/') return logicalName;
  std::string name = StartsWithNoCase(logicalName, kPipePrefix) ? logicalName.substr(std::strlen(kPipePrefix))
                                                                 : logicalName;
  if (name.empty()) throw SysError("PipeSocketPath", logicalName, EINVAL);
  // With both kinds of slash replaced, the name stays a single path component: "..\../etc/x"
  // becomes ".._.._etc_x". Dots may stay because ".sock" is appended, so even ".." ends up as an
  // ordinary file name.
  for (char& c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) c = '_';
  }
  std::string dir;
  // A variable that is set but empty counts as unset.
  if (auto run = GetEnv("XDG_RUNTIME_DIR"); run && !run->empty()) {
    dir = JoinPath(*run, "quorindale");
  } else {
    // The uid keeps users who share one temp folder apart; without it the second user would fail
    // the owner check.
    dir = JoinPath(TempFolder(), "quorindale-" + std::to_string(::getuid()));
  }
  EnsurePrivateFolder(dir);
  std::string path = JoinPath(dir, name + ".sock");
  AddressOf(path, "PipeSocketPath");  // throws when too long
  return path;
}

// ---- LocalConnection ----

LocalConnection::LocalConnection(LocalConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LocalConnection& LocalConnection::operator=(LocalConnection&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor held so far, which would otherwise leak when it is overwritten.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LocalConnection::~LocalConnection() { Close(); }

void LocalConnection::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<LocalConnection> LocalConnection::Connect(const std::string& path, uint32_t retryMs) {
  const sockaddr_un addr = AddressOf(path, "Connect");
  const uint64_t start = TickMs();
  for (;;) {
    // The checks are repeated on every attempt, because the server may create or replace the file
    // between two of them. A missing file, a foreign owner and a refused connect all just lead to
    // the next attempt.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) ThrowErrno("Connect", path);
      // Owns fd from here on, so a failed attempt closes it at the end of this block, before the
      // sleep.
      LocalConnection c(fd);
      int r;
      do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      } while (r != 0 && errno == EINTR);
      // The file's owner does not prove who is listening, so the server process is checked as well
      // before any byte is exchanged.
      if (r == 0 && CredOf(fd).uid == ::getuid()) return c;
    }
    // Tested after the attempt, so a retryMs of 0 still tries once.
    if (TickMs() - start >= retryMs) return std::nullopt;
    SleepMs(5);
  }
}

// The result can be dropped: without a predicate the write either finishes or throws.
void LocalConnection::WriteAll(const void* data, size_t len) { WriteAllWhile(data, len, 0, {}); }

bool LocalConnection::WriteAllWhile(const void* data, size_t len, uint32_t sliceMs,
                                    const std::function<bool()>& keepWaiting) {
  if (fd_ < 0) throw SysError("WriteAll", "", EBADF);
  const auto* p = static_cast<const char*>(data);
  // Without a predicate the socket's own blocking send waits; with one, every
  // send is non-blocking and the waits for room are sliced.
  const int flags = MSG_NOSIGNAL | (keepWaiting ? MSG_DONTWAIT : 0);
  // poll takes an int, and a value above 0x7FFFFFFF would turn negative and wait forever.
  const int slice = sliceMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(sliceMs);
  while (len > 0) {
    ssize_t r = ::send(fd_, p, len, flags);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!keepWaiting) {
          PollOne(fd_, POLLOUT, -1);
        } else if (PollOne(fd_, POLLOUT, slice) == 0 && !keepWaiting()) {
          return false;
        }
        continue;
      }
      ThrowErrno("WriteAll", "");
    }
    // send may take only part of the data; the next round continues after the bytes already taken.
    p += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

size_t LocalConnection::ReadSome(void* buf, size_t len) {
  if (fd_ < 0) throw SysError("ReadSome", "", EBADF);
  if (len == 0) return 0;
  for (;;) {
    ssize_t r = ::recv(fd_, buf, len, MSG_DONTWAIT);
    // A 0 from recv means the peer has closed, and it looks the same to the caller as the 0 for
    // "nothing waiting" below.
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    ThrowErrno("ReadSome", "");
  }
}

size_t LocalConnection::Available() const {
  if (fd_ < 0) throw SysError("Available", "", EBADF);
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) ThrowErrno("Available", "");
  return static_cast<size_t>(n);
}

bool LocalConnection::WaitReadable(uint32_t timeoutMs) const {
  if (fd_ < 0) return false;
  int t = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  return PollOne(fd_, POLLIN | POLLRDHUP, t) != 0;
}

bool LocalConnection::IsHungUp() const {
  if (fd_ < 0) return true;
  // POLLIN is not requested, so unread bytes do not affect the answer, and the zero time-out makes
  // this a mere look.
  return (PollOne(fd_, POLLRDHUP, 0) & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
}

PeerCred LocalConnection::Peer() const {
  if (fd_ < 0) throw SysError("Peer", "", EBADF);
  return CredOf(fd_);
}

// ---- LocalServer ----

LocalServer::LocalServer(LocalServer&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
  // A moved-from string has no guaranteed content; were the path left in it, other's destructor
  // would unlink the socket file that now belongs to this object.
  other.path_.clear();
}

LocalServer& LocalServer::operator=(LocalServer&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.path_.clear();
  }
  return *this;
}

LocalServer::~LocalServer() { Close(); }

void LocalServer::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Clearing the path makes a second Close harmless: it cannot unlink a file that another server
  // has since created there.
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

void LocalServer::Listen(const std::string& path) {
  // Drops any earlier socket first, so that one is gone even when this call then throws.
  Close();
  const sockaddr_un addr = AddressOf(path, "Listen");
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (st.st_uid != ::getuid()) throw SysError("Listen", path, EPERM);
    if (!S_ISSOCK(st.st_mode)) throw SysError("Listen", path, EEXIST);
    if (::unlink(path.c_str()) != 0) ThrowErrno("Listen", path);  // stale socket of ours
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowErrno("Listen", path);
  // Owner-only from the start: the socket file takes its mode from the
  // descriptor's mode at bind time on Linux, which fchmod sets.
  ::fchmod(fd, 0600);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved at once, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    throw SysError("Listen", path, err);
  }
  // Set only after bind has succeeded, so that Close unlinks nothing but a file this object
  // created. From here on a failure can be cleaned up through Close.
  path_ = path;
  fd_ = fd;
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    int err = errno;
    Close();
    throw SysError("Listen", path, err);
  }
}

std::optional<LocalConnection> LocalServer::AcceptOne(uint32_t timeoutMs, uid_t expectedUid, pid_t expectedPid) {
  if (fd_ < 0) throw SysError("AcceptOne", path_, EBADF);
  const uint64_t start = TickMs();
  for (;;) {
    // The time left is worked out anew each round, so refused peers do not extend the wait: with a
    // timeoutMs of 300 and a refusal after 120 ms, 180 ms remain. A timeoutMs of 0 returns without
    // polling.
    uint64_t elapsed = TickMs() - start;
    if (elapsed >= timeoutMs) return std::nullopt;
    uint64_t left = timeoutMs - elapsed;
    if ((PollOne(fd_, POLLIN, static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left)) & POLLIN) == 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // The client may give up between poll and accept4; that ends its attempt, not the wait.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      ThrowErrno("AcceptOne", path_);
    }
    LocalConnection conn(c);
    PeerCred peer = conn.Peer();
    if (peer.uid != expectedUid || (expectedPid != 0 && peer.pid != expectedPid)) continue;  // refused: closed
    // conn has a descriptor of its own and stays connected.
    Close();  // exactly one client: stop listening
    return conn;
  }
}

}  // namespace sys
