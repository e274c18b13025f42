// Readers in other processes see whole commits. A read holds a shared lock
// on a lock byte of its own past every page lock (offset 2^31) while it
// reads; a writer takes that byte exclusively before it puts the first
// page of its transaction into the file (at commit, or when its pending
// pages spill) and keeps it until the transaction has ended, so no read
// meets a commit half-written. A writer that waits for the byte first takes
// a second byte (2^31 + 1) exclusively: reads that start meanwhile wait
// for it, so a stream of reads cannot keep the writer out. Either side
// waits at most kBusyMilliseconds; readers never take the page-0 lock that
// keeps writers apart, so a read never makes a writer fail at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace storage {

struct FileEngine;

inline constexpr uint32_t kBusyMilliseconds = 5000;

// The read lock of one open database file, kept by the file's engine: its
// handle stays open with the file, so the outermost read of a statement
// costs one lock test and one lock, and its end one unlock.
struct ReadLock {
  std::string path;  // the file, in the encoding of the file system
  int handle = 0;    // 0 until the first read opens it, or when it cannot be
  int depth = 0;     // sessions open on it
  bool locked = false;  // the shared lock is held (a writer of this process may take it away)
  ReadLock() = default;
  explicit ReadLock(std::string p) : path(std::move(p)) {}
  ~ReadLock();
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
};

// A read of the database at path: from construction to destruction the
// file holds one committed state. Sessions nest (an inner one on the same
// path takes nothing); a process's own transaction on the file needs none.
// Raises 3218 ("The database is being written by another process; try
// again.") when a writer keeps the file longer than the busy time.
class ReadSession {
 public:
  explicit ReadSession(const std::u16string& path);
  // A read of the file through its engine's lock; by path when there is no
  // engine or it holds no lock.
  ReadSession(FileEngine* file, const std::u16string& path);
  ~ReadSession();
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;

  // True for the outermost session on its file (the one that took the lock).
  bool Outermost() const { return outermost_; }

 private:
  void LockByPath();

  std::string path_;
  std::shared_ptr<ReadLock> lock_;
  bool outermost_ = false;
};

// For a writer about to change the file at path: drops this process's own
// read locks on that file (its transaction keeps other writers out), then
// waits up to the busy time for other processes' reads to end. The handle
// that holds readers out, or 0 when the wait ran out.
int32_t LockOutReaders(const std::u16string& path);
// Lets readers in again; 0 does nothing.
void LetReadersIn(int32_t handle);

}  // namespace storage
