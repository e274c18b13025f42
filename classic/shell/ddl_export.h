// A table or saved query written to a delimited text or JSON file; the
// schema statements under the design lock are in shell_core/ddl_statement.h.
#pragma once

#include <string>
#include <string_view>

#include "shell_core/ddl_statement.h"

namespace classic {

struct ShellState;

// Every row of "SELECT * FROM [name]" as UTF-8 text with CR LF line ends.
// CSV: every field in double quotes, quotes doubled, Null empty. JSON: an
// array of one object per row, keys in field order, texts escaped as JSON
// strings, true/false for Yes/No, bare numbers for numeric fields only, null
// for Null. The file is written under a temporary name and renamed over the
// target only when complete: a failed write is reported and leaves an
// earlier file as it was.
bool ExportTableToCsv(ShellState& shell, const std::u16string& tableName, const std::u16string& filePath,
                      std::u16string& errorText);
bool ExportTableToJson(ShellState& shell, const std::u16string& tableName, const std::u16string& filePath,
                       std::u16string& errorText);

}  // namespace classic
