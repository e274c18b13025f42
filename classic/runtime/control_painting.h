// The painters of drawn controls: labels, boxed texts, option buttons,
// option group frames, check box glyphs, grid cells and record selectors.
// Each paints with the given QPainter into whatever image it was begun on
// (the form view surface, a subform surface, the form design surface), so
// the same painter serves every surface. Coordinates are pixels of that
// surface; boxes given by two corners include both.
#pragma once

#include <QColor>
#include <QPainter>
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "forms/form_layout.h"

namespace classic {

class FormRuntime;

// The layout colour when it is one (0 to 16777215, red in the low byte),
// else the default.
int32_t ColorOrDefault(int32_t color, int32_t fallback);
inline constexpr int32_t kWhite = 0xFFFFFF;
inline constexpr int32_t kBlack = 0;
QColor ToQColor(int32_t rgb);
inline QColor Grey(int n) { return QColor(n, n, n); }

// Record-selector glyphs: the current record, the current record with
// unsaved edits, the new-record row.
inline constexpr char16_t kCurrentGlyph[] = u"\u25B6";
inline constexpr char16_t kDirtyGlyph[] = u"\u270E";
inline constexpr char16_t kNewRowGlyph[] = u"*";

// Painting helpers on any surface.
void FillBox(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);
void OutlineBox(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);
void DrawLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);
// Text with its top-left corner at (x, y) in the painter's font and pen.
void PrintAt(QPainter& p, int x, int y, std::u16string_view text);
int TextWidth(const QPainter& p, std::u16string_view text);
void SetFont(QPainter& p, const QString& family, int points, bool bold);

// The text shortened from its end until it is at most maxWidth wide.
std::u16string TrimTextToWidth(const QPainter& p, std::u16string_view text, int maxWidth);

void PaintCheckBoxGlyph(QPainter& p, int x, int y, int width, int height, const rt::Variant& value);
void PaintRecordSelector(QPainter& p, int top, int height, int width, std::u16string_view glyph);
void PaintOptionButton(QPainter& p, int x, int y, int width, int height, bool selected, std::u16string_view caption);
void PaintOptionGroupFrame(QPainter& p, int x, int y, int width, int height, std::u16string_view caption);
void DrawGridCell(QPainter& p, int x, int y, int width, int height, std::u16string_view text, const QColor& back,
                  bool rightAlign);

// Painters of one layout control of the form open in Form View.
void ApplyControlFont(QPainter& p, const forms::LayoutControl& ctl);
void PaintLabelControl(QPainter& p, const forms::FormLayout& layout, int32_t index, int x, int y);
void PaintBoxedText(QPainter& p, const forms::FormLayout& layout, int32_t index, int x, int y, int width, int height,
                    std::u16string_view text);
// Paint modes: 1 a record row, 2 the new-record row, 3 a subform's header
// and footer from a record; values are shown in modes 1 and 3.
void PaintLayoutControl(QPainter& p, FormRuntime& fr, int32_t index, int x, int y, int width, int height, int mode,
                        const rt::Variant& recordset);

}  // namespace classic
