// The layout cache text: one form's layout with its stamp, its source tag
// and its defaulted-property lists, as lines of TAB-separated fields ended by
// CR LF:
//
//   QDLAYOUT  1  stamp  source
//   FORM      name  recordSource  defaultView  selectors  navigation
//             additions  widthTw  controlCount  formDefaulted
//   SECTION   index  present  heightTw  backColor        (five lines, 0 to 4)
//   CTL       24 control fields  controlDefaulted        (one per control)
//   END       controlCount
//
// Texts are escaped (\\ \t \r \n, and \uXXXX for every code unit outside 32
// to 126), so the text is plain printable ASCII with TAB, CR and LF. Numbers
// are plain decimal, flags "1" and "0". TextAlign, ReadingOrder and both
// right-to-left flags are not carried.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/form_layout.h"

namespace forms {

// defaultedText is the lists joined by LF: the form's, then one per control.
std::u16string FormatLayoutText(const FormLayout& layout, std::u16string_view stamp, std::u16string_view defaultedText);

// True when the whole text is well formed and carries expectedStamp (case
// ignored); then layout, source and defaultedText hold what it says. On
// false the layout is untouched and source and defaultedText are empty.
bool ParseLayoutText(std::u16string_view text, std::u16string_view expectedStamp, FormLayout& layout,
                     std::u16string& source, std::u16string& defaultedText);

std::u16string EscapeLayoutField(std::u16string_view value);
// Clears ok on a malformed escape (never sets it).
std::u16string UnescapeLayoutField(std::u16string_view value, bool& ok);
std::u16string FormatLayoutFlag(bool value);
bool ParseLayoutFlag(std::u16string_view value, bool& ok);
int32_t ParseLayoutInt(std::u16string_view value, bool& ok);

}  // namespace forms
