// An exclusive lock on a lock file beside a file that several processes
// rewrite as a whole: each change (read, edit, atomic rewrite) is made while
// the lock is held, so that no change of one process is lost to another's.
#pragma once

#include <cstdint>
#include <string>

#include "sys/file.h"

namespace sys {

class LockFileGuard {
 public:
  // Creates the lock file when missing and waits up to waitMs
  // for its lock. Throws SysError when the file cannot be opened, and
  // ETIMEDOUT (with operation as its name) when another process keeps the
  // lock longer.
  LockFileGuard(const std::string& path, uint32_t waitMs, const char* operation);
  ~LockFileGuard();  // closing the file releases the lock
  LockFileGuard(const LockFileGuard&) = delete;
  LockFileGuard& operator=(const LockFileGuard&) = delete;

 private:
  FileNo no_ = 0;  // the lock file's number
};

}  // namespace sys
