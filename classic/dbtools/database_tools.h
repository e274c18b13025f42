// The Database Tools' three read-only text reports on the classic window's
// open database: the documenter (tables with their columns, saved queries,
// relationships), the dependencies and impact of one object, and the table
// and performance analyzer. Each returns its lines, also on failure (then
// empty), and clears errorText on entry; a non-empty errorText ("No database
// open.", "Table not found: " + name, or what the relationship listing
// reports) means the lines are to be ignored. Window-free: the command that
// shows them is ShowDatabaseToolsMenu (dbtools_binding.h).
#pragma once

#include <string>
#include <vector>

namespace classic {

struct ShellState;

std::vector<std::u16string> BuildDatabaseDocumenterReport(ShellState& shell, std::u16string& errorText);

// Dependencies come from what the objects really reference (relationships,
// query SQL read token by token, form and report sources and controls,
// lookup row sources), so "Order" never matches "Orders".
std::vector<std::u16string> BuildObjectDependencyReport(ShellState& shell, const std::u16string& objectName,
                                                        std::u16string& errorText);

std::vector<std::u16string> BuildTableAnalyzerReport(ShellState& shell, const std::u16string& tableName,
                                                     std::u16string& errorText);

}  // namespace classic
