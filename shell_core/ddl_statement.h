// Schema statements under the design lock.
//
// Whether a statement changes the schema is read by the engine's own
// statement classifier after comments are dropped and runs of blanks, tabs
// and line ends outside quotes and brackets are made one blank, so neither
// "CREATE  TABLE" nor a comment before the first word slips past the lock;
// SELECT ... INTO, which makes a table, counts as a schema statement.
#pragma once

#include <string>
#include <string_view>

namespace classic {

struct ShellState;

// True for CREATE TABLE, DROP TABLE, ALTER TABLE, CREATE [UNIQUE] INDEX,
// DROP INDEX and SELECT ... INTO. A text the classifier cannot read (an
// unclosed comment) counts as one, so the lock refuses it.
bool IsSchemaStatement(std::u16string_view sql);

// Runs one statement on the open database; schema statements are refused
// while design is refused (the design lock, or an account that is not an
// administrator). Never raises: the engine's errors become "Action Error: "
// texts.
bool RunDdlStatement(ShellState& s, const std::u16string& sql, std::u16string& errorText);

// The table designer's new table: refused while design is refused, the name
// checked against the visible tables and queries, then "CREATE TABLE [name]
// (columns);" through RunDdlStatement.
bool CreateTableFromDesign(ShellState& s, const std::u16string& table, const std::u16string& columnList,
                           std::u16string& errorText);

}  // namespace classic
