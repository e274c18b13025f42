// What a name denotes at the moment of evaluation, in the scopes or the
// session of the run that asks: variables of the current frame and the
// module level, declared procedures, the database CurrentDb stands for, and
// control properties of the form session the core runs code for. Names are trimmed (U+0020, U+3000) and folded to
// lower case. None of these raises for an unknown name.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

struct InterpreterScopes;
struct InterpreterSession;

// The variable's value (an object by reference), Empty when the name is no
// variable of the current frame's Locals or of GlobalVariables. The frames
// of the callers are never searched.
rt::Variant LookupVariable(const InterpreterScopes& run, std::u16string_view name);

// True when a registered declared procedure has the name (case, kana and
// width ignored).
bool IsDeclaredProcedure(const InterpreterSession& session, std::u16string_view name);

// The database CurrentDb yields: the interpreter's database (set by the core
// before each run, or by the self-test), else the classic window's current
// database, else the database open in the process's shared engine; null
// (Nothing) when none is.
rt::ObjectPtr GetCurrentDb(const InterpreterSession& session);

// A property of a control in the run's form-session state (names trimmed
// and lower-cased), with defaults for what is not stored: ListIndex and
// SelectedIndex -1, Visible and Enabled True, Locked False, Text the stored
// Value, anything else Empty. Empty before the first run.
rt::Variant ControlPropertyByName(const InterpreterSession& session, std::u16string_view controlName,
                                  std::u16string_view propertyName);

}  // namespace vba
