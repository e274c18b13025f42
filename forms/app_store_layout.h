// Form layouts kept as application objects (the database's store, or the
// side file beside it): an object of type "Form" whose payload is the form's
// definition JSON, read back into a FormLayout.
//
// The reader is tolerant like the side-file reader (vba/app_side_file.h):
// keys match in any letter case and order, other keys are skipped, white
// space between tokens is allowed and a missing key leaves its field at its
// default. Numbers are rounded half to even to 32 bits (beyond that range
// they raise 6); a flag is true only for the token true.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "forms/form_layout.h"

namespace objects {
class Database;
}

namespace forms {

// The application object of that name and type (a blank type means "Form";
// vba::LoadApplicationObject: the database's store, else the side file)
// read with ReadFormLayoutJson; false, the layout untouched, when neither
// holds it. The message is never written.
bool LoadFormFromAppStore(const objects::Database* db, std::u16string_view formName, std::u16string_view objectType,
                          FormLayout& layout, std::u16string& message);

// Empties the layout (a blank record) and reads the document into it; false
// when the text is not a JSON object. A layout source that stays empty
// becomes "QuorindaleJson".
bool ReadFormLayoutJson(std::u16string_view json, FormLayout& layout);

// Read the array at pos into the layout's section slots (index 0 to 4; other
// indexes ignored, a later object of an index overwriting the slot) and its
// controls (the list starts again); a value that is not an array is skipped.
void ReadLayoutSectionsJson(std::u16string_view text, size_t& pos, FormLayout& layout);
void ReadLayoutControlsJson(std::u16string_view text, size_t& pos, FormLayout& layout);

}  // namespace forms
