// Formatting values for display: the named formats and the format
// expressions (date, number and text patterns) in the fixed en-US locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace rt {

// Formats v with `format`, one of:
//   an empty text: the value's text (ToText);
//   a named format, compared ignoring ASCII case: "General Date", "Long Date",
//   "Medium Date", "Short Date", "Long Time", "Medium Time", "Short Time",
//   "Currency", "Fixed", "Standard", "Percent", "Scientific",
//   "General Number", "Yes/No", "True/False", "On/Off";
//   a format expression with up to four ";" sections:
//     dates  d dd ddd dddd ddddd dddddd w ww m mm mmm mmmm q y yy yyyy
//            h hh n nn s ss ttttt c AM/PM am/pm A/P a/p AMPM (case-insensitive;
//            an m after h or hh means minutes; h is 12-hour with a designator)
//     numbers 0 # . , % E+ E- e+ e- (sections positive;negative;zero;null)
//     text   @ & < > ! (sections text;empty)
//     literals \x, "quoted", and - + / : _ , . ( ) $ space T.
// Numbers round half away from zero on their 15-significant-digit decimal
// form (0.125 with "0.00" gives "0.13"); a fraction of only "#" places that
// comes out empty drops its point ("0.##" writes 5 as "5").
// Null and Empty give the null section of a number format (the empty section
// of a text format), else "". A value that does not fit the format raises the
// conversion's error (13, 6); an unknown pattern character raises 5.
std::u16string FormatValue(const Variant& v, std::u16string_view format);

// A colour as "&H" and upper-case hexadecimal without leading zeros; negative
// values give all 8 digits of their 32-bit form: -2147483643 -> "&H80000005".
std::u16string HexColour(int32_t v);

}  // namespace rt
