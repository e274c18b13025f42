// The application folder: the store's forms, reports, modules and
// configuration as plain UTF-8 files beside the database, in the folder
// named like the database's path followed by ".qd_app":
//   forms/<name>.json   reports/<name>.json   modules/<name>.bas
//   app_config.json
// app.unpackFromDb writes the store into it, app.packToDb reads it back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The application folder ("" without an open database path), or the named
// sub-folder of it; with create, missing folders are made (errors dropped:
// they show when a file is written); without it a missing folder gives "".
std::u16string AppFolderPath(app::CoreState& core, std::u16string_view subFolder, bool create);

// Stores every file of the sub-folder whose name ends with the extension
// (case ignored; hidden files and a bare extension skipped) as an object of
// the type named by the file name without the extension. Returns the count.
int32_t PackFolderObjects(app::CoreState& core, std::u16string_view subFolder, std::u16string_view extension,
                          std::u16string_view type);

// Writes the store's objects into the folder; files that exist are kept
// unless overwrite is set. Raises on a write failure.
void UnpackStoreToFolder(app::CoreState& core, bool overwrite, int32_t& written, int32_t& skipped);

}  // namespace core
