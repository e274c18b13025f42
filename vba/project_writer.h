// Writing one existing module of a database's VBA project back (the layout
// is the reader's, project_reader.h).
//
// The module must already be listed in the dir stream and have its stream:
// nothing is added, renamed or removed, and the dir stream is never written.
// The write replaces the module stream (zeros in place of the old
// performance cache, then the new source as a compressed container), sets
// "_VBA_PROJECT" to its version-independent form CC 61 FF FF 00 00 00 and
// deletes the folder's "__SRP_" cache streams. All three happen in one
// transaction of the database, committed only when the module reads back
// with its "Attribute VB_Name" line; otherwise it is rolled back and the
// file is as before. Inside a caller's transaction the writes join it, and
// on failure undoing them is the caller's rollback. A copy of the
// database file is taken first ("<path without extension>_bak_
// YYYYMMDD_HHNNSS.bak"); a failing copy is not reported.
//
// Nothing raises: a failure gives false and the reason in error.
#pragma once

#include <string>
#include <string_view>

#include "engine/objects/database.h"

namespace vba {

// The version-independent content of the "_VBA_PROJECT" stream.
inline constexpr uint8_t kVbaProjectResetBytes[] = {0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00};

// The backup file name of a database path for the local time stamp
// "YYYYMMDD_HHNNSS": the path without the extension of its file name, then
// "_bak_", the stamp and ".bak".
std::u16string ModuleBackupPath(std::u16string_view databasePath, std::u16string_view stamp);

// Writes the module's source. A source without an "Attribute VB_Name" line
// gets the old stream's attribute lines, or default ones for the name under
// which the dir stream lists the module. Names are found as given, without a
// "MOD_" prefix, and with "Form_" added or removed.
bool SaveModuleSource(objects::Database* db, std::u16string_view databasePath, std::u16string_view moduleName,
                      std::u16string_view source, std::u16string& error);

}  // namespace vba
