// A single-column form over a recordset: a label and a text box per field,
// and optionally one command button, all in the Detail section.
#pragma once

#include <string_view>

#include "forms/form_layout.h"

namespace objects {
class Recordset;
}

namespace forms {

// Always true. Field row k has its label at (300, 240 + 420k) and its text
// box at (1920, 240 + 420k); a button (only for a non-blank caption, named
// buttonName or "Command1") follows the last row. Tagged "AutoForm".
bool BuildAutoFormLayout(std::u16string_view formName, std::u16string_view recordSource, objects::Recordset* recordset,
                         std::u16string_view buttonName, std::u16string_view buttonCaption, FormLayout& layout);

}  // namespace forms
