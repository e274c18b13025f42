// The core's open database as the handlers reach it, and the small row
// helpers every store of the core shares (the users table, the application
// store, the snapshots, the protected runtime).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "automation/variant.h"

namespace app {
struct CoreState;
}  // namespace app

namespace objects {
class Database;
class DBEngine;
class Recordset;
}  // namespace objects

namespace core {

// The core's open database, or null.
std::shared_ptr<objects::Database> CoreDatabase(const app::CoreState& core);
// The core's engine: the one of the session the core role was given
// (SessionEngine), else a new one, taken up on first use and kept; its work
// stops where the request being served must stop.
std::shared_ptr<objects::DBEngine> CoreEngine(app::CoreState& core);
// A new engine whose work (and that of the databases it opens) stops where
// the core's request being served must stop (app/core_control.h).
std::shared_ptr<objects::DBEngine> NewStoppableEngine(const app::CoreState& core);
bool IsDatabaseOpen(const app::CoreState& core);
// Closes the open database (a failed close is logged) and leaves the core
// without one; the id, the active path, the read-only flag and the security
// and protected-runtime state stay, for a handler that reopens the same file.
void DetachCoreDatabase(app::CoreState& core);
// Opens the file with the core's engine as its open database (not
// exclusive, read-only as asked); raises what the engine raises and then
// leaves the core without one.
void ReattachCoreDatabase(app::CoreState& core, std::u16string_view path, bool readOnly);
// A database is open and it was opened writable.
bool IsDatabaseWritable(const app::CoreState& core);

// A recordset over every row of the table (Database.OpenRecordset with the
// name alone); raises what the engine raises.
std::shared_ptr<objects::Recordset> OpenTable(objects::Database& db, std::u16string_view table);
// The same, null where the engine raises.
std::shared_ptr<objects::Recordset> TryOpenTable(objects::Database& db, std::u16string_view table);
// A recordset over the first of the tables that opens, with its name in
// found; null (found "") when none opens or the core has no open database.
// Never raises.
std::shared_ptr<objects::Recordset> OpenFirstTable(const app::CoreState& core,
                                                   std::initializer_list<std::u16string_view> tables,
                                                   std::u16string& found);
// Runs the CREATE TABLE statement of one of the program's own tables (as
// its OwnTableWriter) on the core's writable open database whose catalog
// lacks it. A refused statement (the design lock of a compiled package) is
// dropped: it shows when the rows are written.
void EnsureCoreTable(const app::CoreState& core, std::u16string_view table, std::u16string_view createStatement);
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
// Closes the recordset (CloseQuietly) when the scope ends, on every way out,
// so that a read's error reaches the caller with the rows released.
class RecordsetCloser {
 public:
  explicit RecordsetCloser(std::shared_ptr<objects::Recordset> rs) : rs_(std::move(rs)) {}
  ~RecordsetCloser() { CloseQuietly(rs_); }
  RecordsetCloser(const RecordsetCloser&) = delete;
  RecordsetCloser& operator=(const RecordsetCloser&) = delete;

 private:
  std::shared_ptr<objects::Recordset> rs_;
};
// Rolls the database's transaction back on the way out of a failed change;
// a rollback that fails too is logged (the close of the file rolls back
// what is left).
void RollbackQuietly(objects::Database& db);

// The local time as "yyyy-mm-ddTHH:nn:ss", the stamp of every row the core
// writes into its own tables.
std::u16string LocalTimeStamp();

}  // namespace core
