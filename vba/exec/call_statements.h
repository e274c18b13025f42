// Call statements: a stored macro (MacroRunner.Name), SetFocus and Requery
// of a control of Me under the host UI context, a method of an object (the
// current database, an object variable or an object expression),
// CreateQRCode, a declared procedure, MsgBox, and a Sub or Function of the
// running module. Arguments are evaluated to values, once, before a call;
// nothing is passed by reference.
#pragma once

#include <string_view>

namespace vba {

// Runs the statement (a leading "Call " is removed). A name that is no
// procedure of the running module raises 35 "Sub or Function not defined"
// when the statement is a call of a plain name (always with Call); other
// texts that match no form do nothing. Errors of what it calls pass on.
void ExecuteCallStatement(std::u16string_view statement);

}  // namespace vba
