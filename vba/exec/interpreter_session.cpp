/*
 * Sets up a session: its scopes are reset first and then pointed back at the session itself.
 */
#include "vba/exec/interpreter_session.h"

#include "vba/objects/runtime_forms.h"
#include "vba/objects/runtime_tempvars.h"

namespace vba {

InterpreterSession::InterpreterSession() : procedureRunner(&RunProcedureText) {
  ResetInterpreterScopes(scopes);
  scopes.Session = this;
}

InterpreterSession::~InterpreterSession() = default;

}  // namespace vba
