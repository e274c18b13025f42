// Saving a module's source for the classic window: the text goes to the
// first store that takes it, in this order: the database's application
// store (vba/app_object_store.h, which the core reads too), the database's
// VBA project (when it has one), a "MODULE" row of the object catalog.
// Readers look in the application store, then the side file beside the
// database, then the VBA project, so a store that failed must not leave an
// older copy in front of the new one: when the application store refuses
// the text but the side file holds the module, nothing else is tried.
#pragma once

#include <string>
#include <string_view>

#include "engine/objects/database.h"
#include "vba/classic_link.h"

namespace objects {
class Database;
}  // namespace objects

namespace vba {

// Saves into db unless the link's design lock is set. On success errorText may still hold the reason an
// earlier store refused; callers decide by the result.
bool SaveVbaModule(const ClassicWindowLink& link, objects::Database* db, std::u16string_view moduleName,
                   std::u16string_view sourceText, std::u16string& errorText);

// True when the database's storage table holds a "dir" stream row; any
// failure of the probe counts as no project.
bool HasVbaProject(objects::Database& db);

}  // namespace vba
