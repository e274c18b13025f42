/*
 * Drives a datasheet editor with simulated mouse presses and scripted dialog answers, then checks
 * the rows, the sort and filter texts and the status line that result. Sort and filter results are
 * compared with SQLite, which is loaded with the same rows and asked the equivalent query. The
 * mouse tests aim by pixel sums: 16 to the left of the first column, 22 above the first row and 20
 * for each row. State carries over from step to step within a test, so the order of the steps
 * matters.
 */
#include <sqlite3.h>

#include <random>

#include "classic/datasheet/datasheet_editing.h"
#include "classic/datasheet/datasheet_test_util.h"
#include "ui/key_codes.h"

namespace classic {
namespace {

using testing::EditBench;
using testing::Utf8;

// The same rows in the engine and in SQLite: unique lower-case names, so
// both orders agree without collation questions.
struct SheetRows {
  std::vector<std::u16string> engine = {u"CREATE TABLE Stock (ID LONG, Name TEXT(20), Qty LONG)"};
  std::vector<std::string> sqlite = {"CREATE TABLE Stock (ID INTEGER, Name TEXT, Qty INTEGER)"};
  // The fixed seed gives the same rows on every run, with Qty from 0 to 99. One text per row
  // serves both databases, so their data cannot drift apart.
  explicit SheetRows(int n) {
    std::mt19937 rng(47);
    for (int i = 1; i <= n; ++i) {
      std::string name;
      for (int k = 0; k < 6; ++k) name += static_cast<char>('a' + rng() % 26);
      // The row number keeps two names apart even when their six random letters agree, so ORDER BY
      // Name has no ties and one expected order.
      name += std::to_string(i);
      const std::string row = std::to_string(i) + ", '" + name + "', " + std::to_string(rng() % 100);
      engine.push_back(u"INSERT INTO Stock VALUES (" + rt::U(row) + u")");
      sqlite.push_back("INSERT INTO Stock VALUES (" + row + ")");
    }
  }
};

// Builds a fresh in-memory database for each call and returns the first column as text, in row
// order. That column must not be Null, because its text pointer goes straight into a string.
std::vector<std::string> SqliteIds(const std::vector<std::string>& setup, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  for (const std::string& s : setup) sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr);
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // SQLite does not close a connection while a statement is still open on it, so the statement
  // goes first.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(DatasheetSortFilter, HeadingClicksAndTheRibbonCommandMatchSqlite) {
  const SheetRows rows(300);
  EditBench b(rows.engine);
  b.ShowTable(u"Stock");
  DatasheetEditor& e = *b.editor;
  // The middle of the second heading keeps the press away from the column edges, where it would
  // start a resize instead of a sort.
  const int nameMiddle = 16 + b.grid->DatasheetColumnWidths[0] + b.grid->DatasheetColumnWidths[1] / 2;
  // The same heading twice: ascending, then descending.
  e.DatasheetMouseDown(ui::button::kLeft, 0, nameMiddle, 10);
  EXPECT_EQ(Utf8(e.DatasheetSortText()), "[Name] ASC");
  EXPECT_EQ(b.Column(u"ID"), SqliteIds(rows.sqlite, "SELECT ID FROM Stock ORDER BY Name"));
  e.DatasheetMouseDown(ui::button::kLeft, 0, nameMiddle, 10);
  EXPECT_EQ(Utf8(e.DatasheetSortText()), "[Name] DESC");
  EXPECT_EQ(b.Column(u"ID"), SqliteIds(rows.sqlite, "SELECT ID FROM Stock ORDER BY Name DESC"));
  // The filter of the ribbon command keeps the sort; choice 4 clears both.
  b.dialogs.inputAnswers = {u" 3 ", u"Qty > 50"};
  // The first scripted answer is the choice and the second its text. The blanks around the 3 check
  // that the choice is trimmed.
  e.SortAndFilterCommand();
  EXPECT_EQ(b.Column(u"ID"), SqliteIds(rows.sqlite, "SELECT ID FROM Stock WHERE Qty > 50 ORDER BY Name DESC"));
  b.dialogs.inputAnswers = {u"1", u"Qty"};
  e.SortAndFilterCommand();
  // The plain column name comes back in brackets, and the new sort replaces the one on Name
  // instead of joining it.
  EXPECT_EQ(Utf8(e.DatasheetSortText()), "[Qty] ASC");
  b.dialogs.inputAnswers = {u"4"};
  e.SortAndFilterCommand();
  EXPECT_TRUE(e.DatasheetSortText().empty());
  EXPECT_TRUE(e.DatasheetFilterText().empty());
  EXPECT_EQ(b.Column(u"ID").size(), 300u);
  // A wrong condition is reported and kept until cleared.
  b.dialogs.inputAnswers = {u"3", u"(Qty > 1"};
  e.SortAndFilterCommand();
  // This has to stop the test on failure, since back() on an empty list is undefined.
  ASSERT_FALSE(b.dialogs.messageCalls.empty()) << b.Column(u"ID").size();
  EXPECT_TRUE(b.dialogs.messageCalls.back().prompt.starts_with(u"Sort/Filter error: "));
  EXPECT_EQ(Utf8(e.DatasheetFilterText()), "(Qty > 1");
  // A typed SQL result cannot be sorted.
  b.shownTable = u"SQL Query Result";
  e.DatasheetMouseDown(ui::button::kLeft, 0, nameMiddle, 10);
  EXPECT_EQ(Utf8(b.status), "Sort notice: Select a table first before sorting.");
}

TEST(DatasheetMouse, ResizeGripAgainstSortClick) {
  EditBench b(SheetRows(3).engine);
  b.ShowTable(u"Stock");
  DatasheetEditor& e = *b.editor;
  const int w0 = b.grid->DatasheetColumnWidths[0];
  const int edge = 16 + w0;
  // A press up to 4 pixels from the edge grabs the first column's grip, on either side; at 5
  // pixels it sorts the column under the pointer. The resizing member is the expected column
  // index, -1 for none.
  struct Case {
    int x;
    int32_t resizing;
    std::string sort;
  } cases[] = {{edge - 4, 0, ""}, {edge + 4, 0, ""}, {edge - 5, -1, "[ID] ASC"}, {edge + 5, -1, "[Name] ASC"}};
  for (const Case& c : cases) {
    // Without this reset the sort of an earlier case would remain, and a second click on the same
    // heading would turn to DESC.
    e.DatasheetSortText().clear();
    e.SortedColumn = -1;
    e.DatasheetMouseDown(ui::button::kLeft, 0, c.x, 5);
    EXPECT_EQ(e.ResizingColumn, c.resizing) << c.x - edge;
    EXPECT_EQ(Utf8(e.DatasheetSortText()), c.sort) << c.x - edge;
    e.DatasheetMouseUp(ui::button::kLeft, 0, c.x, 5);
    EXPECT_EQ(e.ResizingColumn, -1);
  }
  // Dragging clamps to 30 .. 240.
  struct Drag {
    int dx, width;
  } drags[] = {{-500, 30}, {500, 240}, {7, w0 + 7}};
  for (const Drag& d : drags) {
    e.DatasheetMouseDown(ui::button::kLeft, 0, edge, 5);
    e.DatasheetMouseMove(ui::button::kLeft, 0, edge + d.dx, 5);
    EXPECT_EQ(b.grid->DatasheetColumnWidths[0], d.width) << d.dx;
    e.DatasheetMouseUp(ui::button::kLeft, 0, edge + d.dx, 5);
    // The edge was worked out from the starting width, so the next press would miss the grip if
    // the dragged width stayed.
    b.grid->DatasheetColumnWidths[0] = w0;
  }
  // Without the button down a move only changes the pointer.
  e.DatasheetMouseMove(0, 0, edge + 100, 5);
  EXPECT_EQ(b.grid->DatasheetColumnWidths[0], w0);
}

TEST(DatasheetMouse, RightClickFiltersAndClicksSelectEditOrToggle) {
  std::vector<std::u16string> sql = {u"CREATE TABLE People (ID LONG, LastName TEXT(20), Active YESNO)",
                                     u"INSERT INTO People VALUES (1, 'Smith', False)",
                                     u"INSERT INTO People VALUES (2, 'O''Brien', True)",
                                     u"INSERT INTO People VALUES (3, Null, False)"};
  EditBench b(sql);
  b.ShowTable(u"People");
  DatasheetEditor& e = *b.editor;
  const int nameX = 16 + b.grid->DatasheetColumnWidths[0] + 5;
  const int activeX = 16 + b.grid->DatasheetColumnWidths[0] + b.grid->DatasheetColumnWidths[1] + 5;
  // A right click on a Null cell does nothing; on O'Brien it filters with the quote doubled.
  e.DatasheetMouseDown(ui::button::kRight, 0, nameX, 22 + 2 * 20 + 5);
  EXPECT_TRUE(e.DatasheetFilterText().empty());
  e.DatasheetMouseDown(ui::button::kRight, 0, nameX, 22 + 20 + 5);
  EXPECT_EQ(Utf8(e.DatasheetFilterText()), "[LastName] = 'O''Brien'");
  EXPECT_EQ(b.Column(u"ID"), (std::vector<std::string>{"2"}));
  std::u16string error;
  // An empty condition removes the filter. All three rows must be back, or the row positions used
  // below would point at nothing.
  e.FilterDatasheet(u"", error);
  b.grid->RefreshDatasheet();

  // A left click on a cell makes its record current and opens the editor there.
  e.DatasheetMouseDown(ui::button::kLeft, 0, nameX, 22 + 20 + 5);
  // The record position counts from 1 and CellEditRow from 0, so both name O'Brien's row.
  EXPECT_EQ(b.runtime.GetRecordPosition(), 2);
  EXPECT_TRUE(e.CellEditActive());
  EXPECT_EQ(e.CellEditRow, 1);
  // A Yes/No cell flips and is saved.
  e.DatasheetMouseDown(ui::button::kLeft, 0, activeX, 22 + 5);
  EXPECT_EQ(b.Column(u"Active"), (std::vector<std::string>{"True", "True", "False"}));
  // On the new-record row it starts a record set to Yes, left unsaved.
  e.DatasheetMouseDown(ui::button::kLeft, 0, activeX, 22 + 3 * 20 + 5);
  EXPECT_TRUE(b.recordDirty);
  // Edit mode 2 is a record being added that has not been written yet. The count of 3 after the
  // cancel shows that it never reached the table.
  EXPECT_EQ(rt::ToLong(late::Get(b.runtime.CurrentRecordset, u"EditMode")), 2);
  e.CancelRecordEdit();
  EXPECT_EQ(Utf8(b.status), "Record changes cancelled.");
  EXPECT_EQ(b.Column(u"ID").size(), 3u);
}

}  // namespace
}  // namespace classic
