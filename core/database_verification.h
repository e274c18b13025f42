// Examining a database file for structural errors without changing it,
// through an engine and a database of the call's own: the core's open
// database is never disturbed, also when the file is the one it has open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sys {
class StopSignal;
}  // namespace sys

namespace core {

// Opens the file read-only and not exclusive with a new engine, runs
// Database.VerifyOnly and closes it again: the number of errors, the report
// in report. Raises what the open or the check raises (the file is closed
// again first); stops with error 18 where stop comes up (none: never).
int32_t VerifyDatabaseFile(std::u16string_view path, std::u16string& report,
                           std::shared_ptr<const sys::StopSignal> stop = nullptr);

}  // namespace core
