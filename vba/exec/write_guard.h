// The check that interpreted code may write to the database at all, asked
// before every write it starts (CurrentDb.Execute, recordset AddNew, Update
// and Delete, DoCmd.RunSQL and the macros' RunSQL). The core gives its
// session its writable guard (a read-only open, a signed-in Viewer, a
// paused transaction raise 3027, 3033 and 3218), so interpreted code obeys
// the refusals the core's own write methods obey. Without a guard every
// write is left to the database itself.
#pragma once

#include <functional>

namespace vba {

// Raises the refusal; returns normally when the write may go ahead.
using WriteGuardFn = std::function<void()>;

struct InterpreterSession;

// Calls the guard of the session, when it has one.
void CheckInterpretedWrite(const InterpreterSession& session);

}  // namespace vba
