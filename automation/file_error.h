// The runtime error for a failed file operation, from the platform's error
// number: 53 "File not found", 70 "Permission denied", 61 "Disk full", ...,
// 75 "Path/File access error" for anything else. Every layer that turns a
// sys::SysError or an errno into the system's error type uses this table.
#pragma once

#include <string>
#include <string_view>

#include "automation/error.h"

namespace rt {

// subject (a path, say) is appended to the text after ": " when not empty.
Error FileErrorFromErrno(int errnoValue, std::u16string source, std::u16string_view subject = {});

}  // namespace rt
