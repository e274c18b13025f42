// The self-healing diagnostic: the engine's verify-and-repair run on a
// database file given by path, or on the open database.
//
// The engine refuses every repair in place with its error (repairs are made
// on a verified copy only), and that error reaches the caller unchanged: the
// diagnostic never writes the file and never reports a refusal as a count.
#pragma once

#include <cstdint>
#include <string>

namespace classic {

struct ShellState;

// Clears errorText. A path that is not blank after trimming is verified
// through the shell's engine (started first when it is not running); a blank
// path means the open database, or 0 with "No database open." when none is
// open. Returns the number of issues the engine reports repaired; the
// engine's errors are raised.
int32_t RunSelfHealingDiagnostic(ShellState& s, const std::u16string& databasePath, std::u16string& errorText);

}  // namespace classic
