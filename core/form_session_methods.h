// The form-session methods: form.openSession names a store of a form
// module's module-level variables that lives in the core while the page
// shows the form, form.triggerEvent runs one event procedure in it with the
// control values the page sends and answers with what the code changed, and
// form.closeSession forgets it.
#pragma once

#include <string>

namespace core {

// A session id not in use in this process: "form_" and a counter.
std::u16string NewFormSessionId();

}  // namespace core
