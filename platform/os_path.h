// Path text of the system (UTF-16) to the UTF-8 form the operating system
// takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "automation/text.h"

namespace platform {

// The UTF-8 path, or nullopt when the text holds a NUL character: such a path
// would reach the system cut short, naming another file than the one asked
// for, so it names none.
inline std::optional<std::string> OsPath(std::u16string_view path) {
  if (path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  return rt::Utf16ToUtf8(path);
}

}  // namespace platform
