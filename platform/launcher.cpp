// Opening a document, folder or address with the desktop's opener, xdg-open,
// started detached so that the caller never waits for the program it opens.
// The outcome maps onto the codes callers test: above 32 started, 2 file not
// found, 3 path not found, 5 access denied, 8 out of memory, 31 no opener.
// The opener is started directly (no shell reads the target), and a target
// that begins with "-" is passed as "./-..." so it can never read as an
// option of the opener.

#include <cerrno>

#include "automation/text.h"
#include "platform/os_path.h"
#include "platform/win_pal_object.h"
#include "sys/error.h"
#include "sys/process.h"

namespace platform {

namespace {

constexpr int32_t kStarted = 42;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kPathNotFound = 3;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kOutOfMemory = 8;
constexpr int32_t kNoAssociation = 31;

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "scheme:..." with a scheme of two or more characters (one letter and a
// colon is a drive, not an address).
bool IsAddress(std::u16string_view target) {
  const size_t colon = target.find(u':');
  if (colon == std::u16string_view::npos || colon < 2 || !IsAsciiLetter(target[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char16_t c = target[i];
    if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return true;
}

int32_t CodeOfSpawnError(const sys::SysError& e, const std::string& workingFolder) {
  if (!workingFolder.empty() && e.Path() == workingFolder) return kPathNotFound;
  switch (e.Errno()) {
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kOutOfMemory;
    default:
      return kNoAssociation;
  }
}

}  // namespace

bool WinPal::OpenWithShell(std::u16string_view target) { return OpenWithShellEx(target, {}, {}) > 32; }

int32_t WinPal::OpenWithShellEx(std::u16string_view target, std::u16string_view, std::u16string_view workingFolder) {
  if (target.empty()) return 0;
  std::optional<std::string> folder = OsPath(workingFolder);
  if (!folder || (!folder->empty() && !FolderExists(workingFolder))) return kPathNotFound;
  std::optional<std::string> arg = OsPath(target);
  if (!arg) return kFileNotFound;
  if (!IsAddress(target)) {
    // A relative target is found in the working folder, where the opener runs.
    const bool relative = target.front() != u'/' && !workingFolder.empty();
    const std::u16string path = relative ? CombinePath(workingFolder, target) : std::u16string(target);
    if (!FileExists(path) && !FolderExists(path)) {
      const std::u16string parent = GetFolderPart(path);
      return parent.empty() || FolderExists(parent) ? kFileNotFound : kPathNotFound;
    }
    if (arg->front() == '-') *arg = "./" + *arg;
  }
  try {
    sys::SpawnDetached("xdg-open", {*arg}, *folder);
    return kStarted;
  } catch (const sys::SysError& e) {
    return CodeOfSpawnError(e, *folder);
  }
}

}  // namespace platform
