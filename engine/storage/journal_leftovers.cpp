/*
 * Finds a database's unpublished temporary journals by the shape of their names and deletes them
 * under the page-0 lock. The folder is listed first and the lock asked for only when a name
 * matches, so the usual call takes no lock.
 */
#include "engine/storage/journal_leftovers.h"

#include <string_view>

#include "engine/storage/file_errors.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/page_locks.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace storage {

namespace {

constexpr size_t kTempDigits = 12;
constexpr std::string_view kTempSuffix = ".tmp";

bool IsLeftoverOf(const std::string& name, const std::string& prefix) {
  // The exact length is tested first, which keeps the compares and name[i] below in range: for
  // db.accdb it is 17 + 12 + 4 = 33 characters.
  if (name.size() != prefix.size() + kTempDigits + kTempSuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - kTempSuffix.size(), kTempSuffix.size(), kTempSuffix) != 0) {
    return false;
  }
  for (size_t i = prefix.size(); i < prefix.size() + kTempDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

int RemoveJournalLeftovers(const std::u16string& databasePath) {
  const std::string path = PathUtf8(databasePath);
  const std::string prefix = sys::FileNameOf(path) + journal::kSuffix + ".";
  const std::string folder = sys::FolderOf(path);
  std::vector<std::string> names;
  try {
    names = sys::ListFolder(folder.empty() ? std::string(".") : folder);
  } catch (const sys::SysError&) {
    // A folder that cannot be listed counts as having no leftovers, so the caller sees no error.
    return 0;
  }
  std::vector<std::string> leftovers;
  for (const std::string& n : names) {
    if (IsLeftoverOf(n, prefix)) leftovers.push_back(sys::JoinPath(folder, n));
  }
  if (leftovers.empty()) return 0;
  // A writer that holds the page-0 lock may be making its journal right now.
  const int32_t lock = LockFilePages(databasePath, 0, 1, true);
  if (lock == 0) return 0;
  int removed = 0;
  for (const std::string& f : leftovers) {
    // Caught per file, so one failure neither stops the others nor skips the unlock below.
    try {
      sys::DeleteFile(f);
      ++removed;
    } catch (const sys::SysError&) {
    }
  }
  UnlockFilePages(lock, 0, 1);
  return removed;
}

}  // namespace storage
