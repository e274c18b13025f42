/*
 * Reads the process environment and derives per-user folders from it. The folder functions try a
 * Windows-style variable, then an XDG or Unix one, then a fixed default, and take the first that
 * is not empty. Nothing is cached, so a call sees the environment as it stands at that moment.
 */
#include "sys/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "sys/fs.h"

namespace sys {

namespace {

// Value of a variable that is set and not empty.
std::optional<std::string> NonEmpty(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// HOME comes before the password database, so changing HOME moves the folders. With neither, the
// result is the root, not an empty text.
std::string HomeFolder() {
  if (auto h = NonEmpty("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> GetEnvIgnoringCase(const std::string& name) {
  if (auto exact = GetEnv(name)) return exact;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    // Equal lengths are required, which also keeps name[i] within range in the loop below.
    if (eq == std::string_view::npos || eq != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < eq && same; ++i) same = lower(entry[i]) == lower(name[i]);
    if (same) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

std::string LocalAppDataFolder() {
  if (auto v = NonEmpty("LOCALAPPDATA")) return *v;
  if (auto v = NonEmpty("XDG_DATA_HOME")) return *v;
  return JoinPath(HomeFolder(), ".local/share");
}

std::string AppDataFolder() {
  if (auto v = NonEmpty("APPDATA")) return *v;
  if (auto v = NonEmpty("XDG_CONFIG_HOME")) return *v;
  return JoinPath(HomeFolder(), ".config");
}

std::string TempFolder() {
  if (auto v = NonEmpty("TEMP")) return *v;
  if (auto v = NonEmpty("TMPDIR")) return *v;
  return "/tmp";
}

}  // namespace sys
