// The Totals command, the scroll bar, the navigation buttons, the Relations
// command and clicks on the totals listing.
#include "automation/text.h"
#include "classic/datasheet/datasheet_editing.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "ui/dialog_service.h"

namespace classic {

using namespace datasheet;

// Flips the totals flag and then opens the active source again through the hook, so the view
// follows the new state. Without a database or a source, or on an SQL result, it leaves the flag
// alone and shows a message.
void DatasheetEditor::TotalsRowCommand() {
  const std::u16string source = ActiveSource();
  if (source.empty() || !HasDatabase() || rt::TextEquals(source, u"SQL Query Result")) {
    Message(u"Please select a table first.", kInformation, u"Datasheet Totals Row");
    return;
  }
  *totalsRowShown_ = !*totalsRowShown_;
  if (hooks_.setCaption) hooks_.setCaption(u"TotalsButton", TotalsRowShown() ? u"Hide Totals [Sigma]" : u"Totals [Sigma]");
  if (hooks_.setCurrentViewKind) hooks_.setCurrentViewKind(0);
  if (hooks_.openTableDatasheet) hooks_.openTableDatasheet(source);
}

void DatasheetEditor::DatasheetScrollBarChange(int32_t v) {
  // UpdateDatasheetScrollBar holds this flag while it sets the bar, so a change made by the
  // program does not count as a scroll by the user.
  if (grid_.DatasheetScrollSync) return;
  const int32_t mode = ViewMode();
  if (mode == 1) {
    if (hooks_.scrollTableDesignGrid) hooks_.scrollTableDesignGrid(v);
    return;
  }
  if ((mode != 0 && mode != 11) || v == grid_.DatasheetTopRow) return;
  grid_.DatasheetTopRow = v;
  const int32_t count = grid_.DatasheetRecordCount;
  const int32_t visible = grid_.DatasheetVisibleRows;
  // Positions count from 0, and a position equal to count is the new-record row.
  const int32_t pos = grid_.Context().runtime->GetCurrentRecordPosition(count);
  int32_t target = pos;
  // The current record is pulled into the visible window. With 5 visible rows and v = 6, position
  // 0 becomes 6; with v = 2, position 9 becomes 2 + 5 - 1 = 6.
  if (pos < v) target = v;
  if (pos >= v + visible) target = v + visible - 1;
  // A target past the last record falls back to it, unless the user already stands on a new-record
  // row that is shown. With no records this can give -1, which the test below skips.
  if (target >= count && !(target == pos && grid_.DatasheetNewRowShown)) target = count - 1;
  // While this is set, RefreshDatasheet leaves the top row where the user put it instead of moving
  // it to the current record.
  grid_.DatasheetUserScrolled = true;
  if (target >= 0 && target != pos) {
    MoveActiveFirst();
    for (int32_t i = 0; i < target; ++i) MoveActiveNext();
  }
  UpdateNavigationCaption();
  grid_.DatasheetUserScrolled = false;
}

void DatasheetEditor::NavigationButton(NavigationMove move) {
  // A value or record the database refused stays on screen: no move.
  if (CellEditActive()) CommitCellEdit();
  if (CellEditActive()) return;
  // The pending record is saved before the move, and a failed save cancels the move.
  if (RecordDirty()) {
    bool saved = false;
    SaveCurrentRecord(saved);
    if (!saved) return;
  }
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t count = fr.GetRecordCount();
  // Past the last record, Previous means the last record itself, so that case uses MoveActiveLast
  // below.
  const bool atNew = count > 0 && fr.GetCurrentRecordPosition(count) == count;
  const rt::Variant rs = Recordset();
  switch (move) {
    case NavigationMove::First: MoveActiveFirst(); break;
    case NavigationMove::Next: MoveActiveNext(); break;
    case NavigationMove::Last: MoveActiveLast(); break;
    case NavigationMove::Previous: {
      const int32_t mode = ViewMode();
      if ((mode == 0 || mode == 10 || mode == 11) && atNew) {
        MoveActiveLast();
      } else if (late::IsSet(rs) && count > 0) {
        Try([&] {
          late::Call(rs, u"MovePrevious");
          // Stepping back from the first record lands on BOF, so the first record is made current
          // again.
          if (late::Flag(rs, u"BOF")) late::Call(rs, u"MoveFirst");
        });
      }
      break;
    }
  }
  UpdateNavigationCaption();
}

void DatasheetEditor::ShowRelationshipsWindow() {
  if (!HasDatabase()) {
    Message(u"Please open a database first.", kInformation, kTitle);
    return;
  }
  if (CellEditActive()) CommitCellEdit();
  if (RecordDirty()) {
    bool saved = false;
    SaveCurrentRecord(saved);
  }
  if (ViewMode() == 1 && hooks_.finishTableDesignEdit) hooks_.finishTableDesignEdit();
  if (hooks_.layoutWorkspace) hooks_.layoutWorkspace(8);
  if (hooks_.showRelationshipsDiagram) hooks_.showRelationshipsDiagram();
}

// Sorts a clicked line by its text first and by its index last, so a new-record or button line
// works at any index from 0 up.
void DatasheetEditor::WorkspaceListClick(int32_t index, const std::u16string& line) {
  if (index < 0) return;
  const std::u16string trimmed = rt::Trim(line);
  if (trimmed.size() >= 7 && rt::TextEquals(std::u16string_view(trimmed).substr(0, 7), u"* (New)")) {
    StartDatasheetNewRecord();
    return;
  }
  const std::u16string folded = rt::FoldText(line);
  if (folded.find(rt::FoldText(u"[BUTTON]")) != std::u16string::npos ||
      folded.find(rt::FoldText(u"Click this button row")) != std::u16string::npos) {
    if (hooks_.runFormOrModuleCode) hooks_.runFormOrModuleCode();
    return;
  }
  // The first two lines are not records: index 2 is record 1. Index 4 gives n = 3, reached by
  // MoveActiveFirst and two MoveActiveNext calls.
  if (index < 2) return;
  FormRuntime& fr = *grid_.Context().runtime;
  const int32_t n = index - 1;
  if (n < 1 || n > fr.GetRecordCount()) return;
  MoveActiveFirst();
  for (int32_t i = 1; i < n; ++i) MoveActiveNext();
  // The position is read back from the runtime, so the captions show where the moves really ended.
  const std::u16string position = rt::IntToText(fr.GetRecordPosition());
  if (hooks_.setCaption) {
    hooks_.setCaption(u"RecordNumberBox", position);
    hooks_.setCaption(u"CurrentRecordLabel", u"Current Record: #" + position);
  }
  if (hooks_.showCodeAndRecordPanel) hooks_.showCodeAndRecordPanel();
}

}  // namespace classic
