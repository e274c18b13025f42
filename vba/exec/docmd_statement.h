// DoCmd statements of interpreted code. Under the host UI context the
// window methods become UI actions queued for the host (the uiActions of
// the run's answer); otherwise they go to the session's DoCmd object.
// RunSQL, Requery, Hourglass, SetWarnings and Beep go to the DoCmd object in
// both cases; OpenQuery outside a host run executes the query on the
// current database.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace vba {

struct InterpreterSession;

// DoCmd.method of the session's code with its evaluated arguments (Missing: left out). A method
// the table does not know raises 2046; a required first argument that is
// missing does nothing. RunSQL and OpenQuery run on the database the code
// runs against, after the write guard, and raise the engine's error.
void ExecuteDoCmd(InterpreterSession& session, std::u16string_view method, const std::vector<rt::Variant>& args);

// Appends {"action":..,"name":..,"view":n,"whereCondition":..,"objectType":n}
// to the session's UI actions of the run; the texts escaped for JSON (every control
// character too).
void QueueUiAction(InterpreterSession& session, std::u16string_view action, std::u16string_view name, int32_t view,
                   std::u16string_view whereCondition, int32_t objectType);

}  // namespace vba
