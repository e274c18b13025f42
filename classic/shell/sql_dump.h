// The open database's user tables, with all their rows, as a portable SQL
// script: a comment header, then per table one CREATE TABLE and one INSERT
// per row, one statement a line, CR LF line ends, UTF-8. Indexes, keys,
// relationships and queries are not written.
//
// Column types are named by their type code (1 YESNO, 2 and 3 INTEGER,
// 4 LONG, 5 CURRENCY, 6 and 7 DOUBLE, 8 and 20 DATETIME, 9 BINARY(size),
// 10 TEXT(size), 11 LONGBINARY, 12 MEMO, 15 GUID, 16 DECIMAL, 19 BIGINT, others
// TEXT(size)). Values are written so any SQL engine reads them the same:
// numbers with "." and no grouping, Booleans True/False, dates as quoted
// 'yyyy-mm-dd hh:nn:ss', binary values as X'hex', texts quoted with "'"
// doubled (a text column's value is always quoted, "007" stays "007").
// A table or row that cannot be read is left out and named in skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace classic {

struct ShellState;

// True when the script was written whole (it replaces an existing file at
// the path only then). Errors: "No database open.", "Cannot open SQL script
// file for writing: " + reason.
bool ExportSqlDumpScript(ShellState& shell, const std::u16string& path, int32_t& tableCount, int32_t& rowCount,
                         std::u16string& errorText,
                         std::vector<std::u16string>* skipped = nullptr);

}  // namespace classic
