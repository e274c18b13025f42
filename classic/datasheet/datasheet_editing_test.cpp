#include "classic/datasheet/datasheet_editing.h"

#include <QFontMetrics>

#include "classic/datasheet/datasheet_test_util.h"
#include "ui/key_codes.h"
#include "ui/measured_font.h"

namespace classic {
namespace {

using testing::EditBench;
using testing::Utf8;

std::vector<std::u16string> People() {
  return {u"CREATE TABLE Customers (CustomerID TEXT(10), CompanyName TEXT(40))",
          u"INSERT INTO Customers VALUES ('ALFKI', 'Alfreds')",
          u"INSERT INTO Customers VALUES ('BONAP', 'Bon app')",
          u"CREATE TABLE People (PersonID COUNTER, Name TEXT(40) NOT NULL, CustomerID TEXT(10), Age LONG, "
          u"Active YESNO, Note MEMO)",
          u"INSERT INTO People (Name, CustomerID, Age, Active, Note) VALUES ('abc', 'ALFKI', 12, True, 'n1')",
          u"INSERT INTO People (Name, CustomerID, Age, Active, Note) VALUES ('Bob', 'BONAP', 31, False, 'n2')",
          u"INSERT INTO People (Name, CustomerID, Age, Active, Note) VALUES ('O''Brien', Null, 112, False, "
          u"'one 1 two 1')"};
}

TEST(DatasheetEditing, EditorMovesAndCommits) {
  EditBench b(People());
  b.ShowTable(u"People");
  DatasheetEditor& e = *b.editor;
  // The AutoNumber column is never edited: the editor opens on Name.
  e.BeginDatasheetCellEdit(0, 0);
  ASSERT_TRUE(e.CellEditActive());
  EXPECT_EQ(e.CellEditColumn, 1);
  EXPECT_EQ(Utf8(e.CellEditOriginalText), "abc");
  EXPECT_TRUE(b.box->isVisible());
  EXPECT_EQ(b.box->geometry(), QRect(16 + b.grid->DatasheetColumnWidths[0], 22, b.grid->DatasheetColumnWidths[1], 20));

  // A change of letter case alone is written.
  b.box->setText(QStringLiteral("ABC"));
  e.CommitCellEdit();
  EXPECT_FALSE(e.CellEditActive());
  EXPECT_EQ(Utf8(b.status), "Record saved.");
  EXPECT_EQ(b.Column(u"Name")[0], "ABC");

  // Tab from the last column goes to the first editable column of the next
  // record (the AutoNumber column skipped); the check box column is skipped too.
  e.MoveCellEditor(b.grid->ColumnCount(), 0);
  EXPECT_EQ(e.CellEditColumn, 1);
  EXPECT_EQ(e.CellEditRow, 1);
  EXPECT_EQ(b.runtime.GetRecordPosition(), 2);
  e.MoveCellEditor(4, 1);
  EXPECT_EQ(e.CellEditColumn, 5);
  // Shift+Tab from the first column on the first record: its last column.
  e.MoveCellEditor(-1, 0);
  EXPECT_EQ(e.CellEditColumn, 5);
  EXPECT_EQ(e.CellEditRow, 0);

  // Emptying a cell writes Null.
  b.box->setText(QString());
  e.CommitCellEdit();
  EXPECT_EQ(b.Column(u"Note")[0], "<Null>");

  // A lookup field edits through the picker; typed display texts become keys,
  // an unknown entry is refused with the list message and nothing is written.
  e.MoveCellEditor(2, 1);
  ASSERT_TRUE(b.picker->isVisible());
  EXPECT_FALSE(b.box->isVisible());
  EXPECT_EQ(b.picker->count(), 2);
  EXPECT_EQ(b.picker->currentText(), QStringLiteral("Bon app"));
  b.picker->setEditText(QStringLiteral("alfreds"));
  e.CommitCellEdit();
  EXPECT_EQ(b.Column(u"CustomerID")[1], "ALFKI");
  e.MoveCellEditor(2, 1);
  b.picker->setEditText(QStringLiteral("Nobody Ltd"));
  e.CommitCellEdit();
  ASSERT_EQ(b.dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(b.dialogs.messageCalls[0].prompt, NotInListMessage(u"People", u"CustomerID", u"Customers"));
  EXPECT_EQ(b.Column(u"CustomerID")[1], "ALFKI");
}

TEST(DatasheetEditing, NewRecordRowAddsOrRefuses) {
  EditBench b(People());
  b.ShowTable(u"People");
  DatasheetEditor& e = *b.editor;
  // Down from the last record enters the new-record row.
  e.MoveCellEditor(1, 3);
  ASSERT_TRUE(e.CellEditActive());
  EXPECT_EQ(e.CellEditRow, 3);
  // A record without its required Name is refused: the value stays in the
  // editor, nothing is added, and the editor does not move on.
  e.MoveCellEditor(3, 3);
  b.box->setText(QStringLiteral("40"));
  e.CommitCellEdit();
  EXPECT_TRUE(b.status.starts_with(u"Validation error: ")) << Utf8(b.status);
  EXPECT_FALSE(b.recordDirty);
  EXPECT_TRUE(e.CellEditActive());
  EXPECT_EQ(b.box->text(), QStringLiteral("40"));
  EXPECT_EQ(b.Column(u"Name").size(), 3u);
  e.MoveCellEditor(1, 0);
  EXPECT_EQ(e.CellEditColumn, 3);
  // Dropped, then with the Name it is added.
  e.CancelCellEdit();
  EXPECT_FALSE(e.CellEditActive());
  e.StartDatasheetNewRecord();
  EXPECT_EQ(Utf8(b.status), "Entering new record directly in datasheet grid.");
  b.box->setText(QStringLiteral("Dora"));
  e.CommitCellEdit();
  EXPECT_EQ(Utf8(b.status), "Record saved.");
  EXPECT_EQ(b.Column(u"Name"), (std::vector<std::string>{"abc", "Bob", "O'Brien", "Dora"}));
}

// A value typed in that is wider than its column widens it at the next
// paint, in a new record and in an existing one alike: the columns are as
// wide as when the table is opened afresh.
TEST(DatasheetEditing, ATypedValueWidensItsColumn) {
  EditBench b({u"CREATE TABLE Notes (ID COUNTER, Title TEXT(60), City TEXT(60))",
               u"INSERT INTO Notes (Title, City) VALUES ('Alpha', 'Oslo')"});
  b.ShowTable(u"Notes");
  DatasheetEditor& e = *b.editor;
  const QFontMetrics metrics(ui::MeasuredFont(u"Calibri", 11));
  struct Case {
    int32_t column, row;
    QString text;
  };
  const Case cases[] = {{1, 1, QStringLiteral("Gamma Gamma Gamma")},  // the new-record row
                        {2, 0, QStringLiteral("Llanfairpwllgwyngyll")}};
  for (const Case& c : cases) {
    const std::vector<int32_t> before = b.grid->DatasheetColumnWidths;
    e.MoveCellEditor(c.column, c.row);
    ASSERT_TRUE(e.CellEditActive()) << c.column;
    b.box->setText(c.text);
    e.CommitCellEdit();
    ASSERT_EQ(Utf8(b.status), "Record saved.") << c.column;
    e.CancelCellEdit();
    b.grid->RefreshDatasheet();
    const std::vector<int32_t> shown = b.grid->DatasheetColumnWidths;
    EXPECT_GT(shown[static_cast<size_t>(c.column)], before[static_cast<size_t>(c.column)]) << c.column;
    // The cell's inner room holds the text in the font the grid draws with.
    EXPECT_LE(metrics.horizontalAdvance(c.text), shown[static_cast<size_t>(c.column)] - 6) << c.column;
    b.ShowTable(u"Notes");
    EXPECT_EQ(shown, b.grid->DatasheetColumnWidths) << c.column;
  }
}

TEST(DatasheetEditing, FindReplaceInsideTheText) {
  struct Case {
    std::u16string column, find, replacement;
    bool replace;
    int32_t matches, updated, skipped;
    std::vector<std::string> values;
  } cases[] = {
      // Inside the number's text, converted back: 12 -> 22, 31 -> 32, 112 -> 222.
      {u"Age", u"1", u"2", true, 3, 3, 0, {"22", "32", "222"}},
      // A result that is not a number is skipped and the value kept.
      {u"Age", u"1", u"x", true, 3, 0, 3, {"12", "31", "112"}},
      // Memo and Text: every occurrence, case ignored, the rest kept.
      {u"Note", u"1", u"9", true, 2, 2, 0, {"n9", "n2", "one 9 two 9"}},
      {u"Name", u"B", u"pp", true, 3, 3, 0, {"appc", "ppopp", "O'pprien"}},
      // Find only; a blank search finds every value that is not Null.
      {u"CustomerID", u" ", u"", false, 0, 0, 0, {"ALFKI", "BONAP", "<Null>"}},
      {u"CustomerID", u"", u"", false, 2, 0, 0, {"ALFKI", "BONAP", "<Null>"}},
  };
  for (const Case& c : cases) {
    EditBench b(People());
    b.ShowTable(u"People");
    FindReplaceResult r;
    std::u16string error;
    ASSERT_TRUE(FindReplaceInTable(b.grid->Database(), u"People", c.column, c.find, c.replacement, c.replace, r,
                                   error));
    EXPECT_EQ(r.matches, c.matches) << Utf8(c.column + c.find);
    EXPECT_EQ(r.updated, c.updated) << Utf8(c.column + c.find);
    EXPECT_EQ(r.skipped, c.skipped) << Utf8(c.column + c.find);
    b.ShowTable(u"People");
    EXPECT_EQ(b.Column(c.column), c.values) << Utf8(c.column + c.find);
  }
  EditBench b(People());
  FindReplaceResult r;
  std::u16string error;
  EXPECT_FALSE(FindReplaceInTable(b.grid->Database(), u"Missing]x", u"A", u"1", u"", false, r, error));
  EXPECT_TRUE(error.starts_with(u"Cannot open table [Missing]x]: ")) << Utf8(error);
}

TEST(DatasheetEditing, RecordCommandsAndTheDeleteKey) {
  EditBench b(People());
  DatasheetEditor& e = *b.editor;
  b.ShowTable(u"SQL Query Result");
  e.DeleteCurrentRecordCommand();
  EXPECT_EQ(b.dialogs.messageCalls.back().prompt, u"Please select an active table first.");
  b.ShowTable(u"People");
  // No, then Yes.
  b.dialogs.messageAnswers = {ui::answer::kNo};
  int16_t key = ui::key::kDelete;
  e.DatasheetKeyDown(key, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(b.Column(u"Name").size(), 3u);
  b.dialogs.messageAnswers = {ui::answer::kYes};
  key = ui::key::kDelete;
  e.DatasheetKeyDown(key, 0);
  EXPECT_EQ(b.Column(u"Name"), (std::vector<std::string>{"Bob", "O'Brien"}));
  EXPECT_EQ(b.opened, 1);
  // At the new-record position the key asks nothing; other view modes ignore it.
  const size_t asked = b.dialogs.messageCalls.size();
  late::Call(b.runtime.CurrentRecordset, u"MoveLast");
  late::Call(b.runtime.CurrentRecordset, u"MoveNext");
  key = ui::key::kDelete;
  e.DatasheetKeyDown(key, 0);
  EXPECT_EQ(key, ui::key::kDelete);
  b.viewMode = 1;
  late::Call(b.runtime.CurrentRecordset, u"MoveFirst");
  e.DatasheetKeyDown(key, 0);
  EXPECT_EQ(b.dialogs.messageCalls.size(), asked);
  b.viewMode = 0;
  // The ribbon's delete asks "Confirm Delete".
  b.dialogs.messageAnswers = {ui::answer::kYes};
  e.DeleteCurrentRecordCommand();
  EXPECT_EQ(b.dialogs.messageCalls.back().title, u"Confirm Delete");
  EXPECT_EQ(Utf8(b.status), "Record deleted successfully.");
  EXPECT_EQ(b.Column(u"Name"), (std::vector<std::string>{"O'Brien"}));
}

TEST(DatasheetEvents, ScrollBarNavigationTotalsAndTheListing) {
  std::vector<std::u16string> sql = {u"CREATE TABLE N (ID LONG, T TEXT(5))"};
  for (int i = 0; i < 20; ++i) sql.push_back(u"INSERT INTO N VALUES (" + rt::U(std::to_string(i)) + u", 't')");
  EditBench b(sql, 400, 122);  // five rows
  b.ShowTable(u"N");
  DatasheetEditor& e = *b.editor;
  FormRuntime& fr = b.runtime;
  // Scrolling the current record out of the window makes the first visible one current.
  e.DatasheetScrollBarChange(7);
  EXPECT_EQ(b.grid->DatasheetTopRow, 7);
  EXPECT_EQ(fr.GetRecordPosition(), 8);
  // Back up: the current record stays when it is still visible; the last visible one otherwise.
  e.DatasheetScrollBarChange(5);
  EXPECT_EQ(fr.GetRecordPosition(), 8);
  e.DatasheetScrollBarChange(0);
  EXPECT_EQ(fr.GetRecordPosition(), 5);
  // The grid setting the bar itself is ignored.
  b.grid->DatasheetScrollSync = true;
  e.DatasheetScrollBarChange(12);
  EXPECT_EQ(b.grid->DatasheetTopRow, 0);
  b.grid->DatasheetScrollSync = false;
  // Previous from the new-record position goes to the last record.
  e.NavigationButton(NavigationMove::Last);
  EXPECT_EQ(fr.GetRecordPosition(), 20);
  e.NavigationButton(NavigationMove::Next);
  EXPECT_EQ(fr.GetRecordPosition(), 21);
  e.NavigationButton(NavigationMove::Previous);
  EXPECT_EQ(fr.GetRecordPosition(), 20);
  e.NavigationButton(NavigationMove::First);
  e.NavigationButton(NavigationMove::Previous);
  EXPECT_EQ(fr.GetRecordPosition(), 1);

  // Totals: refused on a typed SQL result, toggled on a table.
  b.shownTable = u"SQL Query Result";
  e.TotalsRowCommand();
  EXPECT_EQ(b.dialogs.messageCalls.back().title, u"Datasheet Totals Row");
  EXPECT_FALSE(e.TotalsRowShown());
  b.shownTable = u"N";
  e.TotalsRowCommand();
  EXPECT_TRUE(e.TotalsRowShown());
  // The listing: header and separator lines do nothing, line i is record i - 1.
  e.WorkspaceListClick(1, u"-----");
  EXPECT_EQ(fr.GetRecordPosition(), 1);
  e.WorkspaceListClick(4, u"3 | t");
  EXPECT_EQ(fr.GetRecordPosition(), 3);
  e.WorkspaceListClick(30, u"Totals");
  EXPECT_EQ(fr.GetRecordPosition(), 3);
}

}  // namespace
}  // namespace classic
