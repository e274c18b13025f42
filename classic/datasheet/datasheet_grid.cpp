/*
 * Paints a recordset as a table and keeps the scroll bar in step with it. RefreshDatasheet picks a
 * top row that shows the current record, FillDatasheet measures the columns if the recordset
 * object is new and draws the visible rows, and UpdateDatasheetScrollBar then uses the sizes that
 * paint stored. Rows are read through a cursor, a clone where possible, so that painting leaves
 * the current record in place. Cell texts pass through a cache of display texts, which must be
 * cleared when stored data changes. Row numbers count from 0, and a row equal to the record count
 * is the new-record row.
 */
#include "classic/datasheet/datasheet_grid.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/lookup_text.h"
#include "engine/objects/database.h"
#include "ui/drawing_surface.h"
#include "ui/measured_font.h"
#include "ui/text_measure.h"

namespace classic {

using namespace grid;
using late::Get;
using late::IsSet;

using namespace datasheet;

namespace {

constexpr std::u16string_view kNewAutoNumberText = u"(New)";
// These are 62 characters (26 + 26 + 10); the average width in MeasureDatasheetColumns divides by
// that number, so the two must change together.
constexpr std::u16string_view kWidthSample = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";


// Compares identity, not content: two recordsets over the same table differ, and two unset values
// are not the same either.
bool SameObject(const rt::Variant& a, const rt::Variant& b) {
  return IsSet(a) && IsSet(b) && a.object().get() == b.object().get();
}

rt::Variant FieldAt(const rt::Variant& rs, int32_t column) {
  return rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(column)});
}

// A failed read counts as the end, so that loops over a closed or broken recordset stop.
bool AtEof(const rt::Variant& rs) {
  bool eof = true;
  if (!Try([&] { eof = late::Flag(rs, u"EOF"); })) return true;
  return eof;
}

// The grid draws in the font the column widths were measured for.
void SetGridFont(QPainter& p) { p.setFont(ui::MeasuredFont(u"Calibri", 11)); }

}  // namespace

// Clamps topRow in place and derives what fits below it. With count 10, visible 5, a new-record
// row and topRow 9, the total is 11 lines, maxTop is 6, topRow becomes 6, and 4 records plus the
// new-record row are shown.
VisibleWindow ComputeVisibleWindow(int32_t count, int32_t visible, bool allowNew, int32_t& topRow) {
  count = std::max(count, 0);
  visible = std::max(visible, 1);
  VisibleWindow w;
  const int32_t total = allowNew ? count + 1 : count;
  w.maxTop = std::max(0, total - visible);
  topRow = std::clamp(topRow, 0, w.maxTop);
  w.rowsShown = std::clamp(count - topRow, 0, visible);
  // The new-record row needs a free line after the last record: 10 - 6 = 4 is less than 5, while
  // at topRow 5 the records fill all five lines.
  w.newRowShown = allowNew && topRow <= count && count - topRow < visible;
  return w;
}

DatasheetGrid::DatasheetGrid(DatasheetContext context, ui::DrawingSurface* canvas, QScrollBar* scrollBar)
    : context_(std::move(context)), canvas_(canvas), scrollBar_(scrollBar) {}

rt::Variant DatasheetGrid::Database() const {
  return context_.database ? context_.database() : rt::Variant(rt::ObjectPtr());
}

int DatasheetGrid::CanvasWidth() const {
  const int w = canvas_ ? canvas_->width() : 0;
  // A canvas without a size yet gets the default width, so the layout never works with zero.
  return w <= 0 ? kDefaultWidth : w;
}

int DatasheetGrid::CanvasHeight() const {
  const int h = canvas_ ? canvas_->height() : 0;
  return h <= 0 ? kDefaultHeight : h;
}

int32_t DatasheetGrid::CountVisibleDatasheetRows() const {
  // Only whole rows count: a height of 122 gives (122 - 22) / 20 = 5. The lower limit of 1 keeps
  // the paging arithmetic valid on a canvas too low for a row.
  return std::max(1, (CanvasHeight() - kHeaderHeight) / kRowHeight);
}

int32_t DatasheetGrid::GetDatasheetRecordCount(const rt::Variant& rs) const {
  if (!IsSet(rs)) return 0;
  int32_t n = 0;
  // For the current recordset the runtime's own count is used, which keeps the grid in line with
  // the positions the runtime reports. For others RecordCount is read, and a failure gives 0.
  if (context_.runtime && SameObject(rs, context_.runtime->GetCurrentRecordset())) {
    n = context_.runtime->GetRecordCount();
  } else {
    Try([&] { n = rt::ToLong(Get(rs, u"RecordCount")); });
  }
  return std::max(n, 0);
}

void DatasheetGrid::RefreshDatasheet() {
  const int32_t mode = context_.viewMode ? context_.viewMode() : 0;
  if (mode != 0 && mode != 11) return;
  FormRuntime& fr = *context_.runtime;
  const int32_t count = std::max(fr.GetRecordCount(), 0);
  const int32_t pos = fr.GetCurrentRecordPosition(count);
  const int32_t visible = CountVisibleDatasheetRows();
  // Moves the top row only as far as needed to show the current record: with 5 visible rows and
  // top row 0, position 12 gives 12 - 5 + 1 = 8. During a scroll by the user the chosen top row
  // stands.
  if (!DatasheetUserScrolled) {
    if (pos < DatasheetTopRow) DatasheetTopRow = pos;
    if (pos >= DatasheetTopRow + visible) DatasheetTopRow = pos - visible + 1;
  }
  FillDatasheet(fr.GetCurrentRecordset(), DatasheetTopRow, pos);
  // Must follow FillDatasheet, which clamps the top row and stores the row limits read here.
  UpdateDatasheetScrollBar();
}

// Gives a cursor standing on topRow. A clone has its own position; if cloning fails the recordset
// itself is moved, so each call needs a matching CloseRowCursor to put it back.
rt::Variant DatasheetGrid::OpenRowCursor(const rt::Variant& rs, int32_t topRow, bool& isClone) const {
  isClone = false;
  if (!IsSet(rs)) return rt::Variant(rt::ObjectPtr());
  rt::Variant cursor;
  if (Try([&] { cursor = rt::CallMember(rs, u"Clone", rt::CallKind::Method); }) && IsSet(cursor)) {
    isClone = true;
  } else {
    cursor = rs;
  }
  FormRuntime::MoveToRow(cursor, topRow, std::max(topRow, 1));
  return cursor;
}

void DatasheetGrid::CloseRowCursor(const rt::Variant& rs, const rt::Variant& cursor, bool isClone, int32_t count,
                                   int32_t currentRow) const {
  if (isClone) {
    Try([&] { late::Call(cursor, u"Close"); });
    return;
  }
  if (!IsSet(rs) || count <= 0) return;
  // The new-record row lies behind the last record, so it is reached by stepping once past the
  // end.
  if (currentRow >= count) {
    Try([&] { late::Call(rs, u"MoveLast"); });
    Try([&] { late::Call(rs, u"MoveNext"); });
  } else {
    FormRuntime::MoveToRow(rs, currentRow, count);
  }
}

std::vector<int> DatasheetGrid::ColumnLefts() const {
  std::vector<int> lefts;
  const int w = CanvasWidth();
  if (DatasheetRightToLeft) {
    int x = w - kSelectorWidth;
    for (int32_t c = 0; c < ColumnCount(); ++c) {
      x -= DatasheetColumnWidths[static_cast<size_t>(c)];
      // Right to left, a column that would cross the left edge is left out whole, whereas left to
      // right the last one may be cut by the canvas edge. The result can therefore be shorter than
      // ColumnCount(), and callers loop over its size.
      if (x < 0) break;
      lefts.push_back(x);
    }
  } else {
    int x = kSelectorWidth;
    for (int32_t c = 0; c < ColumnCount() && x < w; ++c) {
      lefts.push_back(x);
      x += DatasheetColumnWidths[static_cast<size_t>(c)];
    }
  }
  return lefts;
}

void DatasheetGrid::MeasureDatasheetColumns(const rt::Variant& rs, int32_t currentRow) {
  // Remembered before the early returns, so a recordset without fields is not measured again at
  // each paint.
  DatasheetMeasuredRecordset = rs;
  DatasheetColumnCaptions.clear();
  DatasheetColumnWidths.clear();
  DatasheetCheckColumns.clear();
  ClearDisplayTexts();
  if (!IsSet(rs)) return;
  int32_t n = 0;
  Try([&] { n = rt::ToLong(Get(Get(rs, u"Fields"), u"Count")); });
  if (n <= 0) return;
  std::vector<std::u16string> captions(static_cast<size_t>(n));
  std::vector<bool> checks(static_cast<size_t>(n), false);
  std::vector<size_t> lengths(static_cast<size_t>(n), 0);
  // The widest text of each column as the grid draws it: a text of wide
  // letters ("Gamma") needs more than its length at the average width.
  const QFontMetrics drawn(ui::MeasuredFont(u"Calibri", 11));
  std::vector<int32_t> widest(static_cast<size_t>(n), 0);
  // Keeps two maxima for each column, the character count and the drawn width in pixels; the final
  // width satisfies both estimates.
  auto take = [&](size_t i, std::u16string_view text) {
    lengths[i] = std::max(lengths[i], text.size());
    const QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    widest[i] = std::max(widest[i], static_cast<int32_t>(drawn.horizontalAdvance(shown)));
  };
  bool arabic = false;
  for (int32_t c = 0; c < n; ++c) {
    const auto i = static_cast<size_t>(c);
    // Each property has its own Try, so one that cannot be read leaves its default and the others
    // still count.
    Try([&] {
      const rt::Variant field = FieldAt(rs, c);
      Try([&] { captions[i] = rt::ToText(Get(field, u"Name")); });
      // Type 1 is a yes/no field, which is drawn as a check box and needs no room for text.
      Try([&] { checks[i] = rt::ToLong(Get(field, u"Type")) == 1; });
      // An AutoNumber column shows "(New)" in the new-record row.
      Try([&] {
        if (rt::ToLong(Get(field, u"Attributes")) & 16) take(i, kNewAutoNumberText);
      });
    });
    take(i, captions[i]);
    arabic = arabic || rt::ContainsArabicText(captions[i]);
  }
  // The captions must be in place before the cells are sampled, because FormatDatasheetCell uses
  // them for the lookup and the cache key.
  DatasheetColumnCaptions = captions;
  DatasheetCheckColumns = checks;
  DatasheetColumnWidths.assign(static_cast<size_t>(n), kMinColumnWidth);
  // One Arabic caption is enough to turn the whole grid right to left, even if the form does not
  // ask for it.
  DatasheetRightToLeft = (context_.formRightToLeft && context_.formRightToLeft()) || arabic;
  const int32_t count = GetDatasheetRecordCount(rs);
  if (count > 0) {
    // The current record counts wherever it stands, so a record just typed
    // in beyond the sampled rows is not cut.
    for (int32_t c = 0; c < n; ++c) {
      const auto i = static_cast<size_t>(c);
      if (!checks[i]) take(i, FormatDatasheetCell(rs, c));
    }
    bool isClone = false;
    const rt::Variant cursor = OpenRowCursor(rs, 0, isClone);
    // Only the first 50 rows are sampled, which bounds the cost on a large table; a longer text
    // further down may be cut.
    for (int32_t r = 0; r < kSampledRows && !AtEof(cursor); ++r) {
      for (int32_t c = 0; c < n; ++c) {
        const auto i = static_cast<size_t>(c);
        if (!checks[i]) take(i, FormatDatasheetCell(cursor, c));
      }
      FormRuntime::AdvanceRecord(cursor);
    }
    CloseRowCursor(rs, cursor, isClone, count, currentRow);
  }
  float avg = static_cast<float>(ui::MeasureTextWidth(kWidthSample, 11)) / 62.0f;
  // Guards against a measurement of zero, which would make the widths ignore the text length.
  if (avg <= 0) avg = 7;
  for (int32_t c = 0; c < n; ++c) {
    const auto i = static_cast<size_t>(c);
    // The 12 pixels are padding. At an average of 7, ten characters give 12 + 70 = 82; if the
    // widest text is drawn 75 pixels wide, 12 + 75 = 87 wins. The result is held between 30 and
    // 240.
    const double width = rt::RoundHalfEven(12.0 + static_cast<double>(lengths[i]) * static_cast<double>(avg));
    DatasheetColumnWidths[i] =
        std::clamp(std::max(static_cast<int32_t>(width), 12 + widest[i]), kMinColumnWidth, kMaxColumnWidth);
  }
}

// Turns the stored value into the text to show: first the cache, then the lookup cache, then the
// field's row source, and the plain value if that last step fails. Null, an unreadable value and
// the end of the recordset give an empty text.
std::u16string DatasheetGrid::FormatDatasheetCell(const rt::Variant& rs, int32_t column) {
  if (!IsSet(rs) || AtEof(rs)) return {};
  rt::Variant value;
  if (!Try([&] { value = late::FieldValue(rs, rt::Variant(column)); })) return {};
  if (value.isNull() || value.isEmpty()) return {};
  std::u16string plain;
  if (!Try([&] { plain = rt::ToText(value); })) return {};
  const std::u16string caption =
      column >= 0 && column < ColumnCount() ? DatasheetColumnCaptions[static_cast<size_t>(column)] : std::u16string();
  // The key keeps the value's exact text: "Smith" and "SMITH" may stand for
  // different display texts.
  const std::u16string key = rt::UpperCase(rt::Trim(DatasheetSourceName)) + u"|" +
                             rt::UpperCase(rt::Trim(caption)) + u"|" + rt::IntToText(column) + u"|" + plain;
  // A linear search, kept bounded by the cache limit below; keys and texts share the same index.
  for (size_t i = 0; i < displayKeys_.size(); ++i) {
    if (rt::SameText(displayKeys_[i], key)) return displayTexts_[i];
  }
  std::u16string display;
  if (context_.lookups) {
    Try([&] {
      bool isLookup = false;
      std::u16string list;
      display = context_.lookups->DisplayText(Database(), DatasheetSourceName, caption, value, isLookup, list);
    });
  }
  // Reached when there is no lookup cache, when it failed and when it had no text to give.
  if (display.empty()) {
    if (!Try([&] {
          bool found = false;
          std::u16string all;
          display = ResolveRowSourceRows(std::dynamic_pointer_cast<objects::Database>(Database().object()),
                                        DatasheetSourceName, caption, value, found, all);
        })) {
      display = plain;
    }
  }
  // A full cache drops nothing and takes nothing more; later values are resolved at each paint
  // until ClearDisplayTexts empties it.
  if (displayKeys_.size() < kDisplayTextCacheLimit) {
    displayKeys_.push_back(key);
    displayTexts_.push_back(display);
  }
  return display;
}

// Draws one complete picture into the backing image and presents it at the end. The caller's
// topRow is clamped on the way, so the rows, the cursor and the scroll bar agree on it.
void DatasheetGrid::FillDatasheet(const rt::Variant& rs, int32_t& topRow, int32_t currentRow) {
  if (!canvas_) return;
  canvas_->SetBackground(kCellFill);
  canvas_->Clear();
  const int32_t count = GetDatasheetRecordCount(rs);
  if (!IsSet(rs)) {
    // Dropping the columns makes ColumnCount() zero, so only the corner and the notice are drawn.
    DatasheetColumnCaptions.clear();
    DatasheetColumnWidths.clear();
    DatasheetCheckColumns.clear();
    DatasheetMeasuredRecordset = rt::Variant();
  } else if (!SameObject(rs, DatasheetMeasuredRecordset)) {
    MeasureDatasheetColumns(rs, currentRow);
  }
  const int32_t visible = CountVisibleDatasheetRows();
  VisibleWindow win = ComputeVisibleWindow(count, visible, DatasheetAllowNew, topRow);
  // A recordset without columns has nothing to draw in a row, whatever its record count.
  if (ColumnCount() == 0) {
    win.rowsShown = 0;
    win.newRowShown = false;
  }
  QPainter p(&canvas_->Backing());
  PaintRecordSelector(p, 0, kHeaderHeight, kSelectorWidth, u"");
  SetGridFont(p);
  const std::vector<int> lefts = ColumnLefts();
  for (size_t c = 0; c < lefts.size(); ++c) {
    DrawGridCell(p, lefts[c], 0, DatasheetColumnWidths[c], kHeaderHeight, DatasheetColumnCaptions[c], kHeaderFill,
                 DatasheetRightToLeft);
  }
  if (win.rowsShown > 0) {
    bool isClone = false;
    const rt::Variant cursor = OpenRowCursor(rs, topRow, isClone);
    for (int32_t r = topRow; r < topRow + win.rowsShown; ++r) {
      // Rows are placed relative to the top row: with topRow 6, row 8 starts at 22 + 20 * 2 = 62.
      const int y = kHeaderHeight + kRowHeight * (r - topRow);
      const bool current = r == currentRow;
      const QColor& fill = current ? kCurrentRowFill : kCellFill;
      PaintRecordSelector(p, y, kRowHeight, kSelectorWidth, current ? kCurrentGlyph : u"");
      SetGridFont(p);
      for (size_t c = 0; c < lefts.size(); ++c) {
        const int cw = DatasheetColumnWidths[c];
        if (DatasheetCheckColumns[c]) {
          DrawGridCell(p, lefts[c], y, cw, kRowHeight, u"", fill, false);
          // Stays Null when the cursor has run out or the field cannot be read, so the glyph is
          // still painted.
          rt::Variant value = rt::Variant::Null();
          if (!AtEof(cursor)) Try([&] { value = late::FieldValue(cursor, rt::Variant(static_cast<int32_t>(c))); });
          PaintCheckBoxGlyph(p, lefts[c] + (cw - kCheckBoxSize) / 2, y, kCheckBoxSize, kRowHeight, value);
        } else {
          DrawGridCell(p, lefts[c], y, cw, kRowHeight, FormatDatasheetCell(cursor, static_cast<int32_t>(c)), fill,
                       DatasheetRightToLeft);
        }
      }
      FormRuntime::AdvanceRecord(cursor);
    }
    // Must come before the new-record row, which reads the fields of rs itself and needs its
    // position restored if no clone was available.
    CloseRowCursor(rs, cursor, isClone, count, currentRow);
  }
  if (win.newRowShown) {
    // The row sits right after the last record: with 10 records and topRow 6 it starts at 22 + 20
    // * 4 = 102.
    PaintNewRecordRow(p, rs, kHeaderHeight + kRowHeight * (count - topRow), currentRow == count);
  }
  if (!IsSet(rs)) {
    const bool hasDb = IsSet(Database());
    // A source name without a recordset means that opening it failed. Without a name, the notice
    // depends on whether the database lists tables, and with no database either, nothing is
    // printed.
    const bool named = !DatasheetSourceName.empty();
    if (named || hasDb) {
      SetGridFont(p);
      p.setPen(named ? kNoticeError : kNoticeEmpty);
      const bool tables = !named && (context_.hasTables && context_.hasTables());
      PrintAt(p, kSelectorWidth + 6, 28,
              named ? kQueryNotOpenedNotice : tables ? kNothingOpenNotice : kEmptyDatabaseNotice);
    }
  }
  // The painter must be finished with the backing image before it is presented.
  p.end();
  canvas_->Present();
  // Stored only now, as the facts of this paint; the scroll bar and its change handler work from
  // them until the next one.
  DatasheetRecordCount = count;
  DatasheetRowsShown = win.rowsShown;
  DatasheetNewRowShown = win.newRowShown;
  DatasheetVisibleRows = visible;
  DatasheetMaxTopRow = win.maxTop;
}

void DatasheetGrid::PaintNewRecordRow(QPainter& p, const rt::Variant& rs, int y, bool current) {
  const bool dirty = context_.recordDirty && context_.recordDirty();
  const QColor& fill = current ? kCurrentRowFill : kCellFill;
  // The dirty mark appears only if the new record is the current one, since unsaved changes
  // otherwise belong to another row.
  PaintRecordSelector(p, y, kRowHeight, kSelectorWidth, current && dirty ? kDirtyGlyph : kNewRowGlyph);
  SetGridFont(p);
  const int w = CanvasWidth();
  int x = kSelectorWidth;
  for (int32_t c = 0; c < ColumnCount() && x < w; ++c) {
    const auto i = static_cast<size_t>(c);
    const std::u16string text = NewRecordCellText(rs, c);
    DrawGridCell(p, x, y, DatasheetColumnWidths[i], kRowHeight, text, fill, false);
    x += DatasheetColumnWidths[i];
  }
}

std::u16string DatasheetGrid::NewRecordCellText(const rt::Variant& rs, int32_t column) {
  const bool dirty = context_.recordDirty && context_.recordDirty();
  std::u16string text;
  if (!IsSet(rs) || column < 0 || column >= ColumnCount()) return text;
  Try([&] {
    const rt::Variant field = FieldAt(rs, column);
    // EditMode 2 means a record is being added. Without this test, unsaved changes to an existing
    // record would show up in the new-record row.
    if (dirty && rt::ToLong(Get(rs, u"EditMode")) == 2) {
      const rt::Variant value = Get(field, u"Value");
      if (value.isNull() || value.isEmpty()) return;
      if (context_.lookups) {
        bool isLookup = false;
        std::u16string list;
        text = context_.lookups->DisplayText(Database(), DatasheetSourceName,
                                             DatasheetColumnCaptions[static_cast<size_t>(column)], value, isLookup,
                                             list);
      }
      // Without a lookup text the pending value is shown as it is.
      if (text.empty()) text = rt::ToText(value);
    } else if (rt::ToLong(Get(field, u"Attributes")) & 16) {
      text = kNewAutoNumberText;
    }
  });
  return text;
}

void DatasheetGrid::UpdateDatasheetScrollBar() {
  // The bar's range ends at 32767; a larger top row is shown as the end of the bar.
  const int max = std::clamp(DatasheetMaxTopRow, 0, 32767);
  DatasheetScrollSync = true;
  if (scrollBar_) {
    // Blocks the bar's signals, since setting the range or the value would otherwise report a
    // change while the bar is half set up.
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setMinimum(0);
    scrollBar_->setMaximum(max);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(DatasheetVisibleRows > 0 ? DatasheetVisibleRows : 1);
    scrollBar_->setValue(DatasheetTopRow <= max ? DatasheetTopRow : max);
    // With all lines in view there is nothing to scroll, so the bar is disabled.
    scrollBar_->setEnabled(max > 0);
  }
  DatasheetScrollSync = false;
}

}  // namespace classic
