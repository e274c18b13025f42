/*
 * Looks up the password pepper, the protected-runtime key and whole-number settings in a fixed
 * order: environment variable, settings file, then a fallback. No value is kept in memory between
 * calls, so each lookup reads its sources again and a changed file takes effect at the next call.
 * The runtime key has one more stage: its own key file, read before a new key is made and read
 * back afterwards.
 */
#include "core/security_settings.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "app/crash_log.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "sys/crypto.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

namespace {

// The pepper of every installation that has not configured its own.
constexpr std::u16string_view kDefaultPepper = u"Qd7#k";
constexpr char kGeneratedKeyFile[] = "runtime.key";

std::string SettingsFolder() { return sys::JoinPath(sys::AppDataFolder(), "QuorindaleStudio"); }

std::optional<std::u16string> FromEnvironment(const char* name) {
  std::optional<std::string> v = sys::GetEnv(name);
  if (!v || v->empty()) return std::nullopt;
  return rt::Utf8ToUtf16(*v);
}

// The value of a "name=value" line of the settings file (blanks around both
// trimmed); nullopt when the file, the line or the value is missing.
std::optional<std::u16string> FromSettingsFile(std::u16string_view name) {
  std::u16string text;
  try {
    text = app::ReadTextFileUtf8(rt::Utf8ToUtf16(SecuritySettingsPath()));
  } catch (const rt::Error&) {
    return std::nullopt;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    const size_t eq = line.find(u'=');
    // Names are compared exactly, case included. A matching line with a blank value does not end
    // the search: of "runtimeKey=" followed by "runtimeKey=abc", the second line supplies the
    // value.
    if (eq != std::u16string_view::npos && rt::Trim(line.substr(0, eq)) == name) {
      std::u16string value = rt::Trim(line.substr(eq + 1));
      if (!value.empty()) return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::u16string> StoredGeneratedKey(const std::string& path) {
  std::u16string key;
  rt::IgnoreErrors(u"a key file that cannot be read counts as none: a new key is made or its read-back refused",
                   [&] { key = app::ReadTextFileUtf8(rt::Utf8ToUtf16(path)); });
  while (!key.empty() && (key.back() == u'\n' || key.back() == u'\r')) key.pop_back();
  key = rt::Trim(key);
  if (!key.empty()) return key;
  return std::nullopt;
}

// Makes the installation's key: written to a private temporary file first and
// then put in place only when no key file exists yet, so that a key that is
// stored is never replaced by another process's.
std::u16string GenerateStoredKey() {
  const std::string folder = SettingsFolder();
  const std::string path = sys::JoinPath(folder, kGeneratedKeyFile);
  std::string guid = sys::GuidBraced(sys::NewGuid());  // "{XXXXXXXX-...}"
  const std::string key = "QD-RT-" + guid.substr(1, guid.size() - 2);
  try {
    sys::CreateFolders(folder);
    const std::string temp = sys::JoinPath(folder, ".runtime.key." + sys::GuidHex32(sys::NewGuid()) + ".tmp");
    try {
      sys::WriteWholeFile(temp, key + "\n", 0600, true);
      sys::RenameFile(temp, path, false);
    } catch (const sys::SysError& e) {
      rt::IgnoreAnyError(u"the private temporary file is clean-up; the store's own outcome decides",
                         [&temp] { sys::DeleteFile(temp); });
      // EEXIST means another process stored its key first, which is no failure: the read-back
      // below returns that key. Other errors go on to the outer handler and become error 75.
      if (e.Errno() != EEXIST) throw;
    }
  } catch (const sys::SysError& e) {
    rt::Raise(75, u"ProtectedRuntimeKey",
              u"The protected-runtime key could not be stored in " + rt::Utf8ToUtf16(folder) + u" (errno " +
                  rt::Utf8ToUtf16(std::to_string(e.Errno())) + u").");
  }
  // Returns what the file holds, not the local key, which may have lost to another process's. An
  // existing key file that is blank is not replaced and ends in the error below.
  if (std::optional<std::u16string> stored = StoredGeneratedKey(path)) return *stored;
  rt::Raise(75, u"ProtectedRuntimeKey", u"The protected-runtime key could not be read back.");
}

}  // namespace

std::string SecuritySettingsPath() { return SecurityFilePath("security.conf"); }

std::string SecurityFilePath(std::string_view fileName) {
  return sys::JoinPath(SettingsFolder(), std::string(fileName));
}

std::u16string PasswordPepper() {
  if (auto v = FromEnvironment(kPepperVariable)) return *v;
  if (auto v = FromSettingsFile(u"passwordPepper")) return *v;
  return std::u16string(kDefaultPepper);
}

// The stored key comes after both configured sources, so a key configured later takes precedence
// while the key file stays as it is.
std::u16string ProtectedRuntimeKey() {
  if (auto v = FromEnvironment(kRuntimeKeyVariable)) return *v;
  if (auto v = FromSettingsFile(u"runtimeKey")) return *v;
  if (auto v = StoredGeneratedKey(sys::JoinPath(SettingsFolder(), kGeneratedKeyFile))) return *v;
  return GenerateStoredKey();
}

int64_t CoreSettingNumber(const char* environmentVariable, std::u16string_view name, int64_t defaultValue,
                          int64_t minimum, int64_t maximum) {
  // A non-empty environment text settles the source: when it is no number the default is returned,
  // and the settings file is not consulted.
  std::optional<std::u16string> text = FromEnvironment(environmentVariable);
  if (!text) text = FromSettingsFile(name);
  if (!text) return defaultValue;
  const std::optional<double> number = rt::TryParseNumberText(*text);
  if (!number || *number != *number) return defaultValue;
  // The range is checked before the conversion because converting a double that does not fit
  // int64_t is undefined. It also precedes the whole-number test: for a range of 0 to 10, "50" and
  // "10.5" both give 10, while "2.5" gives the default.
  if (*number >= static_cast<double>(maximum)) return maximum;
  if (*number <= static_cast<double>(minimum)) return minimum;
  if (*number != static_cast<double>(static_cast<int64_t>(*number))) return defaultValue;
  return std::clamp(static_cast<int64_t>(*number), minimum, maximum);
}

}  // namespace core
