// The statement executors behind Database.Execute. Each receives the prepared
// statement text (DROP TABLE: the bare table name), raises its own errors with
// the source "Database.Execute" and sets db.RecordsAffected.
#pragma once

#include <string>

namespace objects {
class Database;
}

namespace sql {

// Rows: INSERT INTO, UPDATE, DELETE.
void ExecuteInsertInto(objects::Database& db, const std::u16string& statement);
void ExecuteUpdate(objects::Database& db, const std::u16string& statement);
void ExecuteDelete(objects::Database& db, const std::u16string& statement);

// Definitions: CREATE TABLE, DROP TABLE, ALTER TABLE, CREATE INDEX, DROP INDEX.
void ExecuteCreateTable(objects::Database& db, const std::u16string& statement);
void ExecuteDropTable(objects::Database& db, const std::u16string& tableName);
void ExecuteAlterTable(objects::Database& db, const std::u16string& statement);
void ExecuteCreateIndex(objects::Database& db, const std::u16string& statement);
void ExecuteDropIndex(objects::Database& db, const std::u16string& statement);

// Installs Database.Execute's statement dispatch into the object layer.
void InstallStatementExecutor();

}  // namespace sql
