// The database lock-file test and locks on ranges of 4096-byte pages.
//
// A page-range lock is held through a handle of its own (a file number that
// the page storage opened for it). The object remembers the handles it handed
// out, so that unlocking a stale or foreign handle can never close a file
// that another part of the process opened under the same number.

#include <limits>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/page_locks.h"
#include "platform/win_pal_object.h"

namespace platform {

namespace {

struct PageSpan {
  int32_t firstPage = 0;
  int32_t pageCount = 0;  // 0: no valid span (a negative offset)
};

// The pages that hold [offset, offset + length): from the page of offset to
// the page of its last byte, at least one page. Raises 6 when the page
// numbers do not fit 32 bits or the end leaves the 64-bit range.
PageSpan PagesOf(int64_t offset, int64_t length, std::u16string_view source) {
  if (offset < 0) return {};
  const int64_t span = length > 0 ? length : 1;
  if (span > std::numeric_limits<int64_t>::max() - offset) rt::Raise(6, source);
  const int64_t first = offset / kLockPageSize;
  const int64_t last = (offset + span - 1) / kLockPageSize;
  const int64_t count = last - first + 1;
  if (first > std::numeric_limits<int32_t>::max() || count > std::numeric_limits<int32_t>::max())
    rt::Raise(6, source);
  return {static_cast<int32_t>(first), static_cast<int32_t>(count)};
}

}  // namespace

bool WinPal::LockFileExists(std::u16string_view databasePath) {
  if (databasePath.empty()) return false;
  const std::u16string folder = GetFolderPart(databasePath);
  const std::u16string name = GetFileNamePart(databasePath);
  const std::u16string ext = rt::LowerCase(GetExtensionPart(databasePath));
  const std::u16string stem = name.substr(0, name.size() - ext.size());
  std::u16string lockName;
  if (ext == u".accdb" || ext == u".accde" || ext == u".accdr" || ext == u".accdt")
    lockName = stem + u".laccdb";
  else if (ext == u".mdb" || ext == u".mde")
    lockName = stem + u".ldb";
  else
    lockName = name + u".lock";
  return FileExists(CombinePath(folder, lockName));
}

intptr_t WinPal::LockFileRange(std::u16string_view path, int64_t offset, int64_t length, bool exclusive) {
  const PageSpan pages = PagesOf(offset, length, u"WinPal.LockFileRange");
  if (pages.pageCount == 0 || path.find(u'\0') != std::u16string_view::npos) return 0;
  const int32_t handle = storage::LockFilePages(std::u16string(path), pages.firstPage, pages.pageCount, exclusive);
  if (handle != 0) lockHandles_.insert(handle);
  return handle;
}

bool WinPal::UnlockFileRange(intptr_t handle, int64_t offset, int64_t length) {
  if (!lockHandles_.contains(handle)) return false;
  const PageSpan pages = PagesOf(offset, length, u"WinPal.UnlockFileRange");
  lockHandles_.erase(handle);
  // A span that names no pages unlocks nothing; the handle still closes,
  // which releases whatever it held.
  return storage::UnlockFilePages(static_cast<int32_t>(handle), pages.firstPage, pages.pageCount);
}

}  // namespace platform
