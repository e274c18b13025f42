// The form-session methods: form.openSession names a store of a form
// module's module-level variables that lives in the core while the page
// shows the form, form.triggerEvent runs one event procedure in it with the
// control values the page sends and answers with what the code changed, and
// form.closeSession forgets it.
#pragma once

#include <string>

namespace vba {
struct InterpreterSession;
}  // namespace vba

namespace core {

// A form session id not in use in the session: "form_" and the session's
// next number.
std::u16string NewFormSessionId(vba::InterpreterSession& session);

}  // namespace core
