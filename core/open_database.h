// The core's open database as the handlers reach it, and the small row
// helpers every store of the core shares (the users table, the application
// store, the snapshots, the protected runtime).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace objects {
class Database;
class DBEngine;
class Recordset;
}  // namespace objects

namespace core {

// CoreState's open database, or null.
std::shared_ptr<objects::Database> CoreDatabase();
// CoreState's engine, created on first use and kept.
std::shared_ptr<objects::DBEngine> CoreEngine();
// A new engine whose work (and that of the databases it opens) stops where
// the request being served must stop (app/core_control.h).
std::shared_ptr<objects::DBEngine> NewStoppableEngine();
bool IsDatabaseOpen();
// Closes the open database (errors of the close dropped) and leaves CoreState
// without one; the id, the active path, the read-only flag and the security
// and protected-runtime state stay, for a handler that reopens the same file.
void DetachCoreDatabase();
// Opens the file with the core's engine as CoreState's open database (not
// exclusive, read-only as asked); raises what the engine raises and then
// leaves CoreState without one.
void ReattachCoreDatabase(std::u16string_view path, bool readOnly);
// A database is open and it was opened writable.
bool IsDatabaseWritable();

// A recordset over every row of the table (Database.OpenRecordset with the
// name alone); raises what the engine raises.
std::shared_ptr<objects::Recordset> OpenTable(objects::Database& db, std::u16string_view table);
// The same, null where the engine raises.
std::shared_ptr<objects::Recordset> TryOpenTable(objects::Database& db, std::u16string_view table);
// A recordset over the first of the tables that opens, with its name in
// found; null (found "") when none opens or no database is open. Never raises.
std::shared_ptr<objects::Recordset> OpenFirstTable(std::initializer_list<std::u16string_view> tables,
                                                   std::u16string& found);
// Runs the CREATE TABLE statement of one of the program's own tables (as
// its OwnTableWriter) on a writable open database whose catalog lacks it. A refused statement (the design lock of a compiled
// package) is dropped: it shows when the rows are written.
void EnsureCoreTable(std::u16string_view table, std::u16string_view createStatement);
// True when the catalog lists a table of that name (case ignored).
bool CatalogHasTable(objects::Database& db, std::u16string_view table);
// Runs one SQL statement through Database.Execute.
void ExecuteSql(objects::Database& db, std::u16string_view sql);

// The current row's value of a field as text: Null and Empty read as "".
std::u16string FieldText(objects::Recordset& rs, std::u16string_view field);
rt::Variant FieldValue(objects::Recordset& rs, std::u16string_view field);
void SetField(objects::Recordset& rs, std::u16string_view field, const rt::Variant& value);
// Closes the recordset when there is one; errors of the close are dropped.
void CloseQuietly(const std::shared_ptr<objects::Recordset>& rs);
// Rolls the database's transaction back on the way out of a failed change;
// a rollback that fails too is logged (the close of the file rolls back
// what is left).
void RollbackQuietly(objects::Database& db);

// The local time as "yyyy-mm-ddTHH:nn:ss", the stamp of every row the core
// writes into its own tables.
std::u16string LocalTimeStamp();

}  // namespace core
