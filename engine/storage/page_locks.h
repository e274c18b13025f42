// Locks on ranges of whole pages of a database file, held against
// other processes and against other opens of the file in this process.
//
// A lock is identified by a file number of its own: LockFilePages opens the
// file by path under a free number and takes an open-file-description lock
// through it, so the lock lives exactly as long as that number stays open.
// The lock never waits.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

// Handle (a file number) holding the lock, or 0 when the file cannot be
// opened for reading and writing or the range is locked elsewhere. A range
// that reaches offset 2^31 raises error 6 (Overflow) and locks nothing.
int32_t LockFilePages(const std::u16string& path, int32_t firstPage, int32_t pageCount, bool exclusive);
// Releases the range and closes the handle; True when the range was unlocked.
// Handles 0 and -1 return False at once.
bool UnlockFilePages(int32_t handle, int32_t firstPage, int32_t pageCount);

}  // namespace storage
