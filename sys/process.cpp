#include "sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sys/clock.h"
#include "sys/fs.h"

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace sys {

pid_t CurrentPid() { return ::getpid(); }

pid_t SpawnSelf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  std::string arg0;
  try {
    arg0 = ExecutablePath();
  } catch (...) {
    arg0 = self;
  }
  argv.push_back(arg0.data());
  std::vector<std::string> copy(args);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) throw SysError("SpawnSelf", self, e);
  int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // /proc/self/exe is resolved by the new process before it replaces its
  // image, so it names this executable.
  if (e == 0) e = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw SysError("SpawnSelf", self, e);
  return pid;
}

// ---- ParentWatch ----

ParentWatch::ParentWatch(ParentWatch&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
  other.pid_ = 0;
  other.pidfd_ = -1;
}

ParentWatch& ParentWatch::operator=(ParentWatch&& other) noexcept {
  if (this != &other) {
    Close();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    other.pid_ = 0;
    other.pidfd_ = -1;
  }
  return *this;
}

ParentWatch::~ParentWatch() { Close(); }

void ParentWatch::Close() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = 0;
}

bool ParentWatch::Open(pid_t pid) {
  Close();
  if (pid <= 0) return false;
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    pidfd_ = static_cast<int>(fd);
    pid_ = pid;
    return true;
  }
  if (errno == ESRCH) return false;
  // No pidfd here (old kernel, seccomp): probe the pid instead.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  pid_ = pid;
  return true;
}

bool ParentWatch::HasExited() const {
  if (pid_ <= 0) return false;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  return ::kill(pid_, 0) != 0 && errno == ESRCH;
}

// ---- children ----

bool WaitChild(pid_t pid, uint32_t timeoutMs, int* status) {
  const uint64_t start = TickMs();
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      if (status) *status = st;
      return true;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("WaitChild", std::to_string(pid));
    }
    if (TickMs() - start >= timeoutMs) return false;
    SleepMs(1);
  }
}

void KillChild(pid_t pid) {
  if (pid <= 0) throw SysError("KillChild", std::to_string(pid), EINVAL);
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) ThrowErrno("KillChild", std::to_string(pid));
  int st;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) ThrowErrno("KillChild", std::to_string(pid));
  }
}

}  // namespace sys
