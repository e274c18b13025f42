// Compaction of database files: db.compact writes a compacted copy of a file
// elsewhere, db.smartCompact compacts the open database in place behind a
// safety backup, a verified temporary file and an atomic replacement.
#pragma once

namespace core {

void RegisterCompactionMethods();

}  // namespace core
