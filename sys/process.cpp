/*
 * Starts processes, watches them and waits for their end. SpawnSelf uses posix_spawn and leaves
 * the caller a child, which WaitChild reaps by polling and KillChild by force. SpawnDetached forks
 * twice, reaps the short-lived middle process itself and learns from a pipe whether exec worked.
 * ParentWatch observes a pid without reaping it: pid_ tells whether anything is watched, pidfd_
 * which of two ways HasExited asks.
 */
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
  // argv needs writable char pointers, so it points into this copy, which must stay alive and
  // unchanged until posix_spawn returns.
  std::vector<std::string> copy(args);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) throw SysError("SpawnSelf", self, e);
  // From here an error is kept in e instead of thrown at once, so that actions is destroyed on the
  // failing paths too.
  int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // /proc/self/exe is resolved by the new process before it replaces its
  // image, so it names this executable.
  if (e == 0) e = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw SysError("SpawnSelf", self, e);
  return pid;
}

void SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
  // Everything the new process needs is made before fork: after it, only
  // calls that are safe in the child of a threaded process are made.
  std::vector<std::string> copy;
  copy.reserve(args.size() + 1);
  copy.push_back(program);
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* folder = workingFolder.empty() ? nullptr : workingFolder.c_str();

  // The grandchild reports a failed step through a pipe that closes by itself
  // when exec succeeds.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) ThrowErrno("SpawnDetached", program);
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw SysError("SpawnDetached", program, e);
  }
  if (child == 0) {
    ::close(report[0]);
    // The report is the failed step (0 start, 1 working folder) and errno.
    auto fail = [&](int step, int e) {
      int msg[2] = {step, e};
      ssize_t ignored = ::write(report[1], msg, sizeof msg);
      (void)ignored;
      ::_exit(127);
    };
    ::setsid();
    // The middle process exits right after this fork, which orphans the grandchild, so this
    // process never has to reap it. Not being the session leader, the grandchild also cannot gain
    // a controlling terminal just by opening one.
    pid_t grandchild = ::fork();
    if (grandchild < 0) fail(0, errno);
    if (grandchild > 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) fail(0, errno);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    if (folder && ::chdir(folder) != 0) fail(1, errno);
    ::execvp(argv[0], argv.data());
    fail(0, errno);
  }
  ::close(report[1]);
  int st = 0;
  while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  int msg[2] = {0, 0};
  ssize_t n;
  // The read returns 0 once no write end is open, which is why this process closed its own first.
  // A successful exec closes the grandchild's end and so ends the wait; a missing folder instead
  // delivers {1, ENOENT}, and the error then names workingFolder.
  do {
    n = ::read(report[0], msg, sizeof msg);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof msg)) throw SysError("SpawnDetached", msg[0] == 1 ? workingFolder : program, msg[1]);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw SysError("SpawnDetached", program, ECHILD);
}

// ---- ParentWatch ----

ParentWatch::ParentWatch(ParentWatch&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
  // The source gives up its descriptor, or both destructors would close it.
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
  // A zombie still accepts signal 0, so on this path the end shows only after the process is
  // reaped, while a pidfd turns readable at exit. EPERM means that the process exists.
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
    // Checked after waitpid, so a timeoutMs of 0 still tries once.
    if (TickMs() - start >= timeoutMs) return false;
    SleepMs(1);
  }
}

void KillChild(pid_t pid) {
  // kill takes 0 as the caller's process group and -1 as every process it may signal, so neither
  // may get through.
  if (pid <= 0) throw SysError("KillChild", std::to_string(pid), EINVAL);
  if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) ThrowErrno("KillChild", std::to_string(pid));
  int st;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) ThrowErrno("KillChild", std::to_string(pid));
  }
}

}  // namespace sys
