/*
 * Takes and frees byte-range locks over whole pages, opening the database file anew for each lock.
 * The file number stands for the lock: LockFilePages leaves it open on success, and
 * UnlockFilePages must get it back with the same page range, since nothing here remembers what was
 * locked.
 */
#include "engine/storage/page_locks.h"

#include "automation/error.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/page_format.h"
#include "sys/file.h"

namespace storage {

namespace {

struct Range {
  uint64_t offset, length;
};

Range PageRange(int32_t firstPage, int32_t pageCount) {
  // Widened to 64 bits before multiplying, so the check sees the true offset: page 524287 starts
  // at 2147479552 and passes, page 524288 at 2147483648 and raises.
  const int64_t offset = static_cast<int64_t>(firstPage) * page::kPageSize;
  const int64_t length = static_cast<int64_t>(pageCount) * page::kPageSize;
  // The range is passed on as signed 32-bit halves.
  if (offset > 0x7FFFFFFF || length > 0x7FFFFFFF || offset < -0x80000000LL || length < -0x80000000LL)
    rt::Raise(6, u"LockFilePages");
  return {static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
}

}  // namespace

int32_t LockFilePages(const std::u16string& path, int32_t firstPage, int32_t pageCount, bool exclusive) {
  const Range r = PageRange(firstPage, pageCount);
  // Tested after PageRange, so a range too large raises instead of returning 0.
  if (firstPage < 0 || pageCount <= 0) return 0;
  int no = 0;
  try {
    no = sys::FreeFile();
    sys::OpenFile(no, PathUtf8(path), sys::OpenMode::ReadWrite);
    if (sys::TryLock(no, r.offset, r.length, exclusive ? sys::LockKind::Exclusive : sys::LockKind::Shared))
      return no;
  } catch (const sys::SysError&) {
  }
  if (no > 0 && sys::IsOpen(no)) {
    try {
      sys::CloseFile(no);
    } catch (const sys::SysError&) {
    }
  }
  return 0;
}

bool UnlockFilePages(int32_t handle, int32_t firstPage, int32_t pageCount) {
  if (handle == 0 || handle == -1) return false;
  bool ok = false;
  try {
    const Range r = PageRange(firstPage, pageCount);
    if (sys::IsOpen(handle) && pageCount > 0) {
      sys::Unlock(handle, r.offset, r.length);
      ok = true;
    }
  } catch (const sys::SysError&) {
  } catch (const rt::Error&) {
  }
  // Runs even when the range was bad or the unlock failed, so a False result can still mean the
  // handle is gone.
  try {
    if (sys::IsOpen(handle)) sys::CloseFile(handle);
  } catch (const sys::SysError&) {
  }
  return ok;
}

}  // namespace storage
