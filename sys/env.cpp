#include "sys/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "sys/fs.h"

namespace sys {

namespace {

// Value of a variable that is set and not empty.
std::optional<std::string> NonEmpty(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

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
