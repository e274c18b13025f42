// The application configuration: one JSON object per database, stored as
// the store object of type "Config" named "app_config" and handed on as
// stored (never parsed, merged or rewritten here); readers take the keys
// they need and fall back to their own defaults.
#pragma once

#include <string>
#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr std::u16string_view kDefaultAppConfig =
    u"{\"startupForm\":\"\",\"runtimeMode\":false,\"appTitle\":\"\",\"hideNavPane\":false,\"lockDesign\":false,"
    u"\"autoBackupOnDdl\":true,\"singleWindowMode\":true}";

std::u16string DefaultAppConfig();

// The configuration in force for the open database: a protected runtime's
// opened one, else the stored one trimmed, else the defaults. Never empty.
std::u16string LoadAppConfig(app::CoreState& core);

}  // namespace core
