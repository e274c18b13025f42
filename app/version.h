// The studio's one version label (the project version of the build): the
// core announces it in core.hello, api.getVersion and diag.getReport, the
// window shows it in its caption, and --help prints it.
#pragma once

#include <string_view>

#ifndef QD_VERSION
#error "QD_VERSION is set by the build (app/CMakeLists.txt)"
#endif

namespace app {

inline constexpr std::u16string_view kStudioVersion = u"" QD_VERSION;

}  // namespace app
