// Reading module sources: the one entry through which the program obtains a
// module's text (GetModuleSource: the database's application store first,
// then the side file beside it, then the VBA project of the current database), and the reader of the VBA project
// kept as streams of the storage table MSysAccessStorage.
//
// The project is the set of rows under one folder row: the "dir" stream
// (dir_stream.h), one stream per module (module_stream.h), "_VBA_PROJECT"
// and the "__SRP_" caches. The folder is the parent of a row named "dir";
// without one, a row named "VBA".
//
// Reading the project never raises and never changes the database: every
// failure gives an empty text. Each query is a step of its own, so a failure
// of one never counts against a later one.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/objects/database.h"

namespace objects {
class Database;
}  // namespace objects

namespace vba {

// The module's source from the application store or the side file of the
// classic window's current database when those hold it (whatever the
// text), else from its VBA
// project; empty when neither has it. Errors of the side-file reader reach
// the caller.
std::u16string GetModuleSource(objects::Database* db, std::u16string_view moduleName);

// The module's source from the database's VBA project. A name is also found
// with "Form_" or "Report_" added or removed.
std::u16string ExtractVbaModuleSource(objects::Database* db, std::u16string_view moduleName);

// True when an item equals the text after trimming both, ignoring case,
// width and kana.
bool CollectionContainsText(std::span<const std::u16string> items, std::u16string_view text);
inline bool IsNameInCollection(std::span<const std::u16string> items, std::u16string_view name) {
  return CollectionContainsText(items, name);
}

}  // namespace vba
