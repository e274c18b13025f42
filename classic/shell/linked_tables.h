// The open database's links to tables of other database files: listing,
// linking one more, and reading each link's definition again from its back
// end so that a changed or missing source shows.
#pragma once

#include <string>
#include <vector>

namespace classic {

struct ShellState;

// "Name|Connect|SourceTableName" of every linked table, in TableDefs order;
// empty when no database is open.
std::vector<std::u16string> ListLinkedTables(ShellState& shell);

// Reads every link's definition again from its back end; one "[Name]:
// reason" line for each link whose back end or source table cannot be read.
std::vector<std::u16string> RefreshLinkedTables(ShellState& shell);

// Links sourceTable of the database at externalPath as localName (an
// existing link of that name is replaced; a local table of that name is
// never dropped: refused). Errors: "No database open.", "Failed to link
// table: " + reason (also for a missing file or source table).
bool LinkExternalTable(ShellState& shell, const std::u16string& localName, const std::u16string& externalPath,
                       const std::u16string& sourceTable, std::u16string& errorText);

}  // namespace classic
