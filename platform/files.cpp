// Files and folders: existence tests, copying, deleting, folder trees, the
// temporary, application-data and cache folders, and whole text files.

#include "automation/text.h"
#include "platform/os_path.h"
#include "platform/win_pal_object.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace platform {

namespace {

// Runs one file operation; True when it raised nothing.
template <class F>
bool Succeeds(F&& f) {
  // Only system errors become False; any other exception passes on to the caller.
  try {
    f();
    return true;
  } catch (const sys::SysError&) {
    return false;
  }
}

// The variable's value when it is set and not empty.
std::optional<std::string> EnvValue(const char* name) {
  std::optional<std::string> v = sys::GetEnv(name);
  if (v && v->empty()) v.reset();
  return v;
}

// Chooses the encoding by the leading bytes: a UTF-8 mark is skipped, a little-endian UTF-16 mark
// selects UTF-16, and anything else is read as UTF-8.
std::u16string DecodeText(std::string_view bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t start = 0;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) start = 3;
  if (start == 0 && n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    // The mask rounds down to whole 16-bit units: of 5 bytes, 4 are decoded.
    std::u16string text = rt::Utf16LeDecode({b, n & ~size_t{1}});
    // The first unit is the mark itself. It is present even in a file of two bytes, so the cut
    // stays in range.
    return text.substr(1);
  }
  if (n == start) return {};
  std::u16string text = rt::Utf8ToUtf16(bytes.substr(start));
  if (!text.empty()) return text;
  return rt::FromAnsi({b, n});
}

}  // namespace

bool WinPal::FileExists(std::u16string_view path) {
  std::optional<std::string> p = OsPath(path);
  return p && sys::FileExists(*p);
}

bool WinPal::FolderExists(std::u16string_view path) {
  std::optional<std::string> p = OsPath(path);
  return p && sys::FolderExists(*p);
}

bool WinPal::CopyFile(std::u16string_view source, std::u16string_view target, bool overwrite) {
  std::optional<std::string> from = OsPath(source), to = OsPath(target);
  if (!from || !to || from->empty() || to->empty()) return false;
  // The flag is turned round, because the system layer takes "fail if the target exists".
  return Succeeds([&] { sys::CopyFile(*from, *to, !overwrite); });
}

bool WinPal::DeleteFile(std::u16string_view path) {
  std::optional<std::string> p = OsPath(path);
  if (!p || p->empty()) return false;
  return Succeeds([&] { sys::DeleteFile(*p); });
}

// Creates missing parents first by calling itself. With only /t present, /t/x/y first makes /t/x
// and then y. Blanks around the path are trimmed, and a folder that already exists counts as
// success.
bool WinPal::CreateFolderTree(std::u16string_view path) {
  const std::u16string p = rt::Trim(path);
  if (p.empty()) return false;
  if (FolderExists(p)) return true;
  const std::u16string parent = GetFolderPart(p);
  // A root can be its own parent, and the comparison keeps that from recursing forever. The result
  // of the inner call is not needed: without the parent, the creation below fails and reports it.
  if (!parent.empty() && !rt::UpperEquals(parent, p) && !FolderExists(parent)) CreateFolderTree(parent);
  std::optional<std::string> os = OsPath(p);
  return os && Succeeds([&] { sys::CreateFolder(*os); });
}

std::u16string WinPal::GetTempFolder() {
  std::u16string t = rt::Utf8ToUtf16(sys::TempFolder());
  if (t.empty() || t.back() != u'/') t += u'/';
  return t;
}

std::u16string WinPal::NewTempFilePath(std::u16string_view prefix) {
  // At most three characters of the prefix are used, and separators become "_" so that the name
  // stays inside the folder.
  std::u16string head(prefix.substr(0, 3));
  for (char16_t& c : head)
    if (c == u'/' || c == u'\\' || c == u'\0') c = u'_';
  std::optional<std::string> folder = OsPath(GetTempFolder());
  std::string made;
  if (!folder || !Succeeds([&] { made = sys::TempFileName(*folder, rt::Utf16ToUtf8(head)); })) return {};
  return rt::Utf8ToUtf16(made);
}

std::u16string WinPal::GetLocalAppDataFolder() {
  // Where LOCALAPPDATA is unset, APPDATA comes before the desktop's data folder.
  if (!EnvValue("LOCALAPPDATA"))
    if (std::optional<std::string> appData = EnvValue("APPDATA")) return rt::Utf8ToUtf16(*appData);
  return rt::Utf8ToUtf16(sys::LocalAppDataFolder());
}

std::u16string WinPal::GetCacheFolder() {
  const std::u16string c = CombinePath(GetLocalAppDataFolder(), u"QuorindaleStudio/Cache");
  // The path is returned whether or not the folder could be made.
  if (!FolderExists(c)) CreateFolderTree(c);
  return c;
}

std::u16string WinPal::ReadTextFile(std::u16string_view path) {
  if (!FileExists(path)) return {};
  std::string bytes;
  // OsPath surely has a value here, because FileExists is False without one. A missing, unreadable
  // or empty file all give empty text.
  if (!Succeeds([&] { bytes = sys::ReadFileBytes(*OsPath(path)); })) return {};
  return DecodeText(bytes);
}

bool WinPal::WriteTextFileUtf8(std::u16string_view path, std::u16string_view text) {
  std::optional<std::string> p = OsPath(path);
  if (!p || p->empty()) return false;
  return Succeeds([&] { sys::WriteFileAtomic(*p, rt::Utf16ToUtf8(text)); });
}

}  // namespace platform
