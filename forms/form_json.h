// The form definition JSON: the text form of one FormLayout, compact (no
// white space outside strings) with its members in a fixed order, and the
// form's application object that keeps it in the side file.
#pragma once

#include <string>
#include <string_view>

#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace objects {
class Database;
}

namespace forms {

// {"schemaVersion":2,"formName":..,...,"layoutSource":"QuorindaleJson",
//  "sections":[five slots],"controls":[the first ControlCount controls]}
std::u16string WriteFormDesignJson(const FormLayout& layout);
std::u16string JsonBoolText(bool flag);

// Stores the layout as the application object of that name and type (a blank
// type means "Form"; names and types matched ignoring case) in the
// database's application store (vba/app_object_store.h), where the core
// lists and opens it too. Sets layout.FormName to objectName. False with
// "Database is not open.", "Object name cannot be empty." or the store's
// refusal.
bool SaveFormAppObject(const objects::Database* db, std::u16string_view objectName, std::u16string_view objectType,
                       FormLayout& layout, std::u16string& errorText);
// SaveFormAppObject on the classic window's open database, type "Form".
bool SaveCurrentFormAppObject(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                              std::u16string& errorText);

}  // namespace forms
