// Turning failures of any layer into the system's error, for the core's
// traps and for helpers that must raise rt::Error.
#pragma once

#include <exception>
#include <string_view>

#include "automation/error.h"

namespace app {

// rt::Error as it is; sys::SysError by its errno (53 file not found, 70
// permission denied, 61 disk full, 75 any other path or file failure);
// std::bad_alloc 7; any other exception 51 "Internal error: " and its text.
rt::Error ErrorFromException(std::exception_ptr e);

// Writes the exception being handled (call it inside a catch block) to the
// crash log: level and source as given, the message "<what>: #<number>
// <description>" of its rt::Error as ErrorFromException makes it.
void LogCurrentError(std::u16string_view level, std::u16string_view source, std::u16string_view what);

// Raises the rt::Error of a failed file operation (numbers as above).
[[noreturn]] void RaiseFromErrno(int err, std::u16string_view source, std::u16string_view path);

}  // namespace app
