// Environment variables and the known folders mapped onto Linux locations.
// An environment variable that is set to an empty text counts as unset for
// the folder mapping.
#pragma once

#include <optional>
#include <string>

namespace sys {

// The variable's value (possibly empty), or nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);
// The same, the letters A to Z of the name compared without regard to case
// (names as Windows treats them): the variable of exactly that name first,
// else the first in the environment whose name differs only in case.
std::optional<std::string> GetEnvIgnoringCase(const std::string& name);

// LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share.
std::string LocalAppDataFolder();
// APPDATA when set, else $XDG_CONFIG_HOME, else ~/.config.
std::string AppDataFolder();
// TEMP when set, else $TMPDIR, else /tmp.
std::string TempFolder();

}  // namespace sys
