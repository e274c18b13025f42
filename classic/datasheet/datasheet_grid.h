// The datasheet grid: the records of a table, query or SQL result painted on
// DatasheetCanvas (a ui::DrawingSurface) with the vertical scroll bar
// DatasheetScrollBar beside it. There is no grid control: every paint clears
// the canvas and draws the header, the visible rows from the top row, the
// new-record row and, with nothing to show, a one-line notice.
#pragma once

#include <QColor>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/variant.h"

class QPainter;
class QScrollBar;

namespace ui {
class DrawingSurface;
}

namespace classic {

class FormRuntime;
class LookupCache;

namespace grid {
inline constexpr int kHeaderHeight = 22;
inline constexpr int kRowHeight = 20;
inline constexpr int kSelectorWidth = 16;
inline constexpr int kDefaultWidth = 950;
inline constexpr int kDefaultHeight = 518;
inline constexpr int kMinColumnWidth = 30;
inline constexpr int kMaxColumnWidth = 240;
inline constexpr int kSampledRows = 50;
inline constexpr int kCheckBoxSize = 13;
inline constexpr size_t kDisplayTextCacheLimit = 4096;
inline const QColor kHeaderFill{230, 230, 230};
inline const QColor kCellFill{255, 255, 255};
inline const QColor kCurrentRowFill{221, 235, 247};
inline const QColor kNoticeError{192, 32, 32};
inline const QColor kNoticeEmpty{96, 96, 96};
}  // namespace grid

inline constexpr std::u16string_view kQueryNotOpenedNotice = u"The query could not be opened.";
inline constexpr std::u16string_view kEmptyDatabaseNotice =
    u"No tables in this database yet. Use the 'Create' tab, Design View, or SQL to create a table.";
inline constexpr std::u16string_view kNothingOpenNotice =
    u"No table or query is open. Select one in the object list and press Enter (or click it) to open it.";

// What the grid reads of the window it sits in.
struct DatasheetContext {
  FormRuntime* runtime = nullptr;  // required: the current recordset, its count and position
  LookupCache* lookups = nullptr;  // lookup display texts; none shows plain values
  std::function<rt::Variant()> database;       // the open Database object, or Nothing
  std::function<int32_t()> viewMode;           // the grid paints in view modes 0 and 11
  std::function<bool()> recordDirty;           // the current record has unsaved changes
  std::function<bool()> formRightToLeft;       // the last form rendered reads right to left
  std::function<bool()> hasTables;             // the open database lists a table; empty reads as none
};

// The visible window of a grid of count records with room for visible rows.
struct VisibleWindow {
  int32_t rowsShown = 0;
  bool newRowShown = false;
  int32_t maxTop = 0;
};
VisibleWindow ComputeVisibleWindow(int32_t count, int32_t visible, bool allowNew, int32_t& topRow);

class DatasheetGrid {
 public:
  DatasheetGrid(DatasheetContext context, ui::DrawingSurface* canvas, QScrollBar* scrollBar);

  // ---- State (the names the window's other parts read) ---------------------
  std::u16string DatasheetSourceName;
  int32_t DatasheetTopRow = 0;
  bool DatasheetUserScrolled = false;
  bool DatasheetScrollSync = false;
  bool DatasheetAllowNew = false;
  bool DatasheetRightToLeft = false;
  rt::Variant DatasheetMeasuredRecordset;
  std::vector<std::u16string> DatasheetColumnCaptions;
  std::vector<int32_t> DatasheetColumnWidths;
  std::vector<bool> DatasheetCheckColumns;
  int32_t DatasheetRecordCount = 0;
  int32_t DatasheetRowsShown = 0;
  bool DatasheetNewRowShown = false;
  int32_t DatasheetVisibleRows = 0;
  int32_t DatasheetMaxTopRow = 0;
  int32_t ColumnCount() const { return static_cast<int32_t>(DatasheetColumnCaptions.size()); }

  // ---- Painting -------------------------------------------------------------
  // Repaints from the current recordset, keeping the current record in view
  // (unless the user is scrolling); only in view modes 0 and 11.
  void RefreshDatasheet();
  // One complete grid of rs from topRow (clamped and written back).
  void FillDatasheet(const rt::Variant& rs, int32_t& topRow, int32_t currentRow);
  void MeasureDatasheetColumns(const rt::Variant& rs, int32_t currentRow);
  // The text of one cell of the recordset's current record.
  std::u16string FormatDatasheetCell(const rt::Variant& rs, int32_t column);
  // The text of a cell of the new-record row: the pending value of a record
  // being added, else "(New)" under an AutoNumber field.
  std::u16string NewRecordCellText(const rt::Variant& rs, int32_t column);
  int32_t CountVisibleDatasheetRows() const;
  int32_t GetDatasheetRecordCount(const rt::Variant& rs) const;
  void UpdateDatasheetScrollBar();
  // Forgets the display texts (after a save, or when the columns are measured).
  void ClearDisplayTexts() {
    displayKeys_.clear();
    displayTexts_.clear();
  }
  // Forgets the measured recordset, so the next paint measures again.
  void ForgetMeasuredRecordset() { DatasheetMeasuredRecordset = rt::Variant(); }
  // After a record was written or taken back: its texts are read again and
  // the columns measured again, so a longer value typed in widens its column.
  void RecordWritten() {
    ClearDisplayTexts();
    ForgetMeasuredRecordset();
  }

  // The left edge of each placed column (the loop stops at the first column
  // that starts at or beyond the canvas width; right to left from the right).
  std::vector<int> ColumnLefts() const;
  int CanvasWidth() const;
  int CanvasHeight() const;

  ui::DrawingSurface* Canvas() const { return canvas_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }
  const DatasheetContext& Context() const { return context_; }
  rt::Variant Database() const;

 private:
  rt::Variant OpenRowCursor(const rt::Variant& rs, int32_t topRow, bool& isClone) const;
  void CloseRowCursor(const rt::Variant& rs, const rt::Variant& cursor, bool isClone, int32_t count,
                      int32_t currentRow) const;
  void PaintNewRecordRow(QPainter& p, const rt::Variant& rs, int y, bool current);

  DatasheetContext context_;
  ui::DrawingSurface* canvas_;
  QScrollBar* scrollBar_;
  std::vector<std::u16string> displayKeys_;
  std::vector<std::u16string> displayTexts_;
};

}  // namespace classic
