/*
 * Reaches the database and engine held in the core state and wraps the engine's recordset, field
 * and statement calls for the handlers. The state keeps both objects under more general pointer
 * types, so they are cast back on use. A handler that reopens a file detaches first and then
 * reattaches, and in between the core counts as having no open database. Some helpers let engine
 * errors through, while the Try, Ensure and Quietly ones turn them into null, drop them or log
 * them.
 */
#include "core/open_database.h"
#include "core/internal_tables.h"

#include <exception>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "automation/conv.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"

namespace core {

// The cast gives null both for an empty pointer and for an object of another type, so callers have
// a single case to check.
std::shared_ptr<objects::Database> CoreDatabase(const app::CoreState& core) {
  return std::dynamic_pointer_cast<objects::Database>(core.CoreDb);
}

std::shared_ptr<objects::DBEngine> CoreEngine(app::CoreState& core) {
  auto engine = std::dynamic_pointer_cast<objects::DBEngine>(core.CoreEngine);
  // The kept engine wins, then the session's, then a new one. The stop signal is set once, when
  // the engine is taken up; a session engine has its former Stop replaced.
  if (!engine) {
    engine = std::dynamic_pointer_cast<objects::DBEngine>(core.SessionEngine);
    if (!engine) engine = sql::NewEngine();
    engine->Stop = core.Control.Signal();
    core.CoreEngine = engine;
  }
  return engine;
}

// Nothing is stored in the state here, so the engine lives as long as the caller or its databases
// hold it.
std::shared_ptr<objects::DBEngine> NewStoppableEngine(const app::CoreState& core) {
  auto engine = sql::NewEngine();
  engine->Stop = core.Control.Signal();
  return engine;
}

bool IsDatabaseOpen(const app::CoreState& core) { return CoreDatabase(core) != nullptr; }

void DetachCoreDatabase(app::CoreState& core) {
  if (auto db = CoreDatabase(core)) {
    try {
      db->Close();
    } catch (const rt::Error&) {
      // The handler reopens the file next; the open rolls back what the
      // failed close left.
      app::LogCurrentError(u"ERROR", u"DetachCoreDatabase", u"Closing " + db->Name + u" failed");
    }
  }
  // Reached after a logged rt::Error too, so a failed close does not leave the core holding the
  // database.
  core.CoreDb.reset();
}

void ReattachCoreDatabase(app::CoreState& core, std::u16string_view path, bool readOnly) {
  // Dropped first, so that a raise from OpenDatabase does not leave the former database in place.
  // core.ReadOnly is not touched here, yet IsDatabaseWritable reads it, so the caller must keep it
  // in step with readOnly.
  core.CoreDb.reset();
  core.CoreDb = CoreEngine(core)->OpenDatabase(std::u16string(path), rt::Variant(false), rt::Variant(readOnly));
}

bool IsDatabaseWritable(const app::CoreState& core) { return IsDatabaseOpen(core) && !core.ReadOnly; }

std::shared_ptr<objects::Recordset> OpenTable(objects::Database& db, std::u16string_view table) {
  rt::Arg args[1] = {rt::Variant(std::u16string(table))};
  rt::Variant v = db.OpenRecordset(rt::Args(args));
  auto rs = v.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(v.object()) : nullptr;
  // A result that is no recordset becomes an rt::Error like the engine's own, so callers can use
  // the pointer without a null check and TryOpenTable handles both cases alike.
  if (!rs) rt::Raise(rt::OnBase(3078), u"Database.OpenRecordset", u"No rows could be opened for " + std::u16string(table) + u".");
  return rs;
}

std::shared_ptr<objects::Recordset> TryOpenTable(objects::Database& db, std::u16string_view table) {
  try {
    return OpenTable(db, table);
  } catch (const rt::Error&) {
    return nullptr;
  }
}

std::shared_ptr<objects::Recordset> OpenFirstTable(const app::CoreState& core,
                                                   std::initializer_list<std::u16string_view> tables,
                                                   std::u16string& found) {
  // Cleared before the first return, so an old name cannot stand beside a null result. The list is
  // in order of preference: if A fails and B opens, found is B and later names are not tried.
  found.clear();
  auto db = CoreDatabase(core);
  if (!db) return nullptr;
  for (std::u16string_view table : tables) {
    if (auto rs = TryOpenTable(*db, table)) {
      found = table;
      return rs;
    }
  }
  return nullptr;
}

void EnsureCoreTable(const app::CoreState& core, std::u16string_view table, std::u16string_view createStatement) {
  auto db = CoreDatabase(core);
  // The null test must come before db is dereferenced. The catalog test makes repeated calls
  // harmless, as CREATE TABLE runs only while the table is absent.
  if (!db || !IsDatabaseWritable(core) || CatalogHasTable(*db, table)) return;
  // A named local, because a temporary would be gone before the statement below runs.
  const OwnTableWriter writer(table);
  rt::IgnoreErrors(u"a table the design lock refuses shows as the failed write of its rows",
                   [&] { ExecuteSql(*db, createStatement); });
}

bool CatalogHasTable(objects::Database& db, std::u16string_view table) {
  auto defs = db.TableDefs;
  return defs && defs->ContainsName(std::u16string(table));
}

void ExecuteSql(objects::Database& db, std::u16string_view sql) {
  rt::Arg args[1] = {rt::Variant(std::u16string(sql))};
  db.Execute(rt::Args(args));
}

rt::Variant FieldValue(objects::Recordset& rs, std::u16string_view field) {
  return rs.GetFields()->Item(rt::Variant(std::u16string(field)))->Value();
}

std::u16string FieldText(objects::Recordset& rs, std::u16string_view field) {
  return rt::CStr(FieldValue(rs, field));
}

void SetField(objects::Recordset& rs, std::u16string_view field, const rt::Variant& value) {
  // Only assigns the value; starting the edit and saving the row stay with the caller.
  rs.GetFields()->Item(rt::Variant(std::u16string(field)))->SetValue(value);
}

void CloseQuietly(const std::shared_ptr<objects::Recordset>& rs) {
  if (!rs) return;
  // Every kind of error is dropped because RecordsetCloser calls this from its destructor, where
  // an escaping exception would end the program.
  rt::IgnoreAnyError(u"a recordset's close releases its rows whatever it raises", [&] { rs->Close(); });
}

void RollbackQuietly(objects::Database& db) {
  try {
    db.Rollback();
  } catch (...) {
    // Catches everything, since an exception from here would take the place of the error that
    // caused the rollback. The conversion has to run inside the handler, where current_exception
    // still refers to the failure.
    const rt::Error e = app::ErrorFromException(std::current_exception());
    app::AppendLog(u"ERROR", u"Rollback", u"A transaction could not be rolled back: " + e.description);
  }
}

std::u16string LocalTimeStamp() {
  std::u16string stamp = app::LogTimeNow();  // "yyyy-mm-dd HH:nn:ss"
  // The date fills indexes 0 to 9, so index 10 is the blank before the time.
  stamp[10] = u'T';
  return stamp;
}

}  // namespace core
