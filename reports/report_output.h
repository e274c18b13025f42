// Helpers every report and export writer shares: writing a file that
// replaces an earlier one, and the time stamp of report headers.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sys {
class ReplacingFile;
class SysError;
}  // namespace sys

namespace reports {

// The description of a failed file operation on path, as the runtime's file
// errors word it: "Permission denied: <path>", "Disk full: <path>", ...
std::u16string FileFailureText(const sys::SysError& e, const std::string& path);

// Runs write on a file that replaces path once write has returned and the
// bytes are durable (sys::ReplacingFile). Returns false when creating,
// writing, flushing or renaming failed, with failure set to the description
// of the failed file operation (FileFailureText); path is then as it was
// before and no temporary is left. A destination sys/destination.h refuses
// (the open database or a companion of it, a folder, device, pipe or
// socket) is refused before anything is written, with failure set to the
// refusal. Errors that write raises itself pass through.
bool WriteReplacingFile(const std::string& path, std::u16string& failure,
                        const std::function<void(sys::ReplacingFile&)>& write);

// The current local date and time as "YYYY-MM-DD HH:NN:SS".
std::u16string ReportTimeStamp();

// Fixes the clock of ReportTimeStamp at a date serial (tests that pin report
// bytes); nullopt returns to the real clock.
void SetReportClock(std::optional<double> serial);

}  // namespace reports
