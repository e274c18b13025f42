// The copy of the database file taken before each schema change, so that
// the state before the last change can be restored: the active path +
// ".pre_ddl.bak", replaced by every change. The application setting
// autoBackupOnDdl (on unless it reads false) switches it.
#pragma once

namespace app {
struct CoreState;
}  // namespace app

namespace core {

bool AutoBackupOnDdlEnabled(app::CoreState& core);

// Copies the open database's file aside; never raises, never reports: a
// copy that cannot be made leaves the earlier backup as it was.
void BackupBeforeDdl(app::CoreState& core);

}  // namespace core
