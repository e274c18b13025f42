#include "engine/storage/read_lock.h"

#include <vector>

#include "automation/error.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/journal.h"
#include "sys/clock.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage {

namespace {

constexpr uint64_t kReadByte = 0x80000000ull;
constexpr uint64_t kPendingByte = 0x80000001ull;
constexpr uint32_t kPollMilliseconds = 1;

// This process's outermost read sessions: the lock handle of each path.
struct HeldRead {
  std::string path;
  int handle = 0;  // 0 once a transaction of this process took the file over
  int depth = 0;
};

std::vector<HeldRead>& HeldReads() {
  static std::vector<HeldRead>* held = new std::vector<HeldRead>;
  return *held;
}

// The engines' read locks held now, for a writer of this process to drop.
std::vector<ReadLock*>& LockedEngines() {
  static std::vector<ReadLock*>* held = new std::vector<ReadLock*>;
  return *held;
}

void Forget(ReadLock* lock) {
  std::vector<ReadLock*>& held = LockedEngines();
  for (size_t i = 0; i < held.size(); ++i)
    if (held[i] == lock) {
      held[i] = held.back();
      held.pop_back();
      return;
    }
}

HeldRead* Find(const std::string& path) {
  for (HeldRead& h : HeldReads())
    if (h.path == path) return &h;
  return nullptr;
}

void Close(int handle) {
  if (handle <= 0) return;
  try {
    if (sys::IsOpen(handle)) sys::CloseFile(handle);
  } catch (const sys::SysError&) {
  }
}

// A handle of its own on the file for the locks; 0 when it cannot be opened.
// An exclusive lock needs a handle open for writing: on a read-only one the
// system refuses it outright, and the writer would hold no readers out.
int OpenLockHandle(const std::string& path, bool forWriter) {
  int no = 0;
  try {
    no = sys::FreeFile();
    sys::OpenFile(no, path, forWriter ? sys::OpenMode::ReadWrite : sys::OpenMode::Read);
    return no;
  } catch (const sys::SysError&) {
    Close(no);
    return 0;
  }
}

bool OwnTransactionOn(const std::string& path);

// Tries once: the pending byte is free (no writer waits), then the read byte
// is shared. A writer that takes the pending byte between the two waits for
// this read as for any read begun before it.
bool TryRead(int handle) {
  return sys::CanLock(handle, kPendingByte, 1, sys::LockKind::Shared) &&
         sys::TryLock(handle, kReadByte, 1, sys::LockKind::Shared);
}

// Takes the read byte through handle, waiting up to the busy time for a
// writer of another process; false without a lock when a transaction of
// this process holds the file (it keeps other writers out). Locks the file
// system does not offer count as taken.
bool WaitForRead(int handle, const std::string& path) {
  const uint64_t deadline = sys::TickMs() + kBusyMilliseconds;
  try {
    while (!TryRead(handle)) {
      if (OwnTransactionOn(path)) return false;
      if (sys::TickMs() >= deadline)
        rt::Raise(3218, u"ReadSession", u"The database is being written by another process; try again.");
      sys::SleepMs(kPollMilliseconds);
    }
  } catch (const sys::SysError&) {
  }
  return true;
}

// This process has a transaction open on the file: its page-0 lock keeps
// other writers out, and a read lock of its own would wait for itself.
bool OwnTransactionOn(const std::string& path) {
  bool own = false;
  ForEachOpenEngine([&](FileEngine& e) {
    if (own || !e.journal.slot.Active) return;
    const std::string held = PathUtf8(e.journal.slot.DbPath);
    own = held == path || sys::SameFile(held, path);
  });
  return own;
}

}  // namespace

ReadSession::ReadSession(const std::u16string& path) : path_(PathUtf8(path)) { LockByPath(); }

void ReadSession::LockByPath() {
  if (path_.empty()) return;
  if (HeldRead* h = Find(path_)) {
    ++h->depth;
    return;
  }
  if (OwnTransactionOn(path_)) {
    path_.clear();
    return;
  }
  const int handle = OpenLockHandle(path_, false);
  if (handle == 0) return;  // the file's own open reports what is wrong with it
  try {
    WaitForRead(handle, path_);
  } catch (...) {
    Close(handle);
    throw;
  }
  HeldReads().push_back({path_, handle, 1});
}

ReadSession::ReadSession(FileEngine* file, const std::u16string& path)
    : lock_(file ? file->readLock : nullptr) {
  if (!lock_) {
    path_ = PathUtf8(path);
    LockByPath();
    return;
  }
  ReadLock& lock = *lock_;
  if (lock.depth > 0) {
    ++lock.depth;
    return;
  }
  // The file's own transaction keeps other writers out: nothing to take.
  if (!lock.path.empty() && !IsTransactionActive(*file)) {
    if (lock.handle == 0) lock.handle = OpenLockHandle(lock.path, false);
    if (lock.handle != 0) {
      lock.locked = WaitForRead(lock.handle, lock.path);
      if (lock.locked) LockedEngines().push_back(&lock);
    }
  }
  lock.depth = 1;
  outermost_ = true;
}

ReadSession::~ReadSession() {
  if (lock_) {
    if (--lock_->depth > 0 || !lock_->locked) return;
    lock_->locked = false;
    Forget(lock_.get());
    try {
      sys::Unlock(lock_->handle, kReadByte, 1);
    } catch (const sys::SysError&) {
      Close(lock_->handle);
      lock_->handle = 0;
    }
    return;
  }
  if (path_.empty()) return;
  std::vector<HeldRead>& held = HeldReads();
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].path != path_) continue;
    if (--held[i].depth > 0) return;
    Close(held[i].handle);
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

ReadLock::~ReadLock() {
  if (locked) Forget(this);
  Close(handle);
}

int32_t LockOutReaders(const std::u16string& path) {
  const std::string p = PathUtf8(path);
  for (HeldRead& h : HeldReads()) {
    if (h.handle > 0 && (h.path == p || sys::SameFile(h.path, p))) {
      Close(h.handle);
      h.handle = 0;
    }
  }
  std::vector<ReadLock*>& engines = LockedEngines();
  for (size_t i = 0; i < engines.size();) {
    ReadLock* l = engines[i];
    if (l->path == p || sys::SameFile(l->path, p)) {
      try {
        sys::Unlock(l->handle, kReadByte, 1);
      } catch (const sys::SysError&) {
        Close(l->handle);
        l->handle = 0;
      }
      l->locked = false;
      engines[i] = engines.back();
      engines.pop_back();
    } else {
      ++i;
    }
  }
  const int handle = OpenLockHandle(p, true);
  if (handle == 0) return 0;
  const uint64_t deadline = sys::TickMs() + kBusyMilliseconds;
  try {
    bool pending = false;
    for (;;) {
      pending = pending || sys::TryLock(handle, kPendingByte, 1, sys::LockKind::Exclusive);
      if (pending && sys::TryLock(handle, kReadByte, 1, sys::LockKind::Exclusive)) {
        sys::Unlock(handle, kPendingByte, 1);
        return handle;
      }
      if (sys::TickMs() >= deadline) break;
      sys::SleepMs(kPollMilliseconds);
    }
  } catch (const sys::SysError&) {
    return handle;  // locks the file system does not offer: nothing to wait for
  }
  Close(handle);
  return 0;
}

void LetReadersIn(int32_t handle) { Close(handle); }

}  // namespace storage
