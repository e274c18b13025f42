// The check that interpreted code may write to the database at all, asked
// before every write it starts (CurrentDb.Execute, recordset AddNew, Update
// and Delete, DoCmd.RunSQL and the macros' RunSQL). The core installs its
// writable guard here (a read-only open, a signed-in Viewer, a paused
// transaction raise 3027, 3033 and 3218), so interpreted code obeys the
// refusals the core's own write methods obey. Without a guard every write
// is left to the database itself.
#pragma once

namespace vba {

// Raises the refusal; returns normally when the write may go ahead.
using WriteGuardFn = void (*)();
// Installs the guard (null removes it); returns the one installed before.
WriteGuardFn InstallWriteGuard(WriteGuardFn guard);

void CheckInterpretedWrite();

}  // namespace vba
