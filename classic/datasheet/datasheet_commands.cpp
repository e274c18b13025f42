// Find & Replace, Sort & Filter, the Delete key and the mouse on the grid.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <optional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/datasheet_editing.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "ui/dialog_service.h"
#include "ui/key_codes.h"

namespace classic {

using late::Get;
using late::IsSet;

using namespace datasheet;

namespace {

// Reach in pixels on each side of a column's right edge where the pointer grabs that edge: an edge
// at x = 120 is caught from 116 to 124.
constexpr int kGrip = 4;


// A blank source counts as a query result too, so the commands below refuse to run whenever there
// is no table name to work on.
bool IsQueryResult(std::u16string_view source) {
  return rt::Trim(source).empty() || rt::TextEquals(rt::Trim(source), u"SQL Query Result");
}

// Without a dialog service the answer is nullopt, the same value callers handle as a cancelled
// prompt.
std::optional<std::u16string> Ask(ui::DialogService* dialogs, std::u16string_view prompt, std::u16string_view title,
                                  std::u16string_view defaultText) {
  if (!dialogs) return std::nullopt;
  return dialogs->ShowInputBox(prompt, title, defaultText);
}

}  // namespace

// Callers pass lambdas that capture their locals by reference, and SortAndFilterCommand reads its
// result right afterwards, so a hook must run the step before it returns.
void DatasheetEditor::OpenOnceWithin(const std::function<void()>& step) {
  if (hooks_.openOnceWithin) {
    hooks_.openOnceWithin(step);
  } else {
    step();
  }
}

// The name from the hook takes precedence over ActiveSource, which is only the fallback.
void DatasheetEditor::ReopenShownTable() {
  const std::u16string table = hooks_.shownTableName ? hooks_.shownTableName() : ActiveSource();
  if (hooks_.openTableDatasheet) hooks_.openTableDatasheet(table);
}

// Cancelling either of the first two prompts ends the command. Cancelling the third only drops the
// replacement, and the search still runs.
void DatasheetEditor::FindAndReplaceCommand() {
  const std::u16string source = ActiveSource();
  if (!HasDatabase() || IsQueryResult(source)) {
    Message(u"Please select a table first.", kInformation, u"Find & Replace");
    return;
  }
  const auto column = Ask(hooks_.dialogs, u"Enter column name to search in [" + source + u"]:",
                          u"Find & Replace (1/3)", u"ID");
  if (!column || rt::Trim(*column).empty()) return;
  const auto find = Ask(hooks_.dialogs, u"Enter value/text to find:", u"Find & Replace (2/3)", u"");
  // The search text is tested and used untrimmed, unlike the column name, so leading and trailing
  // spaces are part of what is searched for.
  if (!find || find->empty()) return;
  const auto replacement =
      Ask(hooks_.dialogs, u"Enter replacement value (or leave blank to Find only):", u"Find & Replace (3/3)", u"");
  const bool replaceMode = replacement && !replacement->empty();
  FindReplaceResult result;
  std::u16string errorText;
  if (!FindReplaceInTable(Database(), source, rt::Trim(*column), *find, replaceMode ? rt::Trim(*replacement) : u"",
                          replaceMode, result, errorText)) {
    Message(u"Find & Replace error: " + errorText, kCritical, u"Error");
    return;
  }
  const std::u16string matches = rt::IntToText(result.matches);
  if (replaceMode) {
    // Reopened before the message appears, because the rows on screen were read before the update.
    if (hooks_.openTableDatasheet) hooks_.openTableDatasheet(source);
    std::u16string text = u"Find & Replace completed!\r\nMatches found: " + matches + u"\r\nRecords updated: " +
                          rt::IntToText(result.updated);
    if (result.skipped > 0) {
      text += u"\r\nRecords skipped (the result is not a number): " + rt::IntToText(result.skipped);
    }
    Message(text, kInformation, u"Find & Replace");
  } else {
    // The first match in the rows shown becomes the current record.
    const int32_t at = FirstMatchShown(rt::Trim(*column), *find);
    std::u16string text = u"Search completed!\r\nMatching records found: " + matches;
    if (at >= 0) text += u"\r\nThe first match, record #" + rt::IntToText(at + 1) + u", is now the current record.";
    Message(text, kInformation, u"Find Results");
  }
  Status(u"Find/Replace on [" + source + u"]: " + matches + u" match(es).");
}

// Searches a clone, so the active recordset keeps its position until a match is known. Returns the
// zero-based row, or -1 when nothing matches, the view is not a datasheet mode or the scan fails.
int32_t DatasheetEditor::FirstMatchShown(const std::u16string& column, const std::u16string& findText) {
  const rt::Variant rs = Recordset();
  if (!IsSet(rs) || (ViewMode() != 0 && ViewMode() != 11)) return -1;
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t count = fr.GetRecordCount();
  rt::Variant cursor;
  if (!Try([&] { cursor = rt::CallMember(rs, u"Clone", rt::CallKind::Method); }) || !IsSet(cursor)) return -1;
  int32_t found = -1;
  Try([&] {
    if (count > 0) late::Call(cursor, u"MoveFirst");
    // i advances in step with the cursor, so it is the row index of the match. The EOF test ends
    // the scan if the clone holds fewer rows than count.
    for (int32_t i = 0; i < count && !late::Flag(cursor, u"EOF"); ++i, late::Call(cursor, u"MoveNext")) {
      const rt::Variant v = late::FieldValue(cursor, rt::Variant(column));
      if (rt::IsNullOrEmpty(v)) continue;
      // Both sides are folded the same way and a hit anywhere in the text counts, so searching for
      // 12 finds 4120.
      if (rt::FoldText(rt::ToText(v)).find(rt::FoldText(findText)) != std::u16string::npos) {
        found = i;
        break;
      }
    }
  });
  // Closed in its own Try so that an error during the scan does not leave the clone open.
  Try([&] { late::Call(cursor, u"Close"); });
  if (found < 0) return -1;
  FormRuntime::MoveToRow(rs, found, count);
  UpdateNavigationCaption();
  return found;
}

// Setting keyCode to 0 marks the key as used up. Find and paging clear it before committing the
// cell, so the key stays consumed even when the commit is refused.
void DatasheetEditor::GridKeyDown(int16_t& keyCode, int16_t shift) {
  const int32_t mode = ViewMode();
  if (mode != 0 && mode != 11) return;
  if (shift == ui::shift::kCtrlMask && keyCode == 'F') {
    keyCode = 0;
    CommitCellEdit();
    // CommitCellEdit leaves the editor open when it refuses a value, so an editor still active
    // here means the command must not start.
    if (!CellEditActive()) FindAndReplaceCommand();
    return;
  }
  if (keyCode == ui::key::kDelete) {
    // With a cell editor open, Delete belongs to the text being typed and must not reach the
    // record.
    if (!CellEditActive()) DatasheetKeyDown(keyCode, shift);
    return;
  }
  if (keyCode == ui::key::kEscape) {
    if (!CellEditActive() && !RecordDirty() && UndoRecordChanges()) keyCode = 0;
    return;
  }
  if (keyCode != ui::key::kPageUp && keyCode != ui::key::kPageDown) return;
  const bool down = keyCode == ui::key::kPageDown;
  keyCode = 0;
  CommitCellEdit();
  if (CellEditActive()) return;
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t count = fr.GetRecordCount();
  if (count <= 0 || grid_.ColumnCount() <= 0) return;
  // A page is the rows the grid shows, less the one kept in view.
  const int32_t page = std::max<int32_t>(grid_.CountVisibleDatasheetRows() - 1, 1);
  // The position can lie past the last record, as on the new row, so it is pulled back to the last
  // one first. With 22 records, a page of 19 and row 5 current, Page Down aims at 24 and is
  // clamped to 21.
  const int32_t from = std::min(fr.GetCurrentRecordPosition(count), count - 1);
  const int32_t target = std::clamp<int32_t>(down ? from + page : from - page, 0, count - 1);
  // Paging stays in the column last edited if it still exists and is not skipped, then tries the
  // first editable column, and finally column 0.
  int32_t column = CellEditColumn;
  if (column < 0 || column >= grid_.ColumnCount() || IsSkippedColumn(column)) column = FirstEditableColumn();
  if (column < 0) column = 0;
  MoveCellEditor(column, target);
}

void DatasheetEditor::SortAndFilterCommand() {
  const std::u16string source = ActiveSource();
  if (!HasDatabase() || IsQueryResult(source)) {
    Message(u"Please select a table in Datasheet View first.", kInformation, u"Sort & Filter");
    return;
  }
  const auto choice = Ask(hooks_.dialogs,
                          u"Datasheet Sort & Filter [" + source +
                              u"]:\r\n1 = Sort Ascending (A to Z)\r\n2 = Sort Descending (Z to A)\r\n"
                              u"3 = Apply Filter Criteria (WHERE)\r\n4 = Clear All Sorts & Filters",
                          u"Sort & Filter", u"1");
  if (!choice) return;
  const std::u16string c = rt::Trim(*choice);
  // Only choices 1 and 2 fill column, so its presence is what selects the sort branch inside the
  // step.
  std::optional<std::u16string> column, criteria;
  if (c == u"1" || c == u"2") {
    column = Ask(hooks_.dialogs, u"Enter column name to sort by:", u"Sort Datasheet", u"ID");
    if (!column || rt::Trim(*column).empty()) return;
  } else if (c == u"3") {
    criteria = Ask(hooks_.dialogs, u"Enter filter criteria (e.g. ID > 1):", u"Filter Datasheet", u"");
  } else if (c != u"4") {
    return;
  }
  bool ok = false;
  std::u16string errorText;
  // The sort or filter call opens the datasheet and the table hook asks for another open, so both
  // are wrapped in one step.
  OpenOnceWithin([&] {
    if (column) {
      ok = SortDatasheetByColumn(rt::Trim(*column), c == u"2", errorText);
    } else if (c == u"3") {
      ok = FilterDatasheet(criteria.value_or(u""), errorText);
    } else {
      // Clearing needs both calls, since each resets only its own text. FilterDatasheet empties
      // errorText at its start, so the outcome reported is the filter's.
      SortDatasheetByColumn(u"", false, errorText);
      ok = FilterDatasheet(u"", errorText);
    }
    if (!ok) return;
    if (hooks_.setCurrentViewKind) hooks_.setCurrentViewKind(0);
    if (hooks_.openTableDatasheet) hooks_.openTableDatasheet(source);
  });
  if (!ok) Message(u"Sort/Filter error: " + errorText, kExclamation, u"Sort & Filter");
}

// Stores the sort text first and then opens the datasheet on the same source. A blank column
// stores an empty text, which is how a sort is removed. Returns false with no error text when
// there is no open hook.
bool DatasheetEditor::SortDatasheetByColumn(const std::u16string& column, bool descending,
                                            std::u16string& errorText) {
  errorText.clear();
  const std::u16string source = ActiveSource();
  if (IsQueryResult(source)) {
    errorText = u"Select a table first before sorting.";
    return false;
  }
  const std::u16string name = rt::Trim(column);
  DatasheetSortText() = name.empty() ? u"" : QuoteSqlName(column) + (descending ? u" DESC" : u" ASC");
  return hooks_.openDatasheet ? hooks_.openDatasheet(source, errorText) : false;
}

// The criteria are stored as typed apart from trimming, so the caller must supply a complete
// condition with names and values already quoted. Blank criteria remove the filter, and new
// criteria replace the old ones.
bool DatasheetEditor::FilterDatasheet(const std::u16string& criteria, std::u16string& errorText) {
  errorText.clear();
  const std::u16string source = ActiveSource();
  if (IsQueryResult(source)) {
    errorText = u"Select a table first before filtering.";
    return false;
  }
  DatasheetFilterText() = rt::Trim(criteria);
  return hooks_.openDatasheet ? hooks_.openDatasheet(source, errorText) : false;
}

// Deletes the current record after a confirmation. The key is consumed whether the user agrees or
// declines, but is left alone when there is no current record.
void DatasheetEditor::DatasheetKeyDown(int16_t& keyCode, int16_t /*shift*/) {
  const int32_t mode = ViewMode();
  if ((mode != 0 && mode != 11) || keyCode != ui::key::kDelete) return;
  const rt::Variant rs = Recordset();
  if (!IsSet(rs)) return;
  bool outside = false;
  Try([&] { outside = late::Flag(rs, u"EOF") || late::Flag(rs, u"BOF"); });
  if (outside) return;
  if (Message(u"Are you sure you want to delete this record?", kQuestionYesNo, u"Quorindale Studio") ==
      ui::answer::kYes) {
    try {
      late::Call(rs, u"Delete");
      // Reached only if Delete did not throw, so a refused deletion leaves the grid as it was.
      ReopenShownTable();
    } catch (const rt::Error& e) {
      Message(u"Cannot delete record: " + e.description, kExclamation, u"Delete Record");
    }
  }
  keyCode = 0;
}

// ---- Mouse ---------------------------------------------------------------------

int32_t DatasheetEditor::ResizeGripColumn(int x, int y) const {
  // The grip exists only in the header band. Edges are running sums from the selector's width:
  // columns of 80 and 100 have theirs at 80 and 180 beyond the selector. Where two grips overlap,
  // the left column wins.
  if (y < 0 || y >= grid::kHeaderHeight) return -1;
  int right = grid::kSelectorWidth;
  for (int32_t c = 0; c < grid_.ColumnCount(); ++c) {
    right += grid_.DatasheetColumnWidths[size_t(c)];
    if (std::abs(x - right) <= kGrip) return c;
  }
  return -1;
}

// Header clicks resize or sort, a right click filters by the cell's value, and a left click moves
// to a record and may open its cell. An open cell edit is settled before the row changes, because
// the editor belongs to the old row.
void DatasheetEditor::DatasheetMouseDown(int16_t button, int16_t /*shift*/, int x, int y) {
  const int32_t mode = ViewMode();
  if (mode != 0 && mode != 11) return;
  // Each column owns its left edge but not its right one, so neighbours never both claim a pixel.
  // Beyond the last column the result is -1.
  const auto columnAt = [&](int px) {
    int left = grid::kSelectorWidth;
    for (int32_t c = 0; c < grid_.ColumnCount(); ++c) {
      const int w = grid_.DatasheetColumnWidths[size_t(c)];
      if (px >= left && px < left + w) return c;
      left += w;
    }
    return int32_t{-1};
  };
  bool saved = true;
  if (y < grid::kHeaderHeight) {
    CommitCellEdit();
    if (CellEditActive()) return;  // a refused value stays where it was typed
    // Sorting reopens the table, so pending changes are saved first, and a failed save stops the
    // click.
    if (RecordDirty()) {
      SaveCurrentRecord(saved);
      if (!saved) return;
    }
    if (x < grid::kSelectorWidth) return;
    // Tested before the column lookup because the grip lies over the columns themselves; otherwise
    // grabbing an edge would sort.
    const int32_t grip = ResizeGripColumn(x, y);
    if (grip >= 0) {
      // The start position and width stay fixed for the whole drag, and DatasheetMouseMove works
      // out each width from them.
      ResizingColumn = grip;
      ResizeStartX = x;
      ResizeStartWidth = grid_.DatasheetColumnWidths[size_t(grip)];
      return;
    }
    const int32_t column = columnAt(x);
    if (column < 0) return;
    // A first click on a header sorts ascending, and further clicks on the same one flip the
    // direction.
    if (column == SortedColumn) {
      SortDescending = !SortDescending;
    } else {
      SortedColumn = column;
      SortDescending = false;
    }
    OpenOnceWithin([&] {
      std::u16string errorText;
      SortDatasheetByColumn(grid_.DatasheetColumnCaptions[size_t(column)], SortDescending, errorText);
      if (!errorText.empty()) {
        Status(u"Sort notice: " + errorText);
      } else {
        ReopenShownTable();
      }
    });
    return;
  }
  // Whole rows below the header are added to the first row scrolled into view: with top row 10, a
  // click inside the third visible row gives 10 + 2 = 12.
  const int32_t row = (y - grid::kHeaderHeight) / grid::kRowHeight + grid_.DatasheetTopRow;
  const int32_t column = x < grid::kSelectorWidth ? -1 : columnAt(x);
  // A left click inside the cell being edited does not commit it. The selector has column -1, so
  // clicking there does commit, even on the same row.
  if (CellEditActive() && (button == ui::button::kRight || row != CellEditRow || column != CellEditColumn)) {
    CommitCellEdit();
    if (CellEditActive()) return;  // a refused value stays where it was typed
  }
  FormRuntime& fr = *grid_.Context().runtime;
  grid_.DatasheetRecordCount = fr.GetRecordCount();
  const int32_t count = grid_.DatasheetRecordCount;
  const int32_t pos = fr.GetCurrentRecordPosition(count);
  const rt::Variant rs = Recordset();
  // Saves a changed record before leaving it and returns false if that fails, so the caller stays
  // put. The target is reached by stepping from the first record, three steps for row 3.
  const auto moveTo = [&](int32_t r) {
    if (r != pos && RecordDirty()) {
      SaveCurrentRecord(saved);
      if (!saved) return false;
    }
    MoveActiveFirst();
    for (int32_t i = 0; i < r; ++i) MoveActiveNext();
    UpdateNavigationCaption();
    return true;
  };
  // Covers the blank area below the new row as well, since it accepts every row from count
  // onwards.
  const bool newRow = grid_.DatasheetNewRowShown && row >= count;
  if (button == ui::button::kRight) {
    if (row < 0 || row >= count || !IsSet(rs)) return;
    if (row != pos) {
      MoveActiveFirst();
      for (int32_t i = 0; i < row; ++i) MoveActiveNext();
      UpdateNavigationCaption();
    }
    rt::Variant value;
    Try([&] {
      if (column >= 0 && !late::Flag(rs, u"EOF")) value = late::FieldValue(rs, rt::Variant(column));
    });
    // Starts as true so that a failed conversion to a literal ends without a filter.
    bool isNull = true;
    std::u16string literal;
    Try([&] { literal = FormatSqlLiteral(value, isNull); });
    std::u16string text;
    Try([&] { text = isNull ? u"" : rt::ToText(value); });
    if (isNull || text.empty()) return;
    std::u16string errorText;
    FilterDatasheet(QuoteSqlName(grid_.DatasheetColumnCaptions[size_t(column)]) + u" = " + literal, errorText);
    if (!errorText.empty()) {
      Status(u"Filter error: " + errorText);
    } else {
      ReopenShownTable();
    }
    return;
  }
  if (button != ui::button::kLeft) return;
  // A click on the selector chooses the record without opening a cell editor.
  if (x < grid::kSelectorWidth) {
    if (row >= 0 && row < count) {
      moveTo(row);
    } else if (newRow && row == count && IsSet(rs)) {
      MoveToNewRecord();
      UpdateNavigationCaption();
    }
    return;
  }
  if (column < 0) {
    if (RecordDirty()) SaveCurrentRecord(saved);
    return;
  }
  if (!IsSet(rs)) return;
  int32_t target = row;
  if (row >= 0 && row < count) {
    if (!moveTo(row)) return;
  } else if (newRow) {
    if (RecordDirty()) {
      SaveCurrentRecord(saved);
      if (!saved) return;
    }
    // Saving a pending new record can raise the count, and the new row moves down with it: after
    // going from 10 to 11 records, the target is 11.
    grid_.DatasheetRecordCount = fr.GetRecordCount();
    target = grid_.DatasheetRecordCount;
    int32_t editMode = 0;
    Try([&] { editMode = rt::ToLong(Get(rs, u"EditMode")); });
    // EditMode 2 means a record is already being added, so a further click on the new row
    // continues it instead of starting another.
    if (editMode != 2) MoveToNewRecord();
    UpdateNavigationCaption();
  } else {
    return;
  }
  // Uses target rather than the clicked row, so a click in the blank area below places the editor
  // on the new row itself.
  const int top = grid::kHeaderHeight + (target - grid_.DatasheetTopRow) * grid::kRowHeight;
  if (grid_.DatasheetCheckColumns[size_t(column)]) {
    ToggleBooleanCell(column);
  } else {
    OpenCellEditor(column, target, ColumnX(column), top, grid_.DatasheetColumnWidths[size_t(column)]);
  }
}

void DatasheetEditor::DatasheetMouseMove(int16_t button, int16_t /*shift*/, int x, int y) {
  const int32_t mode = ViewMode();
  if (mode != 0 && mode != 11) return;
  if (ResizingColumn >= 0 && ResizingColumn < grid_.ColumnCount() && (button & ui::button::kLeft)) {
    // Measured from the start of the drag, not the previous move, so clamping causes no drift. A
    // column 100 wide, grabbed at x = 300 and dragged to 340, becomes 140 if the limits allow.
    grid_.DatasheetColumnWidths[size_t(ResizingColumn)] =
        std::clamp(ResizeStartWidth + (x - ResizeStartX), grid::kMinColumnWidth, grid::kMaxColumnWidth);
    grid_.RefreshDatasheet();
    return;
  }
  if (hooks_.setSizingPointer) hooks_.setSizingPointer(ResizeGripColumn(x, y) >= 0);
}

void DatasheetEditor::DatasheetMouseUp(int16_t /*button*/, int16_t /*shift*/, int /*x*/, int /*y*/) {
  // A release that ends no drag leaves the pointer shape alone.
  if (ResizingColumn < 0) return;
  ResizingColumn = -1;
  if (hooks_.setSizingPointer) hooks_.setSizingPointer(false);
}

// On a new record the change stays pending and the record is marked dirty. On an existing record
// the toggle is saved at once.
void DatasheetEditor::ToggleBooleanCell(int32_t column) {
  const rt::Variant rs = Recordset();
  if (column < 0 || column >= grid_.ColumnCount() || !IsSet(rs)) return;
  rt::ErrState st;
  rt::Step(st, [&] {
    if (!late::Flag(rs, u"Updatable")) return;
    const rt::Variant field = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(column)});
    // Yields the value to write, which is the opposite of the stored one. Null, empty or a
    // position at EOF without an add in progress yields true, so a blank box becomes ticked.
    const auto current = [&] {
      const rt::Variant v = late::Flag(rs, u"EOF") && rt::ToLong(Get(rs, u"EditMode")) != 2
                                ? rt::Variant::Null()
                                : Get(field, u"Value");
      return v.isNull() || v.isEmpty() ? true : !rt::ToBoolean(v);
    };
    const int32_t editMode = rt::ToLong(Get(rs, u"EditMode"));
    if (editMode == 2) {
      rt::AssignMember(field, u"Value", {}, rt::Variant(current()));
      SetRecordDirty(true);
      grid_.RefreshDatasheet();
    } else if (late::Flag(rs, u"EOF") && grid_.DatasheetNewRowShown) {
      late::Call(rs, u"AddNew");
      rt::AssignMember(field, u"Value", {}, rt::Variant(true));
      SetRecordDirty(true);
      grid_.RefreshDatasheet();
    } else {
      // Worked out before Edit and the assignment, while the field still holds the old value.
      const bool value = current();
      // Edit is called only when none is open. An edit already under way is continued, and the
      // Update below saves its other changes too, which is why the record is then no longer dirty.
      if (editMode == 0) late::Call(rs, u"Edit");
      rt::AssignMember(field, u"Value", {}, rt::Variant(value));
      late::Call(rs, u"Update");
      SetRecordDirty(false);
      grid_.RefreshDatasheet();
    }
  });
}

}  // namespace classic
