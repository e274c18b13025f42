// The application object store: forms, reports, modules, the application
// configuration and other objects of the core, one row each in the
// program's own table QD_SysAppStore of the user's database (an older
// ~QDApplicationStore is read and deleted from while the new table is
// missing, and never written).
//
// A row is found by its type word and its name, both trimmed and compared
// ignoring case; the first matching row in table order wins. While the open
// database is a protected runtime, loads are answered from the opened
// objects in memory (ProtectedRuntimeState) and the table is not read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Recordset;
}

namespace core {

inline constexpr std::u16string_view kAppStoreTable = u"QD_SysAppStore";
inline constexpr std::u16string_view kOlderAppStoreTable = u"~QDApplicationStore";

// The CREATE TABLE statement of the store (also used on the staging copy of
// a protected export).
inline constexpr std::u16string_view kCreateAppStoreTable =
    u"CREATE TABLE [QD_SysAppStore] ([StoreId] COUNTER PRIMARY KEY, [ObjKey] TEXT(200), [ObjType] TEXT(20), "
    u"[ObjName] TEXT(128), [Payload] MEMO, [UpdatedUtc] TEXT(32))";

// An open recordset over the store table, or null; name receives the table
// found or "". Never raises.
std::shared_ptr<objects::Recordset> AppStoreTableName(std::u16string& name);

// Creates QD_SysAppStore on a writable open database that lacks it.
void EnsureAppStoreTable();

// Updates the first matching row of QD_SysAppStore or adds one. Nothing on a
// read-only database; errors of the store reach the caller.
void UpsertAppObject(std::u16string_view type, std::u16string_view name, std::u16string_view payload);

// The payload of the first matching row ("" when none; found tells).
std::u16string LoadAppObject(std::u16string_view type, std::u16string_view name, bool& found);

// Deletes the first matching row; never raises. True when a row was deleted.
bool DeleteAppObject(std::u16string_view type, std::u16string_view name);

// The open database holds a store table (either name; an empty one counts).
bool HasEmbeddedAppStore();

// The name trimmed, with \ / : * ? " < > | each replaced by "_".
std::u16string SanitizeObjectName(std::u16string_view name);

// The first loaded entry of that name (case ignored), or "".
std::u16string FindLoadedObject(const std::vector<std::u16string>& names, const std::vector<std::u16string>& texts,
                                int32_t count, std::u16string_view name);

// The code of a protected runtime's module run: the named module, then every
// other loaded module whose name begins neither with "form_" nor with
// "report_", joined by two line breaks.
std::u16string CollectStandardModuleCode(std::u16string_view moduleName);

}  // namespace core
