// The two secrets of database security, read from the installation's
// settings instead of the program text:
//   - the password pepper, mixed into every password hash. It keeps one
//     default, so that databases move between installations; a pepper set
//     here must be the same on every installation that shares databases.
//   - the protected-runtime key, which seals the objects of exported
//     protected runtimes. When none is configured, the first use makes one
//     from random bytes and stores it, once per installation.
//
// Each is taken from its environment variable when that is set and not
// empty, else from the settings file "security.conf" in the folder
// "QuorindaleStudio" of the user's configuration folder (APPDATA, else
// $XDG_CONFIG_HOME, else ~/.config). The file holds "name=value" lines
// ("passwordPepper", "runtimeKey") and is never logged or shown. A key the
// program makes itself is stored beside it in "runtime.key", created with
// mode 0600.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

inline constexpr const char* kPepperVariable = "QUORINDALE_PASSWORD_PEPPER";
inline constexpr const char* kRuntimeKeyVariable = "QUORINDALE_RUNTIME_KEY";

// Full path of the settings file.
std::string SecuritySettingsPath();
// Full path of a file of that name beside it (the folder may not exist yet).
std::string SecurityFilePath(std::string_view fileName);

std::u16string PasswordPepper();

// The configured key, else the stored one, else a new key of the form
// "QD-RT-" and a GUID in upper case, stored in the settings file (two
// processes that make one at the same moment agree on the first stored).
// Raises when no key is configured and none can be stored.
std::u16string ProtectedRuntimeKey();

// A whole-number setting of the core, from its environment variable, else
// the "name=value" line of the settings file, else defaultValue; a value
// that is no whole number is the default, one outside [minimum, maximum] is
// brought to the nearer end.
int64_t CoreSettingNumber(const char* environmentVariable, std::u16string_view name, int64_t defaultValue,
                          int64_t minimum, int64_t maximum);

}  // namespace core
