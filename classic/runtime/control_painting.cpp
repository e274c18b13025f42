/*
 * Draws form controls onto a QPainter, from single strokes up to a whole layout control.
 * PaintLayoutControl compares the control's type text and hands over to the painter for that type,
 * which builds on the box, line and text helpers at the top. Pen, brush and font stay set in the
 * painter from one call to the next and are not restored, so the text painters set their pen after
 * filling and outlining, and measure text in the font it will be drawn with. Colours and fonts
 * taken from the layout fall back to defaults when they hold no usable value.
 */
#include "classic/runtime/control_painting.h"

#include <QFontMetrics>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/screen.h"

namespace classic {

int32_t ColorOrDefault(int32_t color, int32_t fallback) { return color >= 0 && color <= 0xFFFFFF ? color : fallback; }

// Red comes from the low byte: 0x0000FF is pure red and 0xFF0000 pure blue, the reverse of Qt's
// own QRgb order.
QColor ToQColor(int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

void FillBox(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
  // Equal corners still give a box one pixel wide or high, since both corners belong to it; a
  // second corner before the first means there is nothing to fill.
  if (x2 < x1 || y2 < y1) return;
  p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), c);
}

void OutlineBox(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
  p.setPen(QPen(c, 0));
  p.setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the width and height it is given, so
  // the plain differences make the outline end on x2 and y2, the same pixels that FillBox covers.
  p.drawRect(x1, y1, x2 - x1, y2 - y1);
}

void DrawLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
  p.setPen(QPen(c, 0));
  p.drawLine(x1, y1, x2, y2);
}

void PrintAt(QPainter& p, int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  // drawText expects the baseline, so the font's ascent is added to turn y into the top of the
  // text.
  p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()),
             QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

int TextWidth(const QPainter& p, std::u16string_view text) {
  return QFontMetrics(p.font()).horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void SetFont(QPainter& p, const QString& family, int points, bool bold) {
  QFont f(family);
  // Qt does not accept a point size of zero or less, so such sizes become 11.
  f.setPointSize(points > 0 ? points : 11);
  f.setBold(bold);
  p.setFont(f);
}

// Removes one UTF-16 unit at a time and measures again in the painter's current font, so the font
// has to be set before the call. A negative maxWidth ends with an empty string.
std::u16string TrimTextToWidth(const QPainter& p, std::u16string_view text, int maxWidth) {
  std::u16string t(text);
  while (!t.empty() && TextWidth(p, t) > maxWidth) t.pop_back();
  return t;
}

void PaintCheckBoxGlyph(QPainter& p, int x, int y, int /*width*/, int height, const rt::Variant& value) {
  bool ticked = false;
  if (!rt::IsNullOrEmpty(value)) {
    rt::ErrState st;
    // A value that cannot be converted leaves ticked false, so the box is drawn empty instead of
    // the error stopping the painting.
    rt::Step(st, [&] { ticked = rt::ToBoolean(value); });
  }
  // The box is 13 pixels square and centred in taller controls: height 20 at y 0 gives top 7 / 2 =
  // 3. In lower controls it starts at y and may reach below them.
  const int top = height > 13 ? y + (height - 13) / 2 : y;
  FillBox(p, x, top, x + 12, top + 12, Grey(255));
  OutlineBox(p, x, top, x + 12, top + 12, Grey(128));
  if (ticked) {
    DrawLine(p, x + 3, top + 6, x + 5, top + 9, Grey(32));
    DrawLine(p, x + 5, top + 9, x + 10, top + 3, Grey(32));
  }
}

void PaintRecordSelector(QPainter& p, int top, int height, int width, std::u16string_view glyph) {
  if (width <= 0 || height <= 0) return;
  FillBox(p, 0, top, width - 1, top + height - 1, Grey(230));
  OutlineBox(p, 0, top, width - 1, top + height - 1, Grey(160));
  // Without a glyph the strip is still filled and framed.
  if (glyph.empty()) return;
  SetFont(p, QStringLiteral("Segoe UI Symbol"), 7, false);
  p.setPen(Grey(64));
  PrintAt(p, 3, top + 2, glyph);
}

void PaintOptionButton(QPainter& p, int x, int y, int /*width*/, int height, bool selected,
                       std::u16string_view caption) {
  const int cx = x + 7;
  const int cy = y + height / 2;
  p.setBrush(Qt::NoBrush);
  // Radius and grey level, from the outside in: a darker and a lighter edge, then two white rings.
  // There is no brush, so the ellipses leave their inside as it was.
  const std::pair<int, int> rings[] = {{6, 128}, {5, 160}, {4, 255}, {3, 255}};
  for (const auto& [r, grey] : rings) {
    p.setPen(QPen(Grey(grey), 0));
    p.drawEllipse(QPoint(cx, cy), r, r);
  }
  if (selected) {
    p.setPen(QPen(Grey(32), 0));
    // Circles of radius 3, 2 and 1 and the centre point build up the dot; the largest one replaces
    // the inner white ring.
    for (int r = 3; r >= 1; --r) p.drawEllipse(QPoint(cx, cy), r, r);
    p.drawPoint(cx, cy);
  }
  if (caption.empty()) return;
  SetFont(p, QStringLiteral("Segoe UI"), 8, false);
  p.setPen(Grey(0));
  PrintAt(p, x + 16, y + (height - QFontMetrics(p.font()).height()) / 2, caption);
}

void PaintOptionGroupFrame(QPainter& p, int x, int y, int width, int height, std::u16string_view caption) {
  if (width <= 0 || height <= 0) return;
  // The top edge lies 6 pixels below y, so the caption, drawn from y, sits across it.
  const int ly = y + 6;
  SetFont(p, QStringLiteral("Segoe UI"), 8, false);
  const QColor edge = Grey(160);
  if (!caption.empty()) {
    // Measured after SetFont, because the width depends on the font. The 8 extra pixels are 4 on
    // both sides of the caption: 40 pixels of text make a gap of 48, from x + 10 to x + 58, with
    // the text starting at x + 14.
    const int gap = TextWidth(p, caption) + 8;
    DrawLine(p, x, ly, x + 10, ly, edge);
    DrawLine(p, x + 10 + gap, ly, x + width - 1, ly, edge);
    p.setPen(Grey(64));
    PrintAt(p, x + 14, y, caption);
  } else {
    DrawLine(p, x, ly, x + width - 1, ly, edge);
  }
  DrawLine(p, x, ly, x, y + height - 1, edge);
  DrawLine(p, x, y + height - 1, x + width - 1, y + height - 1, edge);
  DrawLine(p, x + width - 1, ly, x + width - 1, y + height - 1, edge);
}

// Uses the font the caller has set, both for trimming and for drawing.
void DrawGridCell(QPainter& p, int x, int y, int w, int h, std::u16string_view text, const QColor& back,
                  bool rightAlign) {
  FillBox(p, x, y, x + w - 1, y + h - 1, back);
  OutlineBox(p, x, y, x + w - 1, y + h - 1, Grey(208));
  p.setPen(Grey(32));
  const std::u16string t = TrimTextToWidth(p, text, w - 6);
  int dx = x + 4;
  if ((rt::ContainsArabicText(t) || rightAlign) && w > 0) {
    dx = x + w - TextWidth(p, t) - 4;
    // The trim lets through text up to w - 6 wide, for which the line above gives x + 2; the clamp
    // keeps it at the left margin of 4.
    if (dx < x + 4) dx = x + 4;
  }
  PrintAt(p, dx, y + 2, t);
}

void ApplyControlFont(QPainter& p, const forms::LayoutControl& ctl) {
  const QString family = ctl.FontName.empty()
                             ? QStringLiteral("Calibri")
                             : QString::fromUtf16(ctl.FontName.data(), static_cast<qsizetype>(ctl.FontName.size()));
  SetFont(p, family, ctl.FontSize > 0 ? ctl.FontSize : 11, ctl.FontBold);
}

namespace {

const forms::LayoutControl& At(const forms::FormLayout& layout, int32_t index) {
  // Stops a bad index here, so the painters can use the reference without checking it again.
  if (index < 0 || size_t(index) >= layout.Controls.size()) rt::Raise(9, u"PaintLayoutControl");
  return layout.Controls[size_t(index)];
}

}  // namespace

void PaintLabelControl(QPainter& p, const forms::FormLayout& layout, int32_t index, int x, int y) {
  const forms::LayoutControl& ctl = At(layout, index);
  ApplyControlFont(p, ctl);
  p.setPen(ToQColor(ColorOrDefault(ctl.ForeColor, kBlack)));
  const int w = TwipsToPixelsX(ctl.WidthTw);
  int dx = x + 1;
  // Right alignment needs a width to align in, so a label of width 0 stays at the left. A caption
  // wider than its label starts at x.
  if ((layout.RightToLeft || rt::ContainsArabicText(ctl.Caption)) && w > 0) {
    dx = x + w - TextWidth(p, ctl.Caption) - 2;
    if (dx < x) dx = x;
  }
  PrintAt(p, dx, y + 1, ctl.Caption);
}

void PaintBoxedText(QPainter& p, const forms::FormLayout& layout, int32_t index, int x, int y, int width, int height,
                    std::u16string_view text) {
  const forms::LayoutControl& ctl = At(layout, index);
  if (width <= 0 || height <= 0) return;
  FillBox(p, x, y, x + width - 1, y + height - 1, ToQColor(ColorOrDefault(ctl.BackColor, kWhite)));
  OutlineBox(p, x, y, x + width - 1, y + height - 1, Grey(160));
  // The font has to be in place before the text is measured for right alignment.
  ApplyControlFont(p, ctl);
  p.setPen(ToQColor(ColorOrDefault(ctl.ForeColor, kBlack)));
  int dx = x + 3;
  if (layout.RightToLeft || rt::ContainsArabicText(text)) {
    dx = x + width - TextWidth(p, TrimTextToWidth(p, text, width - 6)) - 4;
    if (dx < x + 3) dx = x + 3;
  }
  PrintAt(p, dx, y + 2, text);
}

void PaintLayoutControl(QPainter& p, FormRuntime& fr, int32_t index, int x, int y, int width, int height, int mode,
                        const rt::Variant& recordset) {
  const forms::FormLayout& layout = fr.FormViewLayout;
  const forms::LayoutControl& ctl = At(layout, index);
  const std::u16string& type = ctl.CtlType;
  const bool withValues = mode == 1 || mode == 3;
  // A type that matches none of the names below paints nothing.
  auto is = [&](std::u16string_view name) { return rt::TextEquals(type, name); };
  if (is(u"Label")) {
    PaintLabelControl(p, layout, index, x, y);
  } else if (is(u"TextBox") || is(u"ComboBox") || is(u"ListBox") || is(u"Image")) {
    const std::u16string text = withValues ? fr.ControlDisplayText(index, recordset) : std::u16string();
    PaintBoxedText(p, layout, index, x, y, width, height, text);
  } else if (is(u"OptionButton")) {
    PaintOptionButton(p, x, y, width, height, false, ctl.Caption);
  } else if (is(u"OptionGroup")) {
    PaintOptionGroupFrame(p, x, y, width, height, ctl.Caption);
  } else if (is(u"CheckBox")) {
    const rt::Variant value = withValues ? fr.ControlBoundValue(index, recordset) : rt::Variant::Null();
    PaintCheckBoxGlyph(p, x, y, width, height, value);
  } else if (is(u"CommandButton")) {
    PaintBoxedText(p, layout, index, x, y, width, height, ctl.Caption.empty() ? ctl.CtlName : ctl.Caption);
  } else if (is(u"Line")) {
    // Runs from the top-left corner to the opposite one, so a height of 0 gives a horizontal line
    // and a width of 0 a vertical one.
    DrawLine(p, x, y, x + width, y + height, ToQColor(ColorOrDefault(ctl.ForeColor, kBlack)));
  } else if (is(u"Rectangle")) {
    OutlineBox(p, x, y, x + width - 1, y + height - 1, ToQColor(ColorOrDefault(ctl.ForeColor, kBlack)));
  } else if (is(u"Subform")) {
    PaintBoxedText(p, layout, index, x, y, width, height, ctl.SourceObject);
  }
}

}  // namespace classic
