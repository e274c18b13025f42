// The application object methods: app.listObjects, app.getForm,
// app.saveForm, app.getReport, app.saveReport, app.getModule, app.saveModule
// and app.deleteObject. A successful save or delete is followed by one
// app.changed notification.
#pragma once

#include <string_view>

namespace core {

// A stored text that an answer inserts as a JSON value must be one, so that
// the answer frame stays well-formed.
bool IsJsonValueText(std::u16string_view text);

}  // namespace core
