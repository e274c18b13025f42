// The two maintenance commands that take the open database out of use for a
// moment: Export .accdb (a compacted copy without the program's
// application-object table) and Compact & Repair (the open file compacted in
// place).
//
// Compact & Repair never writes the database file except by one rename of a
// complete, verified copy: it keeps the file's bytes in "<file>.repair_bak"
// first (refusing to go on without it), compacts into "<file>.repair_tmp"
// through the engine's compaction, runs the engine's verify on the result,
// and only then copies it over the file. A failure after the file was
// replaced puts the backup back. The database is open again afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace objects {
class Database;
}

namespace classic {

struct ShellState;

// The file steps of the maintenance commands, replaceable so that a fault
// can be forced at each of them.
struct MaintenanceFiles {
  // Copies from over to, replacing to whole; false on failure.
  std::function<bool(const std::u16string& from, const std::u16string& to)> copy;
  // Compacts from into to through the engine; false or a raise on failure.
  std::function<bool(const std::u16string& from, const std::u16string& to)> compact;
  // The engine's verify of a closed file: the number of errors, its report.
  std::function<int32_t(const std::u16string& path, std::u16string& report)> verify;
};
// The real steps.
MaintenanceFiles DefaultMaintenanceFiles();

// True when the path names the open database's file (by its text, case and
// blanks ignored, or by file identity) or a file beside it that extends its
// name with "." (its journal, side files and working copies): no export may
// write there.
bool IsOpenDatabaseOrCompanion(ShellState& shell, const std::u16string& path);

// True when the database holds the table QD_AppObjects.
bool HasAppObjectsTable(objects::Database* db);

// Writes a compacted copy of the open database to target. The target may be
// neither the open file (by its path text or by file identity) nor a
// companion of it nor anything but a regular file. summary: "Tables: n |
// Indexes: n | Relations: n | Queries: n" of the source.
bool ExportDatabaseCopy(ShellState& shell, const std::u16string& target, std::u16string& summary,
                        std::u16string& errorText,
                        const MaintenanceFiles& files = DefaultMaintenanceFiles());

// Compacts the open database in place (see above); reclaimedBytes is the
// size before minus the size after.
bool CompactAndRepairDatabase(ShellState& shell, std::u16string& errorText, int32_t& reclaimedBytes,
                              const MaintenanceFiles& files = DefaultMaintenanceFiles());

}  // namespace classic
