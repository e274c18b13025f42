// Text measuring for the drawn surfaces of the classic window. Widths come
// from one fixed table of character advances, not from the fonts a machine
// has installed, so column widths and fitted texts are the same on every
// machine and in every test. The header uses no Qt.
#pragma once

#include <string_view>

namespace ui {

// The width in pixels of the text at a point size (the table is for 8
// points and scales linearly; 0 or less counts as 8). A character of the
// wide East Asian ranges counts two average advances.
int MeasureTextWidth(std::u16string_view text, int pointSize = 8);

// The line height in pixels at a point size.
int MeasureTextHeight(int pointSize = 8);

}  // namespace ui
