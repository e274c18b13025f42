// Placement of a form's controls, the datasheet and continuous rows, the
// subform slots and the form view renderer.
#include <QComboBox>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/form_view.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/qt_text.h"
#include "classic/runtime/screen.h"
#include "classic/runtime/subform_source.h"
#include "engine/objects/recordset.h"
#include "forms/auto_form.h"
#include "forms/layout_loader.h"
#include "vba/session.h"

namespace classic {

namespace {

bool Is(std::u16string_view type, std::u16string_view name) { return rt::TextEquals(type, name); }
bool Contains(std::u16string_view text, std::u16string_view part) {
  return rt::FoldText(text).find(rt::FoldText(part)) != std::u16string::npos;
}
// Counts as having a record only when Step reports success and both flags read false. Because
// outside starts out true, a failed read of EOF or BOF gives the answer "no record" instead of an
// error.
bool HasCurrentRecord(const rt::Variant& rs) {
  rt::ErrState st;
  bool outside = true;
  return rt::Step(st, [&] { outside = late::Flag(rs, u"EOF") || late::Flag(rs, u"BOF"); }) && !outside;
}

// Pixel sizes of the datasheet. The same header and row heights are handed to SetRowGeometry after
// painting, so the stored geometry matches what was drawn.
constexpr int kHeaderRow = 22, kGridRow = 20, kGridSelector = 16;
const QColor kCurrentRowFill(221, 235, 247);

}  // namespace

// ---- Placement -----------------------------------------------------------------------

PictureSurface* FormViewRenderer::GetSubformSurface(int slot) const {
  // Slots are numbered from 1 while the arrays start at 0. Any number outside 1 to kSubformSlots
  // gives null.
  return slot >= 1 && slot <= kSubformSlots ? w_.subformSurfaces[size_t(slot - 1)] : nullptr;
}
QScrollBar* FormViewRenderer::GetSubformScrollBar(int slot) const {
  return slot >= 1 && slot <= kSubformSlots ? w_.subformScrollBars[size_t(slot - 1)] : nullptr;
}

// Trims only the right and bottom edges. A box that starts left of or above the area is rejected
// whole, as is an empty one, and then width and height stay as they were. With an area 952 wide, x
// = 900 and width = 100 leave a width of 52.
bool FormViewRenderer::ClipToArea(int x, int y, int& width, int& height, int areaWidth, int areaHeight) {
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= areaWidth || y >= areaHeight) return false;
  if (x + width > areaWidth) width = areaWidth - x;
  if (y + height > areaHeight) height = areaHeight - y;
  return true;
}

// Clipping works in surface coordinates, and the origin is added only afterwards for setGeometry.
// With keepHeight the widget keeps the height it already has, which RenderLayoutControls asks for
// with combo boxes.
void FormViewRenderer::PlacePooledControl(QWidget* c, bool keepHeight, int x, int y, int width, int height,
                                          int areaWidth, int areaHeight, int originX, int originY) {
  if (!c) return;
  int w = width, h = height;
  if (!ClipToArea(x, y, w, h, areaWidth, areaHeight)) {
    c->setVisible(false);
    return;
  }
  c->setGeometry(x + originX, y + originY, w, keepHeight ? c->height() : h);
  c->setVisible(true);
  c->raise();
}

// Hands out subform slots in layout order. Once they are used up, a further subform counts as
// read-only and is painted as a box with its source object's name.
void FormViewRenderer::PlaceSubformControl(int32_t index, int x, int y, int width, int height, int areaWidth,
                                           int areaHeight, int originX, int originY) {
  if (SubformSlotsUsed >= kSubformSlots) {
    ++ReadOnlyControlCount;
    if (painter_)
      PaintBoxedText(*painter_, rt_.FormViewLayout, index, x, y, width, height,
                     rt_.FormViewLayout.Controls[size_t(index)].SourceObject);
    return;
  }
  // The slot is claimed before clipping, so a subform that falls outside the area is hidden but
  // still active, and RenderFormView still loads rows for it.
  const int slot = ++SubformSlotsUsed;
  Subforms[size_t(slot - 1)].active = true;
  Subforms[size_t(slot - 1)].controlIndex = index;
  PictureSurface* s = GetSubformSurface(slot);
  QScrollBar* b = GetSubformScrollBar(slot);
  if (!s) return;
  int w = width, h = height;
  if (!ClipToArea(x, y, w, h, areaWidth, areaHeight)) {
    s->setVisible(false);
    b->setVisible(false);
    return;
  }
  // The scroll bar is cut out of the control's own width, and only from 48 pixels up. A width of
  // 200 gives a surface of 184 with the bar starting at x + 184; a width of 40 goes to the surface
  // entirely.
  const int sb = w >= 48 ? 16 : 0;
  s->setGeometry(x + originX, y + originY, w - sb, h);
  s->setVisible(true);
  s->raise();
  if (sb) {
    b->setGeometry(x + originX + w - 16, y + originY, 16, h);
    b->setVisible(true);
    b->raise();
  } else {
    b->setVisible(false);
  }
}

// Draws one pass over the layout. Mode 0 places live widgets from the pool; the other modes only
// paint. Callers use mode 1 for an existing row, 2 for the new row and 3 for a subform's header
// and footer. A negative top leaves that section out, which is how one pass can be limited to
// certain bands.
void FormViewRenderer::RenderLayoutControls(int detailTop, int headerTop, int footerTop, int selectorWidth,
                                            int areaWidth, int areaHeight, int originX, int originY, int mode,
                                            const rt::Variant& recordset) {
  const forms::FormLayout& layout = rt_.FormViewLayout;
  for (size_t ci = 0; ci < layout.Controls.size(); ++ci) {
    const int32_t i = int32_t(ci);
    const forms::LayoutControl ctl = layout.Controls[ci];
    if (!ctl.Visible) continue;
    int top = ctl.Section == 0 ? detailTop : ctl.Section == 1 ? headerTop : ctl.Section == 2 ? footerTop : -1;
    // Row passes repeat for each row, so header and footer controls are dropped here even if a
    // caller passes a top for them.
    if ((mode == 1 || mode == 2) && ctl.Section != 0) top = -1;
    if (top < 0) continue;
    int x = selectorWidth + TwipsToPixelsX(ctl.LeftTw);
    const int y = top + TwipsToPixelsY(ctl.TopTw);
    const int w = TwipsToPixelsX(ctl.WidthTw);
    const int h = TwipsToPixelsY(ctl.HeightTw);
    // Mirrors the control inside the wider of the form and the area. With a mirror width of 952, a
    // control at x = 10 and 100 wide moves to 842.
    if (layout.RightToLeft) {
      int m = TwipsToPixelsX(layout.FormWidthTw);
      if (m <= 0 || m < areaWidth) m = areaWidth;
      x = m - x - w;
    }
    if (mode != 0) {
      if (painter_) PaintLayoutControl(*painter_, rt_, i, x, y, w, h, mode, recordset);
      continue;
    }
    const std::u16string& type = ctl.CtlType;
    const QColor fore = ToQColor(ColorOrDefault(ctl.ForeColor, kBlack));
    if (Is(type, u"Label")) {
      if (painter_) PaintLabelControl(*painter_, layout, i, x, y);
    } else if (Is(type, u"TextBox") || Is(type, u"ComboBox") || Is(type, u"CommandButton") || Is(type, u"CheckBox") ||
               Is(type, u"ListBox")) {
      const int32_t n = AcquirePooledControl(type);
      // A positive number is a pool entry. The owner is stored before ApplyControlProperties,
      // which is given nothing but the pool number. RenderFormView later hides every entry that
      // still has no owner.
      if (n > 0) {
        PoolOwner[size_t(n)] = i;
        QWidget* c = GetPooledControl(n);
        ApplyControlProperties(n);
        PlacePooledControl(c, Is(type, u"ComboBox"), x, y, w, h, areaWidth, areaHeight, originX, originY);
        if (c) c->setLayoutDirection(layout.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
      } else {
        // With no pool entry to be had, the control is painted as boxed text: caption or, failing
        // that, name for buttons and check boxes, the source value for the rest.
        ++ReadOnlyControlCount;
        const std::u16string text = Is(type, u"CommandButton") || Is(type, u"CheckBox")
                                        ? (ctl.Caption.empty() ? ctl.CtlName : ctl.Caption)
                                        : rt_.GetControlSourceValue(i);
        if (painter_) PaintBoxedText(*painter_, layout, i, x, y, w, h, text);
      }
    } else if (Is(type, u"Line")) {
      if (painter_) DrawLine(*painter_, x, y, x + w, y + h, fore);
    } else if (Is(type, u"Rectangle")) {
      if (painter_) OutlineBox(*painter_, x, y, x + w - 1, y + h - 1, fore);
    } else if (Is(type, u"Subform")) {
      PlaceSubformControl(i, x, y, w, h, areaWidth, areaHeight, originX, originY);
    } else if (Is(type, u"OptionButton")) {
      // The selected state comes from SearchMatchMode, matched by name or caption ignoring case.
      // The first test wins, and a button that matches neither pair is drawn unselected.
      bool selected = false;
      if (Contains(ctl.CtlName, u"Option16") || Contains(ctl.Caption, u"Start"))
        selected = SearchMatchMode == 1;
      else if (Contains(ctl.CtlName, u"Option18") || Contains(ctl.Caption, u"Any"))
        selected = SearchMatchMode == 0;
      if (painter_) PaintOptionButton(*painter_, x, y, w, h, selected, ctl.Caption.empty() ? ctl.CtlName : ctl.Caption);
    } else if (Is(type, u"OptionGroup")) {
      if (painter_) PaintOptionGroupFrame(*painter_, x, y, w, h, ctl.Caption);
    } else if (Is(type, u"Image")) {
      if (painter_) PaintBoxedText(*painter_, layout, i, x, y, w, h, rt_.GetControlSourceValue(i));
    }
  }
}

// ---- Rows ------------------------------------------------------------------------------

FormViewRenderer::RowWindow FormViewRenderer::ComputeRowWindow(int32_t count, int32_t visible, bool allowAdditions,
                                                               int32_t topRow) {
  // The new row counts as one more row to scroll to. With count 10, visible 4 and additions
  // allowed, the total is 11 and scrollMax 7; a requested top row of 9 becomes 7, rows 7 to 9 are
  // shown, and since 10 - 7 = 3 is below 4 the new row follows them.
  if (count < 0) count = 0;
  if (visible < 1) visible = 1;
  const int32_t total = count + (allowAdditions ? 1 : 0);
  RowWindow r;
  r.scrollMax = std::max(total - visible, 0);
  r.topRow = std::max(std::min(topRow, r.scrollMax), 0);
  r.rowsShown = std::max(std::min(count - r.topRow, visible), 0);
  r.newRowShown = allowAdditions && r.topRow <= count && (count - r.topRow) < visible;
  return r;
}

// Shared by the form's bar and the subform bars, each with its own guard flag. The guard and the
// signal blocker both cover the whole update, since changing the range or value would otherwise
// emit valueChanged in the middle of a paint.
void FormViewRenderer::ConfigureScrollBar(QScrollBar* bar, int32_t m, int32_t l, int32_t value, bool& guard) {
  if (!bar) return;
  // The range stops at 32767 and the value is held to the same limit, so a maximum of 40000
  // becomes 32767. A maximum of 0 leaves the bar disabled.
  if (m > 32767) m = 32767;
  if (l < 1) l = 1;
  const FlagScope updating(guard);
  const QSignalBlocker block(bar);
  bar->setMinimum(0);
  bar->setMaximum(m);
  bar->setSingleStep(1);
  bar->setPageStep(l);
  bar->setValue(value <= m ? value : m);
  bar->setEnabled(m > 0);
}

// Takes the bar's position from FormViewTopRow, so painters must store the clamped top row before
// calling this.
void FormViewRenderer::ConfigureFormScrollBar(int32_t maximum, int32_t largeChange) {
  ConfigureScrollBar(w_.formViewScrollBar, maximum, largeChange, FormViewTopRow, ScrollBarUpdating);
}

// Looks first for a label attached to the control, then for one named after it with "_Label"
// added, and falls back to the control's name. Labels with an empty caption are passed over. An
// index out of range throws through at().
std::u16string FormViewRenderer::GetColumnCaption(int32_t index) const {
  const auto& controls = rt_.FormViewLayout.Controls;
  const std::u16string n = controls.at(size_t(index)).CtlName;
  for (const auto& c : controls)
    if (Is(c.CtlType, u"Label") && !c.ParentLabelOf.empty() && rt::TextEquals(c.ParentLabelOf, n) && !c.Caption.empty())
      return c.Caption;
  for (const auto& c : controls)
    if (Is(c.CtlType, u"Label") && rt::TextEquals(c.CtlName, n + u"_Label") && !c.Caption.empty()) return c.Caption;
  return n;
}

// The grid of a datasheet on the current painter: the form view's own
// (slot 0, its recordset walked by a row cursor) or a subform slot's
// (the slot's recordset, its first row current).
void FormViewRenderer::PaintDatasheetGrid(int W, int H, const rt::Variant& recordset, int32_t count, int32_t current,
                                          int32_t& topRow, bool formView, QScrollBar* bar) {
  QPainter& p = *painter_;
  const forms::FormLayout& layout = rt_.FormViewLayout;
  struct Column {
    int32_t index;
    std::u16string caption;
    int width;
    bool check;
  };
  // Only visible detail controls that can show a value become columns, in layout order. Labels
  // serve as captions, and header and footer controls do not appear in a datasheet.
  std::vector<Column> columns;
  for (size_t i = 0; i < layout.Controls.size(); ++i) {
    const auto& c = layout.Controls[i];
    if (!c.Visible || c.Section != 0) continue;
    if (Is(c.CtlType, u"TextBox") || Is(c.CtlType, u"ComboBox") || Is(c.CtlType, u"CheckBox") ||
        Is(c.CtlType, u"ListBox") || Is(c.CtlType, u"OptionButton"))
      columns.push_back({int32_t(i), GetColumnCaption(int32_t(i)), 0, Is(c.CtlType, u"CheckBox")});
  }
  p.fillRect(QRect(0, 0, W, H), Qt::white);
  // The font must be set before the widths are worked out, because TextWidth measures with the
  // painter's current font.
  SetFont(p, QStringLiteral("Calibri"), 11, false);
  for (Column& col : columns) {
    col.width = TwipsToPixelsX(layout.Controls[size_t(col.index)].WidthTw);
    // The wider of the layout width and the caption plus 10 pixels, held between 24 and 240. A 60
    // pixel control with an 85 pixel caption gets 95.
    col.width = std::clamp(std::max(col.width, TextWidth(p, col.caption) + 10), 24, 240);
  }
  // Counts whole rows below the header: a height of 520 gives (520 - 22) / 20 = 24. At least one
  // row is assumed, however small the surface.
  const int32_t visible = std::max((H - kHeaderRow) / kGridRow, 1);
  // Brings the current row back into view, except during a scroll repaint, where it would undo the
  // user's scrolling. With current 30, topRow 0 and 24 visible rows, topRow becomes 7 and row 30
  // is the last one shown.
  if (formView && !ScrollRepaint) {
    if (current < topRow) topRow = current;
    if (current >= topRow + visible) topRow = current - visible + 1;
  }
  const RowWindow win = ComputeRowWindow(count, visible, layout.AllowAdditions, topRow);
  topRow = win.topRow;
  if (formView) ConfigureFormScrollBar(win.scrollMax, visible);

  // Runs the drawing callback for each column from left to right and stops at the first one that
  // would start beyond the right edge. Header, data and new row share it, so their cells line up.
  auto eachColumn = [&](auto&& draw) {
    int x = kGridSelector;
    for (const Column& col : columns) {
      if (x >= W) break;
      draw(col, x);
      x += col.width;
    }
  };
  PaintRecordSelector(p, 0, kHeaderRow, kGridSelector, u"");
  SetFont(p, QStringLiteral("Calibri"), 11, false);
  eachColumn(
      [&](const Column& col, int x) { DrawGridCell(p, x, 0, col.width, kHeaderRow, col.caption, Grey(240), false); });

  if (win.rowsShown > 0) {
    bool isClone = false;
    rt::Variant cursor;
    // The form view walks its rows on a cursor from OpenRowCursor, which must be closed again with
    // the same isClone flag. A subform moves through its own recordset instead, starting at
    // topRow.
    if (formView)
      cursor = rt_.OpenRowCursor(topRow, isClone);
    else {
      cursor = recordset;
      FormRuntime::MoveToRow(cursor, topRow, count);
    }
    for (int32_t r = topRow; r < topRow + win.rowsShown; ++r) {
      const int y = kHeaderRow + kGridRow * (r - topRow);
      const bool isCurrent = r == current;
      // The glyph for unsaved edits is used only in the form's own grid, as RecordDirty says
      // nothing about a subform's rows.
      PaintRecordSelector(p, y, kGridRow, kGridSelector,
                          isCurrent ? (formView && RecordDirty ? kDirtyGlyph : kCurrentGlyph) : u"");
      const QColor fill = isCurrent ? kCurrentRowFill : QColor(Qt::white);
      SetFont(p, QStringLiteral("Calibri"), 11, false);
      eachColumn([&](const Column& col, int x) {
        if (col.check) {
          DrawGridCell(p, x, y, col.width, kGridRow, u"", fill, false);
          // Centres the 13 pixel box in the column; a width of 61 puts it 24 pixels in.
          PaintCheckBoxGlyph(p, x + (col.width - 13) / 2, y, 13, kGridRow, rt_.ControlBoundValue(col.index, cursor));
        } else {
          DrawGridCell(p, x, y, col.width, kGridRow, rt_.ControlDisplayText(col.index, cursor), fill, false);
        }
      });
      // One advance per painted row keeps the cursor in step with r.
      FormRuntime::AdvanceRecord(cursor);
    }
    if (formView) rt_.CloseRowCursor(cursor, isClone, count);
  }
  // The new row sits right after the last record. With count 10 and topRow 7 it starts at 22 + 20
  // * 3 = 82.
  if (win.newRowShown) {
    const int y = kHeaderRow + kGridRow * (count - topRow);
    PaintRecordSelector(p, y, kGridRow, kGridSelector, kNewRowGlyph);
    eachColumn([&](const Column& col, int x) { DrawGridCell(p, x, y, col.width, kGridRow, u"", Qt::white, false); });
  }
  // The row geometry fields describe the main form alone, so a subform grid leaves them untouched
  // and only updates its own scroll bar.
  if (formView)
    SetRowGeometry(kHeaderRow, kGridRow, count, win);
  else
    ConfigureScrollBar(bar, win.scrollMax, visible, topRow, SubformScrollUpdating);
}

// With no recordset or a negative count the grid is drawn as empty, which leaves the header and,
// if additions are allowed, the new row.
void FormViewRenderer::PaintFormDatasheet(int W, int H) {
  int32_t count = rt_.GetRecordCount();
  if (!late::IsSet(rt_.GetCurrentRecordset()) || count < 0) count = 0;
  const int32_t current = rt_.GetCurrentRecordPosition(count);
  PaintDatasheetGrid(W, H, rt_.GetCurrentRecordset(), count, current, FormViewTopRow, true, nullptr);
}

// Paints the rows that are not current as pictures and puts the live widgets on the current row
// alone, so one set of pooled controls serves the whole list. hh, dh and fh are the header, detail
// and footer heights, ft is the footer's top and sw the selector width.
void FormViewRenderer::PaintContinuousRows(int W, int H, int x0, int y0, int hh, int dh, int fh, int ft, int sw) {
  int32_t count = rt_.GetRecordCount();
  if (!late::IsSet(rt_.GetCurrentRecordset()) || count < 0) count = 0;
  if (dh < 1) dh = 1;
  const int32_t visible = std::max((H - hh - fh) / dh, 1);
  const int32_t current = rt_.GetCurrentRecordPosition(count);
  if (!ScrollRepaint) {
    if (current < FormViewTopRow) FormViewTopRow = current;
    if (current >= FormViewTopRow + visible) FormViewTopRow = current - visible + 1;
  }
  const RowWindow win = ComputeRowWindow(count, visible, rt_.FormViewLayout.AllowAdditions, FormViewTopRow);
  FormViewTopRow = win.topRow;
  ConfigureFormScrollBar(win.scrollMax, visible);
  const int32_t top = FormViewTopRow;
  // When the current row is the only one shown, there is nothing to paint from another record and
  // no cursor is opened.
  const bool otherRows = win.rowsShown > 1 || (win.rowsShown == 1 && current != top);
  if (otherRows) {
    bool isClone = false;
    const rt::Variant cursor = rt_.OpenRowCursor(top, isClone);
    for (int32_t r = top; r < top + win.rowsShown; ++r) {
      // The current row is left for the live pass, but the cursor still advances over it below, or
      // the later rows would show the wrong records.
      if (r != current) {
        const int y = hh + (r - top) * dh;
        if (painter_) PaintRecordSelector(*painter_, y, dh, sw, u"");
        RenderLayoutControls(y, -1, -1, sw, W, H, x0, y0, 1, cursor);
      }
      FormRuntime::AdvanceRecord(cursor);
    }
    rt_.CloseRowCursor(cursor, isClone, count);
  }
  // A current position equal to count means the user is on the new row, which the live pass then
  // draws.
  if (win.newRowShown && current != count) {
    const int y = hh + (count - top) * dh;
    if (painter_) PaintRecordSelector(*painter_, y, dh, sw, kNewRowGlyph);
    RenderLayoutControls(y, -1, -1, sw, W, H, x0, y0, 2, rt::Variant(rt::ObjectPtr()));
  }
  // Stays -1 when the current row is scrolled out of view, so the live pass skips the detail
  // section but still renders header and footer. With hh 30, dh 40, top 5 and current 7 it is 110.
  int liveTop = -1;
  if (top <= current && current < top + visible && (current < count || win.newRowShown))
    liveTop = hh + (current - top) * dh;
  if (liveTop >= 0 && painter_)
    PaintRecordSelector(*painter_, liveTop, dh, sw, current == count ? kNewRowGlyph : kCurrentGlyph);
  RenderLayoutControls(liveTop, 0, ft, sw, W, H, x0, y0, 0, rt::Variant(rt::ObjectPtr()));
  SetRowGeometry(hh, dh, count, win);
}

// Stores where the rows were drawn. RenderFormView clears RowGeometryValid at the start, so the
// flag is set only after a datasheet or continuous pass has got this far.
void FormViewRenderer::SetRowGeometry(int32_t firstRowTop, int32_t rowHeight, int32_t count, const RowWindow& win) {
  FirstRowTop = firstRowTop;
  RowHeight = rowHeight;
  RowRecordCount = count;
  RowsShown = win.rowsShown;
  NewRowShown = win.newRowShown;
  RowGeometryValid = true;
}

// ---- Sections --------------------------------------------------------------------------

int FormViewRenderer::DetailHeight(const forms::FormLayout& layout) const {
  int dh = TwipsToPixelsY(layout.SectionHeightTw[0]);
  // A layout without a detail height gets one from its lowest control edge plus 240 twips, a sixth
  // of an inch. A control at 1200 that is 300 high gives 1740 twips.
  if (dh <= 0) {
    int32_t m = 0;
    for (const auto& c : layout.Controls)
      if (c.Section == 0) m = std::max(m, c.TopTw + c.HeightTw);
    dh = TwipsToPixelsY(m + 240);
  }
  return dh;
}

// Pins the footer to the bottom of the area. The detail height is left to the callers, which also
// push footerTop down when header and detail need more room.
SectionBands ComputeSectionBands(const forms::FormLayout& layout, int H) {
  SectionBands b;
  b.header = layout.SectionPresent[1] ? TwipsToPixelsY(layout.SectionHeightTw[1]) : 0;
  b.footer = layout.SectionPresent[2] ? TwipsToPixelsY(layout.SectionHeightTw[2]) : 0;
  b.footerTop = H - b.footer;
  b.selector = layout.RecordSelectors ? 16 : 0;
  return b;
}

void PaintSectionBands(QPainter& p, const forms::FormLayout& layout, int W, int H, const SectionBands& b) {
  p.fillRect(QRect(0, 0, W, H), ToQColor(ColorOrDefault(layout.SectionBackColor[0], kWhite)));
  // The box corners are inclusive, hence the - 1 on the right and bottom edges. The header and
  // footer go on top of the detail colour that fills the whole area.
  if (b.header > 0) FillBox(p, 0, 0, W - 1, b.header - 1, ToQColor(ColorOrDefault(layout.SectionBackColor[1], kWhite)));
  if (b.footer > 0)
    FillBox(p, 0, b.footerTop, W - 1, b.footerTop + b.footer - 1,
            ToQColor(ColorOrDefault(layout.SectionBackColor[2], kWhite)));
}

// ---- Subforms --------------------------------------------------------------------------

void FormViewRenderer::ResetSubformSlots() {
  // A full reset: clearing rowsKey makes the next render reload the rows, and clearing
  // loadedSource makes it load the layout again too.
  for (int slot = 1; slot <= kSubformSlots; ++slot) {
    rt_.CloseSubformRecordset(slot);
    SubformSlot& s = Subforms[size_t(slot - 1)];
    s.active = false;
    s.controlIndex = -1;
    s.rowsKey.clear();
    s.loadedSource.clear();
    s.rowCount = 0;
    s.topRow = 0;
  }
}

// Turns a source object into a layout. The prefix decides the kind, and a name without one is
// taken as a form. "Table.[Order Lines]" becomes the table name Order Lines, prefix and brackets
// removed.
void FormViewRenderer::LoadSubformLayout(int slot, std::u16string_view sourceObject, const rt::Variant& child) {
  SubformSlot& s = Subforms[size_t(slot - 1)];
  const std::u16string upper = rt::UpperCase(sourceObject);
  bool isForm = true;
  std::u16string name(sourceObject);
  if (upper.starts_with(u"TABLE.") || upper.starts_with(u"QUERY.")) {
    isForm = false;
    // Both "TABLE." and "QUERY." are six characters long, so one cut serves either.
    name = name.substr(6);
  } else if (upper.starts_with(u"FORM.")) {
    name = name.substr(5);
  }
  name = rt::Trim(name);
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') name = name.substr(1, name.size() - 2);
  bool ok = false;
  if (isForm && rt_.session) {
    std::u16string error;
    rt::ErrState st;
    rt::Step(st, [&] {
      ok = forms::LoadFormLayoutByName(*rt_.session, name, s.layout, error) && !s.layout.Controls.empty();
    });
  }
  // Reached for tables and queries, and for forms that fail to load or have no controls. The
  // layout is then generated, with the child recordset if there is one, and shown as a datasheet
  // with columns of 1440 twips, one inch.
  if (!ok) {
    rt::ErrState st;
    rt::Step(st, [&] {
      objects::RecordsetPtr rs =
          late::IsSet(child) ? std::dynamic_pointer_cast<objects::Recordset>(child.object()) : nullptr;
      forms::BuildAutoFormLayout(name, name, rs.get(), u"", u"", s.layout);
    });
    s.layout.DefaultView = 2;
    s.layout.RecordSelectors = true;
    for (auto& c : s.layout.Controls) c.WidthTw = 1440;
    ok = !s.layout.Controls.empty();
  }
  // Left empty on failure, so the next LoadSubformRows tries the layout again.
  s.loadedSource = ok ? std::u16string(sourceObject) : u"";
}

// Replaces a slot's recordset with one linked to the parent's current recordset, then counts and
// paints it. It needs controlIndex, so it does nothing for a slot that has not been placed.
void FormViewRenderer::LoadSubformRows(int slot) {
  if (slot < 1 || slot > kSubformSlots) return;
  SubformSlot& s = Subforms[size_t(slot - 1)];
  const int32_t i = s.controlIndex;
  if (i < 0 || size_t(i) >= rt_.FormViewLayout.Controls.size()) return;
  rt_.CloseSubformRecordset(slot);
  const forms::LayoutControl ctl = rt_.FormViewLayout.Controls[size_t(i)];
  const std::u16string src = rt::Trim(ctl.SourceObject);
  std::u16string message;
  const rt::Variant rs = rt_.session ? BuildSubformChildQuery(*rt_.session, src, ctl.LinkChild, ctl.LinkMaster,
                                                              rt_.GetCurrentRecordset(), message)
                                     : rt::Variant();
  rt_.SubformRecordset[size_t(slot - 1)] = rs;
  s.error.clear();
  if (!late::IsSet(rs)) s.error = message.empty() ? u"Subform source not available: " + src : message;
  // The layout is reused while the source stays the same; only the rows are fetched again.
  if (s.loadedSource.empty() || !rt::TextEquals(src, s.loadedSource)) LoadSubformLayout(slot, src, rs);
  s.rowCount = FormRuntime::CountRows(rs, kSubformRowLimit);
  s.topRow = 0;
  // The key is stored even when the query failed, so a render with the same key does not run it
  // again. The error text stays in the slot for painting.
  s.rowsKey = rt_.FormViewObjectKey + u"|" + rt::IntToText(i);
  PaintSubform(slot);
}

// The row painters read the layout from rt_.FormViewLayout and draw on painter_, so both are
// swapped for the slot's own while it paints and put back afterwards. The key prefix, "S2|" for
// slot 2, is likewise set for this time only.
void FormViewRenderer::PaintSubform(int slot) {
  if (slot < 1 || slot > kSubformSlots || !Subforms[size_t(slot - 1)].active) return;
  SubformSlot& s = Subforms[size_t(slot - 1)];
  PictureSurface* surface = GetSubformSurface(slot);
  if (!surface) return;
  forms::FormLayout parent = rt_.FormViewLayout;
  rt_.FormViewLayout = s.layout;
  QPainter* parentPainter = painter_;
  // The image must have its final size before a QPainter is opened on it.
  surface->SyncImageSize();
  {
    // The inner block ends the painter before the parent's state is restored and the surface is
    // asked to redraw.
    QPainter p(&surface->image());
    painter_ = &p;
    rt_.ControlKeyPrefix = u"S" + rt::IntToText(slot) + u"|";
    try {
      RenderSubformRows(slot);
    } catch (const rt::Error& e) {
      s.error = u"Subform paint error: " + e.description;
    }
  }
  rt_.FormViewLayout = std::move(parent);
  painter_ = parentPainter;
  rt_.ControlKeyPrefix.clear();
  surface->update();
}

void FormViewRenderer::RenderSubformRows(int slot) {
  if (!painter_) return;
  SubformSlot& s = Subforms[size_t(slot - 1)];
  QPainter& p = *painter_;
  const rt::Variant rs = rt_.SubformRecordset[size_t(slot - 1)];
  const int32_t count = late::IsSet(rs) ? s.rowCount : 0;
  const QImage& image = GetSubformSurface(slot)->image();
  const int W = image.width(), H = image.height();
  if (W <= 0 || H <= 0) return;
  const forms::FormLayout& layout = rt_.FormViewLayout;
  // Drawn last in either view, so that the rows do not cover the error text.
  auto message = [&] {
    if (s.error.empty()) return;
    SetFont(p, QStringLiteral("Calibri"), 9, false);
    p.setPen(QColor(192, 32, 32));
    PrintAt(p, 4, H - 18, s.error);
  };
  if (layout.DefaultView == 2) {
    PaintDatasheetGrid(W, H, rs, count, 0, s.topRow, false, GetSubformScrollBar(slot));
    message();
    return;
  }
  SectionBands b = ComputeSectionBands(layout, H);
  int dh = std::max(DetailHeight(layout), 1);
  // Keeps the footer below one full detail section. With H 100, header 20, footer 20 and detail
  // 80, footerTop moves from 80 to 100, which is outside the picture.
  if (b.footerTop < b.header + dh) b.footerTop = b.header + dh;
  PaintSectionBands(p, layout, W, H, b);
  // Outside the continuous view one record is shown at a time and the scroll bar steps through the
  // records. With 5 records and additions allowed, top row 5 shows just the new row.
  const int32_t visible = layout.DefaultView == 1 ? std::max((H - b.header - b.footer) / dh, 1) : 1;
  const RowWindow win = ComputeRowWindow(count, visible, layout.AllowAdditions, s.topRow);
  s.topRow = win.topRow;
  if (win.rowsShown > 0) {
    FormRuntime::MoveToRow(rs, s.topRow, count);
    for (int32_t r = s.topRow; r < s.topRow + win.rowsShown; ++r) {
      const int y = b.header + (r - s.topRow) * dh;
      PaintRecordSelector(p, y, dh, b.selector, layout.DefaultView != 1 || r == 0 ? kCurrentGlyph : u"");
      RenderLayoutControls(y, -1, -1, b.selector, W, H, 0, 0, 1, rs);
      FormRuntime::AdvanceRecord(rs);
    }
  }
  if (win.newRowShown) {
    const int y = b.header + (count - s.topRow) * dh;
    PaintRecordSelector(p, y, dh, b.selector, kNewRowGlyph);
    RenderLayoutControls(y, -1, -1, b.selector, W, H, 0, 0, 2, rt::Variant(rt::ObjectPtr()));
  }
  // The loop has moved the recordset past the rows shown. It goes back to the top row so that
  // header and footer controls read that record.
  FormRuntime::MoveToRow(rs, s.topRow, count);
  RenderLayoutControls(-1, 0, b.footerTop, b.selector, W, H, 0, 0, 3, rs);
  message();
  ConfigureScrollBar(GetSubformScrollBar(slot), win.scrollMax, visible, s.topRow, SubformScrollUpdating);
}

// ---- The form ----------------------------------------------------------------------------

void FormViewRenderer::RenderFormView() {
  ReadOnlyControlCount = 0;
  PoolLimitMessage.clear();
  RowGeometryValid = false;
  rt_.ControlKeyPrefix.clear();
  PoolOwner.fill(-1);
  PoolEdited.fill(false);
  // Slots are released for a fresh hand-out, but their rowsKey and recordset are kept, so a
  // subform that lands in the same slot again need not be reloaded.
  SubformSlotsUsed = 0;
  for (SubformSlot& s : Subforms) {
    s.active = false;
    s.controlIndex = -1;
  }
  const forms::FormLayout& layout = rt_.FormViewLayout;
  int W = surface_ ? surface_->width() : 0;
  int H = surface_ ? surface_->height() : 0;
  const int X0 = surfaceOrigin_.x(), Y0 = surfaceOrigin_.y();
  // Fallback size for a surface that is absent or has no extent yet, so that layout arithmetic
  // still has an area to work with.
  if (W <= 0) W = 952;
  if (H <= 0) H = 520;
  SectionBands b = ComputeSectionBands(layout, H);
  b.detail = DetailHeight(layout);
  if (b.footerTop < b.header + b.detail) b.footerTop = b.header + b.detail;

  {
    QPainter p;
    // Without a working painter, painter_ is null and the drawing calls are skipped, while form
    // and continuous views still place their widgets.
    const bool painting = surface_ && p.begin(surface_);
    painter_ = painting ? &p : nullptr;
    if (layout.DefaultView == 2) {
      if (painter_) PaintFormDatasheet(W, H);
    } else {
      if (painter_) PaintSectionBands(p, layout, W, H, b);
      if (layout.DefaultView == 1) {
        PaintContinuousRows(W, H, X0, Y0, b.header, b.detail, b.footer, b.footerTop, b.selector);
      } else {
        // A single form has no rows to scroll, and a maximum of 0 disables the bar.
        ConfigureFormScrollBar(0, 1);
        if (b.selector > 0 && painter_) {
          const rt::Variant rs = rt_.GetCurrentRecordset();
          // Only a recordset that is set but has no current record gets the new row glyph. Without
          // any recordset the ordinary current glyph is drawn.
          const bool noRecord = late::IsSet(rs) && !HasCurrentRecord(rs);
          FillBox(p, 0, b.header, b.selector - 1, b.header + b.detail - 1, Grey(230));
          DrawLine(p, b.selector - 1, b.header, b.selector - 1, b.header + b.detail - 1, Grey(160));
          SetFont(p, QStringLiteral("Segoe UI Symbol"), 7, false);
          p.setPen(Grey(64));
          PrintAt(p, 3, b.header + 2, noRecord ? kNewRowGlyph : kCurrentGlyph);
        }
        RenderLayoutControls(b.header, 0, b.footerTop, b.selector, W, H, X0, Y0, 0, rt::Variant(rt::ObjectPtr()));
      }
    }
    painter_ = nullptr;
  }

  // Hides the pool widgets this pass did not claim. A datasheet claims none, so all of them
  // disappear.
  for (int32_t n = 1; n <= kPoolSize; ++n)
    if (PoolOwner[size_t(n)] < 0)
      if (QWidget* c = GetPooledControl(n)) c->setVisible(false);

  // Runs after the form's painter is closed, as loading rows paints the slot with a painter of its
  // own. Unused slots are hidden and their recordsets closed; a slot in use is reloaded only when
  // the form key or control index differs from its last load.
  for (int slot = 1; slot <= kSubformSlots; ++slot) {
    SubformSlot& s = Subforms[size_t(slot - 1)];
    if (!s.active) {
      GetSubformSurface(slot)->setVisible(false);
      GetSubformScrollBar(slot)->setVisible(false);
      rt_.CloseSubformRecordset(slot);
      s.rowsKey.clear();
      continue;
    }
    const std::u16string key = rt_.FormViewObjectKey + u"|" + rt::IntToText(s.controlIndex);
    if (!rt::TextEquals(key, s.rowsKey)) LoadSubformRows(slot);
  }
  // The count also covers subforms that found no free slot.
  if (ReadOnlyControlCount > 0)
    PoolLimitMessage = rt::IntToText(ReadOnlyControlCount) + u" controls shown read-only (pool limit)";
  if (surfaceWidget_) surfaceWidget_->update();
}

}  // namespace classic
