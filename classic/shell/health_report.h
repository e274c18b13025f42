// The Diagnostics command's report on the open database: its file, size,
// engine version, object counts and the integrity line, which is the result
// of the engine's read-only verification of the open database ("Normal /
// Healthy" only when it found nothing; otherwise the number of errors and
// each error line of the verification, or the error that stopped it).
#pragma once

#include <string>
#include <vector>

namespace classic {

struct ShellState;

// The report's lines (none holds a line break); empty with errorText "No
// database open." when no database is open.
std::vector<std::u16string> BuildHealthReport(ShellState& shell, std::u16string& errorText);

}  // namespace classic
