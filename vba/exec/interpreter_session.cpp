#include "vba/exec/interpreter_session.h"

#include "vba/objects/runtime_forms.h"
#include "vba/objects/runtime_tempvars.h"

namespace vba {

InterpreterSession::InterpreterSession() : procedureRunner(&RunProcedureText) { ResetInterpreterScopes(scopes); }

InterpreterSession::~InterpreterSession() = default;

namespace session_detail {

constinit thread_local InterpreterSession* bound = nullptr;

}  // namespace session_detail

SessionBinding::SessionBinding(InterpreterSession& session)
    : previous_(session_detail::bound), previousScopes_(scopes_detail::runScopes) {
  session_detail::bound = &session;
  scopes_detail::runScopes = &session.scopes;
}

SessionBinding::~SessionBinding() {
  session_detail::bound = previous_;
  scopes_detail::runScopes = previousScopes_;
}

}  // namespace vba
