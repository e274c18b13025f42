// The drawing font that agrees with the text-measuring seam. Widths of the
// drawn surfaces come from MeasureTextWidth's fixed table, the same on every
// machine; the font a machine draws a family with may be wider (a missing
// family falls back to whatever the system has). MeasuredFont sizes the font
// so that its real advances of the measuring sample fit the table's width
// for them, so texts sized by the table are not cut when drawn.
#pragma once

#include <QFont>
#include <string_view>

namespace ui {

// The family at the point size (0 or less counts as 8), its pixel size
// lowered until the sample's real width is at most the table's.
QFont MeasuredFont(std::u16string_view family, int pointSize, bool bold = false);

}  // namespace ui
