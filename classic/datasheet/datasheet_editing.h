// Editing on the datasheet grid: the in-place editor (a text box, or the
// lookup picker combo for a lookup field) laid over one cell, the commit that
// writes it into the record and saves it, the record commands (edit, new
// record, cancel, delete, save), Find & Replace, Sort & Filter, the Delete
// key and the mouse on the grid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "ui/dialog_service.h"

class QComboBox;
class QLineEdit;

namespace classic {

class DatasheetGrid;

// What the editor asks of the window around it. Empty entries fall back to
// what the datasheet can do alone (noted per entry).
struct DatasheetHooks {
  ui::DialogService* dialogs = nullptr;                  // required
  std::function<void(std::u16string_view)> setStatus;    // StatusLabel
  // The record navigation row; it repaints the grid. Empty: the grid repaints.
  std::function<void()> updateNavigationCaption;
  std::function<std::u16string()> activeRecordSource;    // table, query, or "SQL Query Result"
  // Reopens the source as the current recordset with the datasheet's filter
  // and sort; false with the error text.
  std::function<bool(const std::u16string& source, std::u16string& errorText)> openDatasheet;
  std::function<void(const std::u16string& table)> openTableDatasheet;
  // Runs a step that opens the sorted or filtered rows and then shows the
  // table, so that the second open of the same text takes the rows the first
  // one read. Empty: the step runs as it is, reading them twice.
  std::function<void(const std::function<void()>& step)> openOnceWithin;
  std::function<void(const std::u16string& query)> openQueryDatasheet;
  std::function<void(int32_t kind)> setCurrentViewKind;
  std::function<void()> showRecordPanel;
  std::function<std::u16string()> shownTableName;  // the table shown by OpenTableDatasheet
  std::function<void(bool sizing)> setSizingPointer;  // the west-east sizing pointer on the canvas  // the record editor panel outside the datasheet views
  std::function<void(std::u16string_view control, std::u16string_view caption)> setCaption;
  std::function<void(int32_t mode)> layoutWorkspace;
  std::function<void()> showRelationshipsDiagram;
  std::function<void(int32_t topRow)> scrollTableDesignGrid;  // view mode 1: the design grid's rows
  std::function<void()> finishTableDesignEdit;                // an edit or type change pending in view mode 1
  std::function<void()> runFormOrModuleCode;
  std::function<void()> showCodeAndRecordPanel;
  // The window's shared flags and the datasheet's sort and filter texts;
  // null: the editor keeps its own.
  bool* recordDirty = nullptr;
  bool* cellEditActive = nullptr;
  std::u16string* sortText = nullptr;
  std::u16string* filterText = nullptr;
  bool* totalsRowShown = nullptr;
};

enum class NavigationMove { First, Previous, Next, Last };

// The outcome of Find & Replace over one column of a table.
struct FindReplaceResult {
  int32_t matches = 0;
  int32_t updated = 0;
  // Records whose replaced text does not convert back to the column's type.
  int32_t skipped = 0;
};

// Counts the records whose column value contains findText (case ignored) and,
// in replace mode, replaces every occurrence inside the value's text and
// writes the result back: as text for Text and Memo columns, converted back
// to a number for numeric ones (a result that does not convert is skipped).
// database is a Database object.
bool FindReplaceInTable(const rt::Variant& database, const std::u16string& tableName,
                        const std::u16string& columnName, const std::u16string& findText,
                        const std::u16string& replacement, bool replaceMode, FindReplaceResult& result,
                        std::u16string& errorText);

class DatasheetEditor {
 public:
  DatasheetEditor(DatasheetGrid& grid, DatasheetHooks hooks, QLineEdit* cellEditorBox, QComboBox* lookupPicker);

  // ---- Editor state ---------------------------------------------------------
  int32_t CellEditColumn = 0;
  int32_t CellEditRow = 0;
  std::u16string CellEditOriginalText;
  bool CellCommitBusy = false;
  bool CellEditActive() const { return *cellEditActive_; }
  bool RecordDirty() const { return *recordDirty_; }
  void SetRecordDirty(bool dirty) { *recordDirty_ = dirty; }
  std::u16string& DatasheetSortText() { return *sortText_; }
  std::u16string& DatasheetFilterText() { return *filterText_; }

  // ---- In-place editing -----------------------------------------------------
  void OpenCellEditor(int32_t column, int32_t row, int x, int y, int width);
  void MoveCellEditor(int32_t column, int32_t row);
  void BeginDatasheetCellEdit(int32_t column, int32_t row);
  // Writes the editor's text into the record and saves it. A value the
  // database refuses stays in the editor (the reason on the status line);
  // CellEditActive() tells whether it did.
  void CommitCellEdit();
  // Drops the open editor's text, the record as it was.
  void CancelCellEdit();
  bool FillLookupCombo(QComboBox* combo, const std::u16string& tableName, const std::u16string& fieldName);

  // ---- Record commands ------------------------------------------------------
  void StartDatasheetEdit();
  void StartDatasheetNewRecord();
  void CancelRecordEdit();
  void DeleteCurrentRecordCommand();
  // Update of the current record; on failure the message, CancelUpdate and
  // the record's changes dropped. saved tells the outcome.
  void SaveCurrentRecord(bool& saved);

  // ---- Find, sort, filter, Delete key ----------------------------------------
  void FindAndReplaceCommand();
  void SortAndFilterCommand();
  bool SortDatasheetByColumn(const std::u16string& column, bool descending, std::u16string& errorText);
  bool FilterDatasheet(const std::u16string& criteria, std::u16string& errorText);
  void DatasheetKeyDown(int16_t& keyCode, int16_t shift);
  // The grid's keys beyond the editor's moves: Delete on the current record
  // (no editor open), Ctrl+F (Find), PgUp / PgDn (the editor a page of rows
  // up or down) and Esc on a record whose saved fields are to be undone.
  // keyCode is set to 0 when the key was used.
  void GridKeyDown(int16_t& keyCode, int16_t shift);
  // Esc on a record whose fields were saved since the editor came to it:
  // its values then are written back, or a record the editing added is
  // deleted again. False when there is nothing to undo.
  bool UndoRecordChanges();

  // ---- Totals row and grid events ---------------------------------------------
  bool TotalsRowShown() const { return *totalsRowShown_; }
  void TotalsRowCommand();
  void DatasheetScrollBarChange(int32_t value);
  void NavigationButton(NavigationMove move);
  void ShowRelationshipsWindow();
  // A click on line index of WorkspaceList showing the totals listing.
  void WorkspaceListClick(int32_t index, const std::u16string& line);

  // ---- Mouse ------------------------------------------------------------------
  void DatasheetMouseDown(int16_t button, int16_t shift, int x, int y);
  void DatasheetMouseMove(int16_t button, int16_t shift, int x, int y);
  void DatasheetMouseUp(int16_t button, int16_t shift, int x, int y);
  // The column whose right edge lies within 4 pixels of x in the header, or -1.
  int32_t ResizeGripColumn(int x, int y) const;
  void ToggleBooleanCell(int32_t column);
  int32_t SortedColumn = -1;
  bool SortDescending = false;
  int32_t ResizingColumn = -1;  // the column being resized by a drag, -1 for none
  int ResizeStartX = 0;
  int ResizeStartWidth = 0;

  DatasheetGrid& Grid() { return grid_; }
  QLineEdit* CellEditorBox() const { return box_; }
  QComboBox* LookupPickerCombo() const { return picker_; }

 private:
  rt::Variant Recordset() const;
  rt::Variant Database() const;
  bool HasDatabase() const;
  std::u16string ActiveSource() const;
  int32_t ViewMode() const;
  void Status(std::u16string_view text) const;
  int32_t Message(std::u16string_view prompt, int32_t style, std::u16string_view title) const;
  void UpdateNavigationCaption();
  void HideEditors();
  bool IsSkippedColumn(int32_t column) const;  // AutoNumber or check box
  int32_t FirstEditableColumn() const;
  int ColumnX(int32_t column) const;
  void MoveActiveFirst() const;
  void MoveActiveNext() const;
  void MoveActiveLast() const;
  void MoveToNewRecord() const;
  void ReopenShownTable();
  // Runs step through the openOnceWithin hook, else as it is.
  void OpenOnceWithin(const std::function<void()>& step);
  void TakeRecordSnapshot(int32_t row);
  // The first row shown whose column holds findText (case ignored) made
  // the current record: its index, or -1 when none.
  int32_t FirstMatchShown(const std::u16string& column, const std::u16string& findText);

  // The record the editor works on as it was before its first saved field.
  struct RecordSnapshot {
    bool valid = false;
    int32_t row = -1;
    bool added = false;    // the editing added the record
    bool changed = false;  // a field was saved since
    const void* recordset = nullptr;
    std::vector<rt::Variant> values;
  };
  RecordSnapshot snapshot_;

  DatasheetGrid& grid_;
  DatasheetHooks hooks_;
  QLineEdit* box_;
  QComboBox* picker_;
  bool ownDirty_ = false;
  bool ownEditActive_ = false;
  std::u16string ownSort_, ownFilter_;
  bool ownTotals_ = false;
  bool* totalsRowShown_;
  bool* recordDirty_;
  bool* cellEditActive_;
  std::u16string* sortText_;
  std::u16string* filterText_;
};

}  // namespace classic
