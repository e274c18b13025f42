// The error source of the errors the interpreter raises itself.
#pragma once

#include <string_view>

namespace vba {

inline constexpr std::u16string_view kInterpreterSource = u"VbaInterpreter";

}  // namespace vba
