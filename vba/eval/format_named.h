// Format of interpreted code: a value and a format text to the displayed
// text. The named formats (Short Date, Currency, Yes/No ...) are recognised
// in any letter case with blanks around them; Yes/No, True/False and On/Off
// answer in English words; every other format text goes to the value
// formatter (automation/format.h) as a format expression, unchanged.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// Null and Empty give ""; an empty format gives the value's text (its
// conversion errors reach the caller). Otherwise nothing raises: a value
// that does not fit the format gives its text, and "" when even that fails.
std::u16string FormatNamed(const rt::Variant& value, std::u16string_view formatText);

}  // namespace vba
