// What the shell's design paths share: the open database's visible table
// and query names and the refusal of a design write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace classic {

struct ShellState;

// The refusal of a design write while design is refused ("" when allowed):
// lockedText under the design lock, else the role's refusal.
std::u16string DesignRefusal(const ShellState& s, std::u16string_view lockedText);

// The visible table and query names of the open database (system, temporary
// and the program's own tables left out).
std::vector<std::u16string> ListTableNames(const ShellState& s);
std::vector<std::u16string> ListQueryNames(const ShellState& s);

}  // namespace classic
