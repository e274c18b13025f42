// The local pipe between the host and the core: Unix-domain stream sockets
// standing in for a named pipe with one instance.
//
// The server (host) listens on a socket file with owner-only permissions,
// accepts exactly one client whose peer credentials it checks (same user, and
// the process it spawned), then stops listening. The client (core) connects
// only to a socket owned by its own user and checks the server's credentials
// too. Writes ignore SIGPIPE; a hang-up is seen through poll, not through a
// zero byte count.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sys/error.h"

namespace sys {

// Socket path for a pipe name. "\\.\pipe\Quorindale.<id>" (the prefix in any
// case) becomes "<dir>/Quorindale.<id>.sock", where <dir> is a private folder
// (mode 0700, created when missing, refused when owned by another user):
// $XDG_RUNTIME_DIR/quorindale, else <TempFolder()>/quorindale-<uid>. Any
// character of the name other than letters, digits, ".", "_" and "-" becomes
// "_", so a name cannot reach outside that folder. A name that is already an
// absolute path ("/...") is used as it is. Throws SysError (ENAMETOOLONG when
// the result does not fit a socket address).
std::string PipeSocketPath(const std::string& logicalName);

struct PeerCred {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class LocalConnection {
 public:
  LocalConnection() = default;
  explicit LocalConnection(int fd) : fd_(fd) {}  // takes ownership
  LocalConnection(LocalConnection&& other) noexcept;
  LocalConnection& operator=(LocalConnection&& other) noexcept;
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;
  ~LocalConnection();

  // Connects to the socket at path, retrying every 5 ms until retryMs have
  // passed. Only a socket file owned by this process's user, whose server
  // runs as that user (SO_PEERCRED), is accepted. nullopt on time-out.
  static std::optional<LocalConnection> Connect(const std::string& path, uint32_t retryMs);

  // Writes all bytes (blocking, looping over short writes, no SIGPIPE).
  // Throws SysError (EPIPE, ECONNRESET, ...) when the peer is gone.
  void WriteAll(const void* data, size_t len);

  // Like WriteAll, but waits for room in slices of at most sliceMs and asks
  // keepWaiting after each slice that brought none: when it answers false the
  // write gives up and returns false (part of the data may have been sent).
  // True when everything was written. Throws SysError like WriteAll.
  bool WriteAllWhile(const void* data, size_t len, uint32_t sliceMs, const std::function<bool()>& keepWaiting);

  // Reads what is waiting, up to len bytes, without blocking. Returns 0 when
  // nothing is waiting, also after the peer hung up (see IsHungUp). Throws
  // SysError on a broken connection.
  size_t ReadSome(void* buf, size_t len);

  // Bytes waiting to be read (FIONREAD). Throws SysError when not open.
  size_t Available() const;

  // Waits until bytes are waiting or the peer hung up (a read will not
  // block), at most timeoutMs. True when so.
  bool WaitReadable(uint32_t timeoutMs) const;

  // True when the peer closed or the connection broke (POLLHUP, POLLERR,
  // POLLRDHUP). Bytes sent before the hang-up may still be waiting.
  bool IsHungUp() const;

  // Credentials of the peer process, as of its connect/accept.
  PeerCred Peer() const;

  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;  // connected stream socket, owned
};

class LocalServer {
 public:
  LocalServer() = default;
  LocalServer(LocalServer&& other) noexcept;
  LocalServer& operator=(LocalServer&& other) noexcept;
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer();  // stops listening and removes the socket file

  // Creates the socket file at path (mode 0600) and listens. A stale socket
  // of our own user at that path is replaced; a path owned by another user,
  // or an entry that is not a socket, is refused (SysError EPERM / EEXIST).
  void Listen(const std::string& path);

  // Waits up to timeoutMs for one client whose uid is expectedUid and, when
  // expectedPid is not 0, whose pid is expectedPid. A refused peer is closed
  // and waiting goes on. On success listening stops (the socket file is
  // removed) and the connection is returned; nullopt on time-out.
  std::optional<LocalConnection> AcceptOne(uint32_t timeoutMs, uid_t expectedUid, pid_t expectedPid);

  // Stops listening and removes the socket file.
  void Close();
  bool IsListening() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;       // listening socket, owned
  std::string path_;  // socket file we created
};

}  // namespace sys
