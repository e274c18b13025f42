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

#include "vba/app_object_store.h"
#include "vba/exec/module_code.h"

namespace objects {
class Recordset;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The table and its rows belong to the store that the classic window shares
// (vba/app_object_store.h); these operations work on the core's open database.
using vba::kAppStoreTable;
using vba::kCreateAppStoreTable;
using vba::kOlderAppStoreTable;

// An open recordset over the store table, or null; name receives the table
// found or "". Never raises.
std::shared_ptr<objects::Recordset> AppStoreTableName(app::CoreState& core, std::u16string& name);

// Creates QD_SysAppStore on a writable open database that lacks it.
void EnsureAppStoreTable(app::CoreState& core);

// Updates the first matching row of QD_SysAppStore or adds one. Nothing on a
// read-only database; errors of the store reach the caller.
void UpsertAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name,
                     std::u16string_view payload);

// The payload of the first matching row ("" when none; found tells). A form,
// report or module the store lacks is read from the side file beside the
// database where one holds it.
std::u16string LoadAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name, bool& found);

// Deletes the first matching row; never raises. True when a row was deleted.
bool DeleteAppObject(app::CoreState& core, std::u16string_view type, std::u16string_view name);

// Form, Report or Module (case ignored): the kinds the classic window makes.
bool IsWindowObjectType(std::u16string_view type);

// The open database holds a store table (either name; an empty one counts).
bool HasEmbeddedAppStore(app::CoreState& core);

// The stored module name (case ignored) as the core runs it, "" when there
// is none. The module is held with its image between requests and read
// again once the file's pages moved (this process's writes, another
// process's or Database's commit seen by the file check), or when it is
// saved or deleted through UpsertAppObject/DeleteAppObject: no run ever
// takes an older text.
vba::ModuleCode StoredModuleCode(app::CoreState& core, std::u16string_view name);

// The name trimmed, with \ / : * ? " < > | each replaced by "_".
std::u16string SanitizeObjectName(std::u16string_view name);

// The first loaded entry of that name (case ignored), or "".
std::u16string FindLoadedObject(const std::vector<std::u16string>& names, const std::vector<std::u16string>& texts,
                                int32_t count, std::u16string_view name);

// The code of a protected runtime's module run: the named module, then every
// other loaded module whose name begins neither with "form_" nor with
// "report_", joined by two line breaks.
std::u16string CollectStandardModuleCode(app::CoreState& core, std::u16string_view moduleName);

}  // namespace core
