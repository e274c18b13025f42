// db.open and db.close: the core's one open database.
//
// db.open fails closed: a protected runtime that fails its integrity checks
// (or whose store cannot be read) is refused with SECURITY_TAMPERED, and any
// error once the file was opened closes it again, so that the core is never
// left holding a database whose security was not set up.
#pragma once

#include <string>
#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The lock file that stands beside a database: the path with ".accdb"
// replaced by ".laccdb" or ".mdb" by ".ldb" (endings compared ignoring
// case); "" for any other ending.
std::u16string LockFilePath(std::u16string_view databasePath);

// Guards the open database's file, its companions and its lock files
// against every file writer of the process (sys/destination.h) while the
// core holds it open (app::CoreState::OpenFileGuard); a guard of another
// core in the process stays as it is.
void GuardOpenDatabaseFiles(app::CoreState& core, std::u16string_view databasePath);

// Decides after a database was opened whether sign-in is required: on when
// an account is active or the users table cannot be read, otherwise off with
// everybody working as "Admin". Logs the decision.
void InitSecurity(app::CoreState& core);

// The start-up form, runtime mode and title of the application
// configuration in force (LoadAppConfig).
void LoadStartupProperties(app::CoreState& core, std::u16string& startupForm, bool& runtimeMode, std::u16string& title);

// Closes the open database (errors dropped) and clears dbId, the active
// path, the security state and the protected-runtime state.
void CloseCoreDatabase(app::CoreState& core);

}  // namespace core
