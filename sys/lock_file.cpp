/*
 * Polls for the exclusive lock, trying at least once even when waitMs is 0, with 2 ms between
 * tries.
 */
#include "sys/lock_file.h"

#include <cerrno>

#include "sys/clock.h"
#include "sys/error.h"

namespace sys {

LockFileGuard::LockFileGuard(const std::string& path, uint32_t waitMs, const char* operation) {
  no_ = FreeFile();
  OpenFile(no_, path, OpenMode::CreateReadWrite);
  const uint64_t start = TickMs();
  try {
    while (!TryLock(no_, 0, 1, LockKind::Exclusive)) {
      if (TickMs() - start >= waitMs) throw SysError(operation, path, ETIMEDOUT);
      SleepMs(2);
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the file is closed here.
    CloseFile(no_);
    throw;
  }
}

LockFileGuard::~LockFileGuard() {
  try {
    CloseFile(no_);
  } catch (const SysError&) {
  }
}

}  // namespace sys
