// Read-only methods on database files: db.getInfo describes the open
// database, db.verifyOnly examines any database file through an engine of
// its own, and db.backup copies the open database's file elsewhere.
#pragma once

namespace core {

void RegisterDatabaseInfoMethods();

}  // namespace core
