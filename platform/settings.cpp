// Per-user settings in one file, <config folder>/QuorindaleStudio/settings.ini:
//
//   [<application>\<section>]
//   <key>=<value>
//
// Names are compared without regard to case and keep the spelling they were
// first saved with. Every read takes the file afresh, so processes see each
// other's settings. A change reads, edits and rewrites the whole file under
// an exclusive lock on settings.ini.lock, through a temporary file renamed
// over the old one: a crash leaves the old file or the new one, and two
// processes saving at once both keep their setting. The file is private to
// the user (mode 0600), as a per-user store should be.
//
// Escapes keep every text intact: in names "%", "[", "]", "=", "\" and
// control characters, in values "%" and control characters, are written as
// "%" and two hexadecimal digits.

#include <string>
#include <vector>

#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "platform/win_pal_object.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/lock_file.h"

namespace platform {

namespace {

constexpr uint32_t kLockWaitMs = 2000;  // longest wait for another process's change

struct Setting {
  std::u16string key, value;
};
struct Section {
  std::u16string app, name;
  std::vector<Setting> settings;
};
using SettingsData = std::vector<Section>;

std::string SettingsFolder() { return sys::JoinPath(sys::AppDataFolder(), "QuorindaleStudio"); }
std::string SettingsPath() { return sys::JoinPath(SettingsFolder(), "settings.ini"); }

bool SameName(std::u16string_view a, std::u16string_view b) { return rt::UpperEquals(a, b); }

std::u16string Escape(std::u16string_view text, bool name) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (char16_t c : text) {
    const bool special = c == u'%' || c < 0x20 || c == 0x7F ||
                         (name && (c == u'[' || c == u']' || c == u'=' || c == u'\\'));
    if (special) {
      out += u'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

std::u16string Unescape(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char16_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

SettingsData Parse(std::u16string_view text) {
  SettingsData data;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      std::u16string_view inner = line.substr(1, line.size() - 2);
      const size_t split = inner.find(u'\\');
      if (split == std::u16string_view::npos) continue;
      data.push_back({Unescape(inner.substr(0, split)), Unescape(inner.substr(split + 1)), {}});
    } else if (const size_t eq = line.find(u'='); eq != std::u16string_view::npos && !data.empty()) {
      data.back().settings.push_back({Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1))});
    }
  }
  return data;
}

std::string Serialize(const SettingsData& data) {
  std::u16string text;
  for (const Section& s : data) {
    text += u"[" + Escape(s.app, true) + u"\\" + Escape(s.name, true) + u"]\n";
    for (const Setting& kv : s.settings) text += Escape(kv.key, true) + u"=" + Escape(kv.value, false) + u"\n";
  }
  return rt::Utf16ToUtf8(text);
}

// The stored settings; empty when the file does not exist yet. Throws
// sys::SysError when it exists but cannot be read.
SettingsData Load() {
  const std::string path = SettingsPath();
  if (!sys::FileExists(path)) return {};
  return Parse(rt::Utf8ToUtf16(sys::ReadFileBytes(path)));
}

Section* FindSection(SettingsData& data, std::u16string_view app, std::u16string_view section) {
  for (Section& s : data)
    if (SameName(s.app, app) && SameName(s.name, section)) return &s;
  return nullptr;
}

// Holds the exclusive lock on settings.ini.lock for one change. Throws
// sys::SysError when the lock file cannot be opened, and ETIMEDOUT when
// another process keeps the lock for longer than kLockWaitMs.
class ChangeLock {
 public:
  ChangeLock() : guard_(LockPath(), kLockWaitMs, "SaveSetting") {}

 private:
  static std::string LockPath() {
    sys::CreateFolders(SettingsFolder());
    return sys::JoinPath(SettingsFolder(), "settings.ini.lock");
  }
  sys::LockFileGuard guard_;
};

// Reads, edits and rewrites the settings under the change lock. edit returns
// False when there is nothing to change (the file is then left alone). False
// also when any step fails.
template <class Edit>
bool Change(Edit&& edit) {
  try {
    ChangeLock lock;
    SettingsData data = Load();
    if (!edit(data)) return false;
    sys::WriteFileAtomic(SettingsPath(), Serialize(data), 0600);
    return true;
  } catch (const sys::SysError&) {
    return false;
  }
}

}  // namespace

std::u16string WinPal::GetSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                                  std::u16string_view defaultValue) {
  std::u16string value(defaultValue);
  if (app.empty() || section.empty() || key.empty()) return value;
  rt::IgnoreErrors<sys::SysError>(u"a settings file that cannot be read answers the default, as a missing setting does",
                                  [&] {
                                    SettingsData data = Load();
                                    if (Section* s = FindSection(data, app, section))
                                      for (const Setting& kv : s->settings)
                                        if (SameName(kv.key, key)) {
                                          value = kv.value;
                                          return;
                                        }
                                  });
  return value;
}

bool WinPal::SaveSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                         std::u16string_view value) {
  if (app.empty() || section.empty() || key.empty()) return false;
  return Change([&](SettingsData& data) {
    Section* s = FindSection(data, app, section);
    if (!s) s = &data.emplace_back(Section{std::u16string(app), std::u16string(section), {}});
    for (Setting& kv : s->settings) {
      if (SameName(kv.key, key)) {
        kv.value = value;
        return true;
      }
    }
    s->settings.push_back({std::u16string(key), std::u16string(value)});
    return true;
  });
}

bool WinPal::DeleteSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key) {
  if (app.empty() || section.empty()) return false;
  return Change([&](SettingsData& data) {
    Section* s = FindSection(data, app, section);
    if (!s) return false;
    if (key.empty()) {
      data.erase(data.begin() + (s - data.data()));
      return true;
    }
    for (auto it = s->settings.begin(); it != s->settings.end(); ++it) {
      if (SameName(it->key, key)) {
        s->settings.erase(it);
        return true;
      }
    }
    return false;
  });
}

}  // namespace platform
