/*
 * Edits datasheet cells in place: a text box or a lookup list is laid over the cell, and what is
 * typed goes into the current recordset. MoveCellEditor and BeginDatasheetCellEdit position the
 * recordset and hand over to OpenCellEditor; CommitCellEdit later writes the one field and saves
 * the record at once. Because fields are saved one by one, a snapshot of the record is kept so
 * that UndoRecordChanges can still take them back. A refused value leaves the editor active, and
 * code that wants to move on must check for that after a commit. A separate function finds and
 * replaces text in one column of a whole table.
 */
#include "classic/datasheet/datasheet_editing.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/lookup_cache.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"

namespace classic {

using late::Get;
using late::IsSet;

using namespace datasheet;

namespace {




// The length is passed along, so the view need not end in a zero.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string U(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

rt::Variant FieldNamed(const rt::Variant& rs, const std::u16string& name) {
  return rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(name)});
}

// An edit mode that cannot be read counts as 0, nothing pending. The callers also look for 2, a
// record being added.
int32_t EditModeOf(const rt::Variant& rs) {
  int32_t mode = 0;
  Try([&] { mode = rt::ToLong(Get(rs, u"EditMode")); });
  return mode;
}

// A property that cannot be read counts as false, so an unreadable EOF looks like a row that is
// still there.
bool Flag(const rt::Variant& rs, std::u16string_view name) {
  bool v = false;
  Try([&] { v = late::Flag(rs, name); });
  return v;
}

void Show(QWidget* w, int x, int y, int width, int height) {
  if (!w) return;
  w->setGeometry(x, y, width, height);
  w->show();
  w->raise();
  w->setFocus();
}

// Position of needle in text from `from`, letter case ignored.
size_t FindIgnoringCase(std::u16string_view text, std::u16string_view needle, size_t from) {
  // An empty needle matches at the starting point as long as that lies within the text: in "abc" a
  // search from 3 gives 3, one from 4 gives npos.
  if (needle.empty()) return from <= text.size() ? from : std::u16string_view::npos;
  // Adding on the left avoids an unsigned subtraction that would wrap when the needle is longer
  // than the text.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (rt::TextEquals(text.substr(i, needle.size()), needle)) return i;
  }
  return std::u16string_view::npos;
}

std::u16string ReplaceIgnoringCase(std::u16string_view text, std::u16string_view find, std::u16string_view with) {
  // An empty search text would match at the same place for ever, as start would never advance.
  if (find.empty()) return std::u16string(text);
  std::u16string out;
  size_t start = 0;
  for (size_t p = FindIgnoringCase(text, find, 0); p != std::u16string_view::npos;
       p = FindIgnoringCase(text, find, start)) {
    out += text.substr(start, p - start);
    out += with;
    // The search goes on behind the match in the source text, so inserted text is never searched
    // again: "a" replaced by "aa" turns "aXa" into "aaXaa" and stops.
    start = p + find.size();
  }
  out += text.substr(start);
  return out;
}

// Fields of these types need the replaced text turned into a number before it is stored. The
// fallback type 10 in FindReplaceInTable is not among them, so a field whose type cannot be read
// is given text.
bool IsNumericType(int32_t type) {
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 16: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns false only when there is no database or the table does not open; trouble with a single
// record does not end the run. The matches count records, not occurrences. A record whose new text
// is no number counts as skipped, while one that refuses the write appears among the matches
// alone.
bool FindReplaceInTable(const rt::Variant& database, const std::u16string& tableName,
                        const std::u16string& columnName, const std::u16string& findText,
                        const std::u16string& replacement, bool replaceMode, FindReplaceResult& result,
                        std::u16string& errorText) {
  result = {};
  errorText.clear();
  if (!IsSet(database)) {
    errorText = u"No database open.";
    return false;
  }
  rt::Variant rs;
  const std::u16string failure = Failure([&] {
    // Reads the table itself and not the recordset on show, so a sort or filter in the datasheet
    // does not narrow the search.
    rs = rt::CallMember(database, u"OpenRecordset", rt::CallKind::Method,
                        {rt::Variant(u"SELECT * FROM " + QuoteSqlName(tableName))});
  });
  if (!failure.empty() || !IsSet(rs)) {
    errorText = u"Cannot open table [" + tableName + u"]: " + failure;
    return false;
  }
  while (!Flag(rs, u"EOF")) {
    rt::Variant field, value;
    // Null values and columns that cannot be read are passed over, so even an empty search text
    // does not match them.
    if (Try([&] {
          field = FieldNamed(rs, columnName);
          value = Get(field, u"Value");
        }) &&
        !value.isNull() && !value.isEmpty()) {
      std::u16string s;
      Try([&] { s = rt::ToText(value); });
      if (FindIgnoringCase(s, findText, 0) != std::u16string::npos) {
        ++result.matches;
        if (replaceMode) {
          int32_t type = 10;
          Try([&] { type = rt::ToLong(Get(field, u"Type")); });
          const std::u16string replaced = ReplaceIgnoringCase(s, findText, replacement);
          rt::Variant newValue(replaced);
          bool convertible = true;
          if (IsNumericType(type)) {
            // For a number field holding 12, replacing "1" with "5" gives "52", stored as the
            // number 52; replacing it with "x" gives "x2", which is skipped before any edit
            // begins.
            const std::optional<double> number = rt::TryParseNumberText(rt::Trim(replaced));
            convertible = number.has_value();
            if (number) newValue = rt::Variant(*number);
          }
          if (!convertible) {
            ++result.skipped;
          } else if (Failure([&] {
                       late::Call(rs, u"Edit");
                       rt::AssignMember(field, u"Value", {}, newValue);
                       late::Call(rs, u"Update");
                     }).empty()) {
            ++result.updated;
          } else {
            // Drops the half-made change so that the loop moves on with nothing pending.
            Try([&] { late::Call(rs, u"CancelUpdate"); });
          }
        }
      }
    }
    // If the move fails the position stays put and EOF may never come, so the loop has to end
    // here.
    if (!Try([&] { late::Call(rs, u"MoveNext"); })) break;
  }
  Try([&] { late::Call(rs, u"Close"); });
  return true;
}

// Each state variable is either the host's, reached through a pointer in the hooks, or the
// editor's own. Host and editor then see the same value without copying, but the host's variables
// must live as long as the editor. The text box and the picker may both be null.
DatasheetEditor::DatasheetEditor(DatasheetGrid& grid, DatasheetHooks hooks, QLineEdit* cellEditorBox,
                                 QComboBox* lookupPicker)
    : grid_(grid), hooks_(std::move(hooks)), box_(cellEditorBox), picker_(lookupPicker) {
  recordDirty_ = hooks_.recordDirty ? hooks_.recordDirty : &ownDirty_;
  cellEditActive_ = hooks_.cellEditActive ? hooks_.cellEditActive : &ownEditActive_;
  sortText_ = hooks_.sortText ? hooks_.sortText : &ownSort_;
  filterText_ = hooks_.filterText ? hooks_.filterText : &ownFilter_;
  totalsRowShown_ = hooks_.totalsRowShown ? hooks_.totalsRowShown : &ownTotals_;
}

// Asked of the runtime on every call and not kept, so a table that was opened again brings its new
// recordset with it.
rt::Variant DatasheetEditor::Recordset() const { return grid_.Context().runtime->GetCurrentRecordset(); }
rt::Variant DatasheetEditor::Database() const { return grid_.Database(); }
bool DatasheetEditor::HasDatabase() const { return IsSet(Database()); }
std::u16string DatasheetEditor::ActiveSource() const {
  return hooks_.activeRecordSource ? hooks_.activeRecordSource() : grid_.DatasheetSourceName;
}
// Mode 0 is a table's datasheet and 11 a query's; cells are edited in place only in these two.
// Without a hook the mode counts as 0.
int32_t DatasheetEditor::ViewMode() const {
  return grid_.Context().viewMode ? grid_.Context().viewMode() : 0;
}
void DatasheetEditor::Status(std::u16string_view text) const {
  if (hooks_.setStatus) hooks_.setStatus(text);
}
// With no dialog service the answer is Cancel, so a question such as the delete confirmation
// counts as refused.
int32_t DatasheetEditor::Message(std::u16string_view prompt, int32_t style, std::u16string_view title) const {
  return hooks_.dialogs ? hooks_.dialogs->ShowMessageBox(prompt, style, title) : ui::answer::kCancel;
}
void DatasheetEditor::UpdateNavigationCaption() {
  if (hooks_.updateNavigationCaption) {
    hooks_.updateNavigationCaption();
  } else {
    grid_.Context().runtime->GetRecordPosition();
    grid_.RefreshDatasheet();
  }
}

// Only hides the widgets; clearing the active flag is left to the caller. The focus is moved
// before hiding, and the picker is also tested as an ancestor because an editable combo box keeps
// the focus in its inner line edit.
void DatasheetEditor::HideEditors() {
  // The keys stay with the grid when the focused editor goes, never with
  // the next control in line (the SQL box).
  QWidget* focused = QApplication::focusWidget();
  QWidget* canvas = grid_.Canvas();
  if (canvas && focused && (focused == box_ || focused == picker_ || (picker_ && picker_->isAncestorOf(focused))))
    canvas->setFocus();
  if (box_) box_->hide();
  if (picker_) picker_->hide();
}

// Drops the typed text without writing it. The snapshot stays, so fields of the record that were
// saved earlier can still be undone.
void DatasheetEditor::CancelCellEdit() {
  if (!CellEditActive()) return;
  HideEditors();
  *cellEditActive_ = false;
  grid_.RefreshDatasheet();
}

// Keeps the record's values as they were when editing began on it, so that
// Esc on the record can put them back after its fields were saved.
void DatasheetEditor::TakeRecordSnapshot(int32_t row) {
  const rt::Variant rs = Recordset();
  const void* identity = rs.isObject() ? rs.object().get() : nullptr;
  // A snapshot of the same row and recordset is kept as it is. After Name is saved on row 4,
  // opening Qty on row 4 must not replace the old Name with the new one.
  if (snapshot_.valid && snapshot_.row == row && snapshot_.recordset == identity) return;
  snapshot_ = RecordSnapshot();
  snapshot_.valid = true;
  snapshot_.row = row;
  snapshot_.recordset = identity;
  if (!IsSet(rs) || Flag(rs, u"EOF") || Flag(rs, u"BOF")) return;  // the new-record row: nothing to keep
  Try([&] {
    const int32_t n = rt::ToLong(Get(Get(rs, u"Fields"), u"Count"));
    for (int32_t i = 0; i < n; ++i) snapshot_.values.push_back(late::FieldValue(rs, rt::Variant(i)));
  });
}

// Returns false when there is nothing to undo and true when the undo was tried, even if it failed;
// the status line then gives the reason. It works on fields already saved, unlike
// CancelRecordEdit, which drops a change still pending.
bool DatasheetEditor::UndoRecordChanges() {
  const rt::Variant rs = Recordset();
  const void* identity = rs.isObject() ? rs.object().get() : nullptr;
  if (!snapshot_.valid || !snapshot_.changed || snapshot_.recordset != identity || !IsSet(rs)) return false;
  const RecordSnapshot snap = snapshot_;
  // Cleared before the attempt, so one snapshot is used at most once.
  snapshot_ = RecordSnapshot();
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t count = fr.GetRecordCount();
  if (snap.row < 0 || snap.row >= count) return false;
  FormRuntime::MoveToRow(rs, snap.row, count);
  std::u16string failure;
  if (snap.added) {
    failure = Failure([&] { late::Call(rs, u"Delete"); });
  } else {
    failure = Failure([&] {
      late::Call(rs, u"Edit");
      // The values were stored by field index and go back by the same index. If reading them broke
      // off early, only those that were kept are restored.
      for (size_t i = 0; i < snap.values.size(); ++i) {
        const rt::Variant field = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(int32_t(i))});
        if ((rt::ToLong(Get(field, u"Attributes")) & 16) != 0) continue;  // an AutoNumber keeps its number
        rt::AssignMember(field, u"Value", {}, snap.values[i]);
      }
      // All fields go back in a single Update, so they are restored together or, through
      // CancelUpdate, not at all.
      late::Call(rs, u"Update");
    });
    if (!failure.empty()) Try([&] { late::Call(rs, u"CancelUpdate"); });
  }
  if (!failure.empty()) {
    Status(u"The record's changes could not be undone: " + failure);
    return true;
  }
  grid_.RecordWritten();
  // The cached lookup lists may contain the text that was just taken back, so they have to be read
  // again.
  if (grid_.Context().lookups) grid_.Context().lookups->Clear();
  if (snap.added && ViewMode() == 0) {
    ReopenShownTable();
  } else {
    grid_.DatasheetRecordCount = fr.GetRecordCount();
    UpdateNavigationCaption();
  }
  Status(snap.added ? u"The new record was removed." : u"Record changes undone.");
  return true;
}

// True for columns the text editor passes over: check boxes and AutoNumbers. A column out of range
// gives false, so the loops that step along the columns must test the bounds themselves.
bool DatasheetEditor::IsSkippedColumn(int32_t column) const {
  if (column < 0 || column >= grid_.ColumnCount()) return false;
  if (grid_.DatasheetCheckColumns[static_cast<size_t>(column)]) return true;
  int32_t attributes = 0;
  Try([&] {
    attributes = rt::ToLong(
        Get(FieldNamed(Recordset(), grid_.DatasheetColumnCaptions[static_cast<size_t>(column)]), u"Attributes"));
  });
  // Bit 16 marks an AutoNumber, whatever other bits are set: 17 & 16 is 16, so the column is
  // skipped, while 1 & 16 is 0.
  return (attributes & 16) != 0;
}

// Gives -1 when every column is skipped. OpenCellEditor then gives up, while
// BeginDatasheetCellEdit falls back to column 0.
int32_t DatasheetEditor::FirstEditableColumn() const {
  for (int32_t c = 0; c < grid_.ColumnCount(); ++c) {
    if (!IsSkippedColumn(c)) return c;
  }
  return -1;
}

// The left edge of a column on the canvas: with widths of 100 and 80, column 2 starts at
// kSelectorWidth + 180. A column past the last one gives the right edge of the grid.
int DatasheetEditor::ColumnX(int32_t column) const {
  int x = grid::kSelectorWidth;
  for (int32_t c = 0; c < column && c < grid_.ColumnCount(); ++c) x += grid_.DatasheetColumnWidths[size_t(c)];
  return x;
}

void DatasheetEditor::MoveActiveFirst() const {
  const rt::Variant rs = Recordset();
  if (IsSet(rs) && grid_.Context().runtime->GetRecordCount() > 0) Try([&] { late::Call(rs, u"MoveFirst"); });
}
void DatasheetEditor::MoveActiveNext() const {
  const rt::Variant rs = Recordset();
  // The EOF test lets callers repeat this without running beyond the position after the last
  // record.
  if (IsSet(rs) && !Flag(rs, u"EOF")) Try([&] { late::Call(rs, u"MoveNext"); });
}
void DatasheetEditor::MoveActiveLast() const {
  const rt::Variant rs = Recordset();
  if (IsSet(rs) && grid_.Context().runtime->GetRecordCount() > 0) Try([&] { late::Call(rs, u"MoveLast"); });
}
// Past the last record: the new-record position.
void DatasheetEditor::MoveToNewRecord() const {
  // Only the position changes here. AddNew waits until CommitCellEdit has a changed value to
  // write, so visiting the new-record row and leaving it blank adds nothing.
  const rt::Variant rs = Recordset();
  if (!IsSet(rs)) return;
  if (grid_.Context().runtime->GetRecordCount() > 0) {
    MoveActiveLast();
    MoveActiveNext();
  } else {
    Try([&] { late::Call(rs, u"MoveFirst"); });
  }
}

// Takes x and y in canvas coordinates. It returns without opening anything when the earlier value
// was refused, the rows are read-only or no column can be edited.
void DatasheetEditor::OpenCellEditor(int32_t column, int32_t row, int x, int y, int width) {
  // Must come before CellEditColumn and CellEditRow change, since the commit uses them to find the
  // field and the record.
  CommitCellEdit();
  if (CellEditActive()) return;  // a refused value stays where it was typed
  const rt::Variant rs = Recordset();
  if (column < 0 || column >= grid_.ColumnCount() || !IsSet(rs)) return;
  bool updatable = false;
  Try([&] { updatable = late::Flag(rs, u"Updatable"); });
  if (!updatable) {
    Status(u"These rows are read-only (a read-only database or account, or a query whose rows cannot be "
           u"changed): nothing can be typed into [" + grid_.DatasheetSourceName + u"].");
    return;
  }
  // An AutoNumber cell passes the editor on to the first editable column, and x and width then
  // have to be worked out again for that column.
  if (IsSkippedColumn(column) && !grid_.DatasheetCheckColumns[size_t(column)]) {
    column = FirstEditableColumn();
    if (column < 0) return;
    x = ColumnX(column);
    width = grid_.DatasheetColumnWidths[size_t(column)];
  }
  TakeRecordSnapshot(row);
  CellEditColumn = column;
  CellEditRow = row;
  *cellEditActive_ = true;
  const std::u16string& name = grid_.DatasheetColumnCaptions[size_t(column)];
  rt::Variant value = rt::Variant::Null();
  // At EOF there is normally no value to read, and the editor starts empty. A record being added
  // is the exception, as its fields can already hold values.
  if (!Flag(rs, u"EOF") || EditModeOf(rs) == 2) Try([&] { value = Get(FieldNamed(rs, name), u"Value"); });
  CellEditOriginalText.clear();
  if (!value.isNull() && !value.isEmpty()) Try([&] { CellEditOriginalText = rt::ToText(value); });
  const QWidget* canvas = grid_.Canvas();
  // The editors are placed relative to their parent widget and not to the canvas, so the canvas's
  // own offset is added.
  const int left = (canvas ? canvas->x() : 0) + x;
  const int top = (canvas ? canvas->y() : 0) + y;
  LookupCache* lookups = grid_.Context().lookups;
  if (lookups && picker_ && lookups->IsLookupField(Database(), grid_.DatasheetSourceName, name)) {
    if (box_) box_->hide();
    // The list is filled before the text is set, because clearing and adding items changes what an
    // editable combo box shows.
    FillLookupCombo(picker_, grid_.DatasheetSourceName, name);
    bool isLookup = false;
    std::u16string list;
    std::u16string text = lookups->DisplayText(Database(), grid_.DatasheetSourceName, name, value, isLookup, list);
    // A key without a display text is shown as it is stored, so the cell does not look empty.
    if (text.empty()) text = CellEditOriginalText;
    picker_->setEditText(Q(text));
    Show(picker_, left, top, width, grid::kRowHeight);
    return;
  }
  if (picker_) picker_->hide();
  if (box_) {
    box_->setText(Q(CellEditOriginalText));
    Show(box_, left, top, width, grid::kRowHeight);
    box_->setSelection(0, static_cast<int>(CellEditOriginalText.size()));
  }
}

// Returns false and leaves the combo box untouched when the field has no list with rows. Table and
// field names are compared trimmed and without regard to letter case.
bool DatasheetEditor::FillLookupCombo(QComboBox* combo, const std::u16string& tableName,
                                      const std::u16string& fieldName) {
  LookupCache* lookups = grid_.Context().lookups;
  if (!combo || !lookups) return false;
  const int32_t entry = lookups->GetEntry(Database(), rt::UpperCase(rt::Trim(tableName)));
  if (entry < 0) return false;
  for (const FieldLookup& f : lookups->Entry(entry).FieldLookups) {
    if (!rt::TextEquals(rt::Trim(f.FieldName), rt::Trim(fieldName)) || !f.HasRows) continue;
    combo->clear();
    for (const LookupRow& row : f.Rows) combo->addItem(Q(row.DisplayText));
    return true;
  }
  return false;
}

// The column may lie one step outside the grid, which asks for a wrap to the next or previous
// record. An open value is committed first, and nothing moves if it is refused.
void DatasheetEditor::MoveCellEditor(int32_t column, int32_t row) {
  const int32_t columns = grid_.ColumnCount();
  if (columns <= 0) return;
  CommitCellEdit();
  if (CellEditActive()) return;  // a refused value stays where it was typed
  FormRuntime& fr = *grid_.Context().runtime;
  grid_.DatasheetRecordCount = fr.GetRecordCount();
  const int32_t count = grid_.DatasheetRecordCount;
  const int32_t pos = fr.GetCurrentRecordPosition(count);
  if (IsSet(Recordset())) {
    const auto skip = [&] {
      while (column >= 0 && column < columns && IsSkippedColumn(column)) ++column;
    };
    // Shift+Tab steps back over AutoNumber and check box columns, to the
    // previous record's last field from a record's first.
    if (row == CellEditRow && column < CellEditColumn) {
      while (column >= 0 && IsSkippedColumn(column)) --column;
      // In the same layout Shift+Tab from column 1 on row 1 asks for column 0, which is skipped
      // down to -1. The step then goes to column 2 on row 0, past the check box and back to 1. On
      // row 0 the row stays as it is.
      if (column < 0) {
        column = columns - 1;
        if (row > 0) --row;
        while (column >= 0 && IsSkippedColumn(column)) --column;
        if (column < 0) column = 0;  // every column is skipped: the step forward below decides
      }
    }
    skip();
    // With an AutoNumber in column 0, a name in 1 and a check box in 2, Tab from the name on row 0
    // asks for column 2. Skipping leads to 3, so the search starts again at 0 and stops at 1 on
    // row 1.
    if (column >= columns) {
      column = 0;
      skip();
      if (column >= columns) column = 0;
      ++row;
    } else if (column < 0) {
      column = columns - 1;
      if (row > 0) --row;
    }
  }
  bool saved = true;
  if (row >= 0 && row < count) {
    // A pending record is saved before it is left. If the save fails, the position must not move,
    // or the changes could no longer be corrected.
    if (row != pos && RecordDirty()) {
      SaveCurrentRecord(saved);
      if (!saved) return;
    }
    MoveActiveFirst();
    for (int32_t i = 0; i < row; ++i) MoveActiveNext();
    UpdateNavigationCaption();
  } else if (row >= count && grid_.DatasheetNewRowShown) {
    row = count;
    if (RecordDirty()) {
      SaveCurrentRecord(saved);
      if (!saved) return;
    }
    grid_.DatasheetRecordCount = fr.GetRecordCount();
    // A record already being added is left in place, since moving away from it would drop it.
    if (EditModeOf(Recordset()) != 2) MoveToNewRecord();
    UpdateNavigationCaption();
  } else {
    // Rows before the first, or past the end with no new-record row on show, open no editor; the
    // commit above has still taken place.
    return;
  }
  const int y = grid::kHeaderHeight + grid::kRowHeight * (row - grid_.DatasheetTopRow);
  if (!grid_.DatasheetCheckColumns[size_t(column)]) {
    OpenCellEditor(column, row, ColumnX(column), y, grid_.DatasheetColumnWidths[size_t(column)]);
  }
}

// A negative row means the current record and a column out of range means the first editable one.
// The recordset is positioned before the editor opens, because OpenCellEditor reads the value from
// the current record.
void DatasheetEditor::BeginDatasheetCellEdit(int32_t column, int32_t row) {
  const int32_t mode = ViewMode();
  if ((mode != 0 && mode != 11) || grid_.ColumnCount() <= 0 || !IsSet(Recordset())) return;
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t count = grid_.DatasheetRecordCount;
  int32_t r = row >= 0 ? row : fr.GetCurrentRecordPosition(count);
  if (r >= 0 && r < count) {
    MoveActiveFirst();
    for (int32_t i = 0; i < r; ++i) MoveActiveNext();
  } else if (r >= count && grid_.DatasheetNewRowShown) {
    r = count;
    MoveToNewRecord();
    UpdateNavigationCaption();
  }
  const int32_t visible = grid_.CountVisibleDatasheetRows();
  if (r < grid_.DatasheetTopRow) grid_.DatasheetTopRow = r;
  // Scrolls just far enough to bring the row in at the bottom: with 10 visible rows, row 12 makes
  // row 3 the top one.
  if (r >= grid_.DatasheetTopRow + visible) grid_.DatasheetTopRow = r - visible + 1;
  grid_.RefreshDatasheet();
  const int y = grid::kHeaderHeight + grid::kRowHeight * (r - grid_.DatasheetTopRow);
  if (column < 0 || column >= grid_.ColumnCount()) column = std::max(FirstEditableColumn(), 0);
  OpenCellEditor(column, r, ColumnX(column), y, grid_.DatasheetColumnWidths[size_t(column)]);
}

// Saves the typed value at once, through Edit or AddNew, the assignment and Update. Afterwards
// CellEditActive is false if the value was saved, unchanged or had nowhere to go, and still true
// if it was refused. The busy flag turns away a nested call, which a focus change or a message box
// could bring about, so the value is not written twice.
void DatasheetEditor::CommitCellEdit() {
  if (!CellEditActive() || CellCommitBusy) return;
  CellCommitBusy = true;
  const auto close = [&](bool repaint) {
    // The editors are hidden while the busy flag is still set, and both flags are cleared before
    // the repaint, which then finds no cell being edited.
    HideEditors();
    *cellEditActive_ = false;
    CellCommitBusy = false;
    if (repaint) {
      UpdateNavigationCaption();
      grid_.RefreshDatasheet();
    }
  };
  const rt::Variant rs = Recordset();
  if (!IsSet(rs) || CellEditColumn < 0 || CellEditColumn >= grid_.ColumnCount()) {
    close(false);
    return;
  }
  const std::u16string field = grid_.DatasheetColumnCaptions[size_t(CellEditColumn)];
  std::u16string text;
  if (picker_ && picker_->isVisible()) {
    text = rt::Trim(U(picker_->currentText()));
  } else if (box_ && box_->isVisible()) {
    // Blanks at the ends are not stored, and text made only of blanks ends up as Null in the
    // assignment below.
    text = rt::Trim(U(box_->text()));
  } else {
    *cellEditActive_ = false;
    CellCommitBusy = false;
    return;
  }
  // A refused value stays in its editor, selected, to be corrected or
  // dropped with Esc; the reason is said.
  const auto keepEditing = [&] {
    CellCommitBusy = false;
    if (picker_ && picker_->isVisible()) {
      picker_->setFocus();
    } else if (box_) {
      box_->setFocus();
      box_->selectAll();
    }
  };
  LookupCache* lookups = grid_.Context().lookups;
  // Empty text is not looked up in the list, so a lookup field can still be cleared.
  if (!text.empty() && lookups && lookups->IsLookupField(Database(), grid_.DatasheetSourceName, field)) {
    std::u16string key;
    if (!lookups->ResolveKey(Database(), grid_.DatasheetSourceName, field, text, key)) {
      const std::u16string refusal = NotInListMessage(
          grid_.DatasheetSourceName, field, lookups->ListTableOf(Database(), grid_.DatasheetSourceName, field));
      Status(u"Validation error: " + refusal);
      Message(refusal, kExclamation, kTitle);
      // Comes after the message box, which takes the focus while it is open.
      keepEditing();
      return;
    }
    // From here on the key stands for the typed text, as CellEditOriginalText holds the key too.
    // If key 3 is shown as Tools, leaving Tools in place resolves to "3" and counts as unchanged.
    text = key;
  }
  // Exact comparison: a change of letter case alone is a change.
  if (rt::SameText(text, CellEditOriginalText)) {
    close(true);
    return;
  }
  const int32_t count = grid_.DatasheetRecordCount;
  int32_t failedNumber = 0;
  // Keeps the error number as well as the text, since the number decides below whether the record
  // is gone. An error without a description becomes "Error" and its number, so an empty result
  // always means success.
  const auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const rt::Error& e) {
      failedNumber = e.number;
      return e.description.empty() ? u"Error " + rt::IntToText(e.number) : e.description;
    }
    return std::u16string();
  };
  bool adding = EditModeOf(rs) == 2;
  std::u16string failure;
  // With an edit or an addition already pending, the value joins it, and a second Edit or AddNew
  // is not called.
  if (EditModeOf(rs) == 0) {
    if (CellEditRow >= count && grid_.DatasheetNewRowShown) {
      adding = Try([&] { late::Call(rs, u"AddNew"); });
    } else {
      if (CellEditRow >= 0 && CellEditRow < count) {
        int32_t at = -1;
        Try([&] { at = rt::ToLong(Get(rs, u"AbsolutePosition")); });
        // The position may have changed since the cell was opened: BeginDatasheetCellEdit moves to
        // its row before the old cell is committed. Edit must go to the record the value was typed
        // for.
        if (Flag(rs, u"BOF") || Flag(rs, u"EOF") || at != CellEditRow) FormRuntime::MoveToRow(rs, CellEditRow, count);
      }
      failure = attempt([&] { late::Call(rs, u"Edit"); });
    }
  }
  const rt::Variant value = text.empty() ? rt::Variant::Null() : rt::Variant(text);
  if (failure.empty()) failure = attempt([&] { rt::AssignMember(FieldNamed(rs, field), u"Value", {}, value); });
  if (failure.empty()) {
    SetRecordDirty(true);
    failure = attempt([&] { late::Call(rs, u"Update"); });
    if (failure.empty()) {
      CellEditOriginalText = text;
      SetRecordDirty(false);
      grid_.RecordWritten();
      if (lookups) lookups->Clear();
      FormRuntime& fr = *grid_.Context().runtime;
      grid_.DatasheetRecordCount = fr.GetRecordCount();
      // Set only after a successful write; without it UndoRecordChanges finds nothing to undo.
      snapshot_.changed = true;
      if (adding) {
        // The record the editing added: Esc on it takes it away again.
        snapshot_.added = true;
        // The snapshot takes the row the new record really has, so opening its next field finds
        // the same row and keeps the added mark.
        snapshot_.row = fr.GetCurrentRecordPosition(grid_.DatasheetRecordCount);
        CellEditRow = snapshot_.row;
      }
      Status(u"Record saved.");
      close(true);
      return;
    }
  }
  // Clears the pending change after any failure, so the next commit finds edit mode 0 and starts
  // afresh with the text still in the editor.
  Try([&] { late::Call(rs, u"CancelUpdate"); });
  SetRecordDirty(false);
  if (rt::ErrorCode(failedNumber) == 3167) {
    // Another user or statement deleted the record: nothing is left to keep
    // the value for, and the rows are read again.
    HideEditors();
    *cellEditActive_ = false;
    CellCommitBusy = false;
    // The cell is already closed at this point, so a commit called while the message is open
    // returns at once.
    Message(u"The record was deleted by another user or statement since it was shown; the value typed was not "
            u"saved. The rows are shown again as they are now.",
            kExclamation, kTitle);
    Status(u"The record was deleted; the rows were read again.");
    if (ViewMode() == 0) {
      ReopenShownTable();
    } else {
      UpdateNavigationCaption();
    }
    return;
  }
  Status(u"Validation error: " + failure);
  keepEditing();
}

// Writes the pending change of the current record. Update needs such a change, so MoveCellEditor
// tests RecordDirty before calling. With no recordset there is nothing to save, and saved stays
// true.
void DatasheetEditor::SaveCurrentRecord(bool& saved) {
  saved = true;
  const rt::Variant rs = Recordset();
  if (!IsSet(rs)) return;
  const std::u16string failure = Failure([&] { late::Call(rs, u"Update"); });
  if (!failure.empty()) {
    // The record keeps its changes, on screen, for the user to correct them
    // or to drop them with Esc.
    saved = false;
    const std::u16string text = u"Error saving record: " + failure;
    Status(text);
    Message(text, kExclamation, u"Referential Integrity / Validation Error");
    return;
  }
  SetRecordDirty(false);
  grid_.RecordWritten();
  if (grid_.Context().lookups) grid_.Context().lookups->Clear();
  grid_.Context().runtime->GetRecordCount();
  Status(u"Record saved.");
  UpdateNavigationCaption();
}

void DatasheetEditor::StartDatasheetEdit() {
  if (!HasDatabase()) {
    Message(u"Please open a database first.", kInformation, kTitle);
    return;
  }
  const int32_t mode = ViewMode();
  if (mode == 0 || mode == 11) {
    BeginDatasheetCellEdit(-1, grid_.Context().runtime->GetCurrentRecordPosition(grid_.DatasheetRecordCount));
    Status(u"Editing record in datasheet grid.");
  } else if (hooks_.showRecordPanel) {
    hooks_.showRecordPanel();
  }
}

void DatasheetEditor::StartDatasheetNewRecord() {
  if (!HasDatabase()) {
    Message(u"Please open a database first.", kInformation, kTitle);
    return;
  }
  const int32_t mode = ViewMode();
  if (mode == 0 || mode == 11) {
    // Rows count from 0, so the record count itself names the new-record row: with 3 records, row
    // 3.
    BeginDatasheetCellEdit(-1, grid_.DatasheetRecordCount);
    Status(u"Entering new record directly in datasheet grid.");
  }
}

// Acts only on a change that has not been written, such as a new record started by a click on its
// check box. The dirty flag is cleared even if CancelUpdate fails.
void DatasheetEditor::CancelRecordEdit() {
  if (!RecordDirty()) return;
  const rt::Variant rs = Recordset();
  if (IsSet(rs)) Try([&] { late::Call(rs, u"CancelUpdate"); });
  SetRecordDirty(false);
  Status(u"Record changes cancelled.");
  grid_.RefreshDatasheet();
}

void DatasheetEditor::DeleteCurrentRecordCommand() {
  if (!HasDatabase()) {
    Message(u"Please open a database first.", kInformation, kTitle);
    return;
  }
  const std::u16string source = ActiveSource();
  // The result of a typed SQL statement has no table name that could be opened again after the
  // delete.
  if (source.empty() || rt::TextEquals(source, u"SQL Query Result")) {
    Message(u"Please select an active table first.", kInformation, kTitle);
    return;
  }
  // Anything but Yes leaves the record alone.
  if (Message(u"Are you sure you want to delete the selected record?", kQuestionYesNo, u"Confirm Delete") !=
      ui::answer::kYes)
    return;
  const rt::Variant rs = Recordset();
  if (!IsSet(rs)) return;
  const std::u16string failure = Failure([&] { late::Call(rs, u"Delete"); });
  if (!failure.empty()) {
    Message(u"Error deleting record: " + failure, kCritical, u"Delete Error");
    return;
  }
  Status(u"Record deleted successfully.");
  // The same source is opened again by name so that the deleted row goes from view; the view mode
  // tells a query from a table.
  if (ViewMode() == 11) {
    if (hooks_.openQueryDatasheet) hooks_.openQueryDatasheet(source);
  } else if (hooks_.openTableDatasheet) {
    hooks_.openTableDatasheet(source);
  }
}

}  // namespace classic
