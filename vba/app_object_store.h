// The database's own application store: forms, reports, modules, the
// application configuration and the program's other objects, one row each
// in the table QD_SysAppStore inside the user's database, so the database
// file carries what was made in it. The core (its app.* methods) and the
// classic window (its form designer, form wizard and module saving) both
// keep their objects here; an older ~QDApplicationStore is read and deleted
// from while QD_SysAppStore is missing, and never written.
//
// A row is found by its type word and its name, both trimmed and compared
// ignoring case; the first matching row in table order wins. The operations
// take the database they work on; protected runtimes and the core's
// read-only flag are the core's business (core/app_store.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
class Recordset;
}  // namespace objects

namespace vba {

inline constexpr std::u16string_view kAppStoreTable = u"QD_SysAppStore";
inline constexpr std::u16string_view kOlderAppStoreTable = u"~QDApplicationStore";

// The CREATE TABLE statement of the store (also used on the staging copy of
// a protected export).
inline constexpr std::u16string_view kCreateAppStoreTable =
    u"CREATE TABLE [QD_SysAppStore] ([StoreId] COUNTER PRIMARY KEY, [ObjKey] TEXT(200), [ObjType] TEXT(20), "
    u"[ObjName] TEXT(128), [Payload] MEMO, [UpdatedUtc] TEXT(32))";

// An open recordset over the store table (QD_SysAppStore, else the older
// table), or null; name receives the table found or "". Never raises.
std::shared_ptr<objects::Recordset> OpenAppStoreTable(objects::Database& db, std::u16string& name);

// Creates QD_SysAppStore when the database lacks it; a refused statement
// (the design lock of a compiled package) is dropped: it shows when the row
// is written.
void EnsureStoreTable(objects::Database& db);

// Updates the first matching row of QD_SysAppStore or adds one (ObjKey
// type + ":" + name, written only when the row is added), stamped with the
// local time ("yyyy-mm-ddTHH:nn:ss"). Errors of the store reach the caller.
void UpsertStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name,
                        std::u16string_view payload);

// The payload of the first matching row ("" when none; found tells). Never
// raises: a row that cannot be read ends the search with what was found.
std::u16string LoadStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name,
                                bool& found);

// Deletes the first matching row; never raises. True when a row was deleted.
bool DeleteStoredObject(objects::Database& db, std::u16string_view type, std::u16string_view name);

// The trimmed, non-empty names of the rows of that type, in table order.
// Never raises.
std::vector<std::u16string> ListStoredObjectNames(objects::Database& db, std::u16string_view type);

// ---- The classic window's objects: the store first, the side file after ----

// Saves a form, report or module of the classic window into the database's
// store. False with the reason when there is no database, the name is
// blank, the database is read-only or the store refuses the row.
bool SaveApplicationObject(const objects::Database* db, std::u16string_view type, std::u16string_view name,
                           std::u16string_view payload, std::u16string& message);

// The object's payload from the store, else from the side file beside the
// database (vba/app_side_file.h) where one exists; false when neither holds
// it or the name is blank.
bool LoadApplicationObject(const objects::Database* db, std::u16string_view type, std::u16string_view name,
                           std::u16string& payload);

// The names of that type in the store, then those of the side file that the
// store does not hold (case ignored), each once per entry, in their order.
std::vector<std::u16string> ListApplicationObjectNames(const objects::Database* db, std::u16string_view type);

}  // namespace vba
