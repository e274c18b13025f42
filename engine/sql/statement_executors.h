// The statement executors behind Database.Execute. Each receives the prepared
// statement text (DROP TABLE: the bare table name) or, for the row
// statements, the statement read from it once (prepared_statements.h),
// raises its own errors with the source "Database.Execute" and sets
// db.RecordsAffected.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "automation/dispatch.h"

namespace objects {
class Database;
class TableDef;
}

namespace sql {

// The error source of every statement Database.Execute runs.
inline constexpr std::u16string_view kExecuteSource = u"Database.Execute";

struct PreparedRowStatement;
struct PreparedValue;

// Rows: INSERT INTO, UPDATE, DELETE, from the text or as prepared once.
void ExecuteInsertInto(objects::Database& db, const std::u16string& statement);
void ExecuteUpdate(objects::Database& db, const std::u16string& statement);
void ExecuteDelete(objects::Database& db, const std::u16string& statement);
void ExecuteInsertInto(objects::Database& db, PreparedRowStatement& statement);
// The prepared INSERT with other values in place of its own (one a value).
void ExecuteInsertInto(objects::Database& db, PreparedRowStatement& statement, std::span<const PreparedValue> values);
void ExecuteUpdate(objects::Database& db, PreparedRowStatement& statement);
void ExecuteDelete(objects::Database& db, PreparedRowStatement& statement);

// Definitions: CREATE TABLE, DROP TABLE, ALTER TABLE, CREATE INDEX, DROP INDEX.
void ExecuteCreateTable(objects::Database& db, const std::u16string& statement);
// Raises 3265 on the base naming the table and the index (and the indexes
// it has) when the table has no index of that name.
void RequireIndex(const objects::TableDef& table, const std::u16string& index);
// The stored length of a Text column its type text declares: the characters
// in parentheses after the type word (1..255, else 255), two bytes each.
int32_t DeclaredTextBytes(const std::u16string& typeText);
void ExecuteDropTable(objects::Database& db, const std::u16string& tableName);
// The not-found errors of the definition statements, each naming what it
// looked for and what to check: 3078 for a table ALTER TABLE or an index
// statement names, 3376 for the table of DROP TABLE, 3265 for a column.
[[noreturn]] void RaiseDdlTableNotFound(const std::u16string& table);
[[noreturn]] void RaiseDropTableNotFound(const std::u16string& table);
[[noreturn]] void RaiseColumnNotFound(const std::u16string& column, const std::u16string& table);
// The column the type text of a column definition declares (CREATE TABLE,
// ALTER TABLE ADD and ALTER COLUMN read it alike): type code, fixed or
// variable storage, length in bytes, autonumber and compressed text.
struct DeclaredColumnType {
  int32_t type;
  bool fixed;
  int32_t length;
  bool autoNumber = false;
  bool compressed = false;
};
DeclaredColumnType DeclaredType(const std::u16string& typeText);
void ExecuteAlterTable(objects::Database& db, const std::u16string& statement);
void ExecuteCreateIndex(objects::Database& db, const std::u16string& statement);
void ExecuteDropIndex(objects::Database& db, const std::u16string& statement);

// Database.Execute's statement dispatch (after the member's own checks):
// args[0] is the statement.
void ExecuteStatementMember(objects::Database& db, rt::Args args);

// The dispatch behind Database.Execute (after its validity check and the
// reset of RecordsAffected): prepares the text, guards and runs the executor.
void ExecuteStatement(objects::Database& db, std::u16string_view query);
// The text as the executors receive it: trimmed, comments removed, one
// trailing ";" dropped and trimmed again.
std::u16string PrepareStatementText(std::u16string_view query);
// C++ shorthand for db.Execute(query) with the options left out.
void ExecuteSql(objects::Database& db, std::u16string_view query);

}  // namespace sql
