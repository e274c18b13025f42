// Schema statements under the design lock, and a table or saved query
// written to a delimited text or JSON file.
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

// True for CREATE TABLE, DROP TABLE, ALTER TABLE, CREATE [UNIQUE] INDEX,
// DROP INDEX and SELECT ... INTO. A text the classifier cannot read (an
// unclosed comment) counts as one, so the lock refuses it.
bool IsSchemaStatement(std::u16string_view sql);

// Runs one statement on the open database; schema statements are refused
// while design is refused (the design lock, or an account that is not an
// administrator). Never raises: the engine's errors become "Action Error: "
// texts.
bool RunDdlStatement(const std::u16string& sql, std::u16string& errorText);

// Every row of "SELECT * FROM [name]" as UTF-8 text with CR LF line ends.
// CSV: every field in double quotes, quotes doubled, Null empty. JSON: an
// array of one object per row, keys in field order, texts escaped as JSON
// strings, true/false for Yes/No, bare numbers for numeric fields only, null
// for Null. The file is written under a temporary name and renamed over the
// target only when complete: a failed write is reported and leaves an
// earlier file as it was.
bool ExportTableToCsv(const std::u16string& tableName, const std::u16string& filePath, std::u16string& errorText);
bool ExportTableToJson(const std::u16string& tableName, const std::u16string& filePath, std::u16string& errorText);

}  // namespace classic
