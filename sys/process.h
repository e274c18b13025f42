// Processes: starting this executable again, watching a parent, and (for
// tests) waiting for and killing children.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/error.h"

namespace sys {

pid_t CurrentPid();

// Starts this executable (/proc/self/exe) with args (not including argv[0]),
// its standard input on /dev/null, and returns its pid. Standard output and
// error are inherited. The caller reaps it (WaitChild) if it needs to.
// Throws SysError when the process cannot be started.
pid_t SpawnSelf(const std::vector<std::string>& args);

// Starts program (searched in PATH when it holds no "/") with args (not
// including argv[0]) as a detached process: in a session of its own, not a
// child of this process (nobody reaps it here), standard input, output and
// error on /dev/null, in workingFolder when that is not empty. Returns once
// the program has replaced the new process's image. Throws SysError with the
// errno of the step that failed: chdir (the working folder) or exec (ENOENT
// when the program is not found, EACCES when it cannot be run).
void SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder);

// Watches another process for its end: through a pidfd (pidfd_open), or,
// where that is unavailable, by probing with kill(pid, 0).
class ParentWatch {
 public:
  ParentWatch() = default;
  ParentWatch(ParentWatch&& other) noexcept;
  ParentWatch& operator=(ParentWatch&& other) noexcept;
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  ~ParentWatch();

  // Starts watching pid. False (and nothing watched) for pid <= 0 or a
  // process that does not exist.
  bool Open(pid_t pid);
  bool IsOpen() const { return pid_ > 0; }

  // True when the watched process has ended. Never blocks. False when
  // nothing is watched.
  bool HasExited() const;

  void Close();

 private:
  pid_t pid_ = 0;  // watched process; 0 when none
  int pidfd_ = -1; // pidfd, or -1 when probing with kill
};

// Waits up to timeoutMs for child pid to end and reaps it. True when it
// ended; *status (when given) receives the waitpid status. Throws SysError
// when pid is not a child of this process.
bool WaitChild(pid_t pid, uint32_t timeoutMs, int* status);

// Kills a child with SIGKILL and reaps it. For tests.
void KillChild(pid_t pid);

}  // namespace sys
