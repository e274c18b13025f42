#include "classic/datasheet/datasheet_grid.h"

#include <QFontMetrics>

#include "classic/datasheet/datasheet_test_util.h"
#include "classic/runtime/late_binding.h"
#include "engine/objects/recordset.h"
#include "ui/measured_font.h"
#include "ui/text_measure.h"

namespace classic {
namespace {

using testing::GridBench;
using testing::Utf8;

std::vector<std::u16string> Items(int n) {
  std::vector<std::u16string> sql = {
      u"CREATE TABLE Items (ItemID COUNTER, Name TEXT(60), Done YESNO, Qty LONG)"};
  for (int i = 1; i <= n; ++i) {
    sql.push_back(u"INSERT INTO Items (Name, Done, Qty) VALUES ('item " + rt::U(std::to_string(i)) + u"', " +
                  (i % 2 ? u"True" : u"False") + u", " + rt::U(std::to_string(i)) + u")");
  }
  return sql;
}

TEST(DatasheetGrid, VisibleRowsAndTheWindowOfRows) {
  struct Heights {
    int height, rows;
  } heights[] = {{0, 24}, {41, 1}, {20, 1}, {122, 5}, {522, 25}};
  GridBench b(Items(0));
  for (const Heights& h : heights) {
    b.canvas->resize(300, h.height);
    EXPECT_EQ(b.grid->CountVisibleDatasheetRows(), h.rows) << h.height;
  }
  struct Window {
    int32_t count, visible;
    bool allowNew;
    int32_t top, clampedTop, rowsShown;
    bool newRow;
    int32_t maxTop;
  } windows[] = {
      {10, 5, true, 9, 6, 4, true, 6},    // the new-record row takes the last line
      {10, 5, false, 9, 5, 5, false, 5},
      {0, 5, true, 3, 0, 0, true, 0},
      {-4, 0, false, -2, 0, 0, false, 0},  // negative counts and rows count as 0 and 1
      {3, 5, true, 0, 0, 3, true, 0},
  };
  for (const Window& w : windows) {
    int32_t top = w.top;
    const VisibleWindow v = ComputeVisibleWindow(w.count, w.visible, w.allowNew, top);
    EXPECT_EQ(top, w.clampedTop) << w.count << "/" << w.top;
    EXPECT_EQ(v.rowsShown, w.rowsShown) << w.count << "/" << w.top;
    EXPECT_EQ(v.newRowShown, w.newRow) << w.count << "/" << w.top;
    EXPECT_EQ(v.maxTop, w.maxTop) << w.count << "/" << w.top;
  }
}

TEST(DatasheetGrid, PaintsHeaderRowsSelectorAndNewRecordRow) {
  GridBench b(Items(10));  // 122 px: five rows
  b.Show(u"Items");
  DatasheetGrid& g = *b.grid;
  EXPECT_EQ(g.DatasheetRecordCount, 10);
  EXPECT_EQ(g.DatasheetVisibleRows, 5);
  EXPECT_EQ(g.DatasheetRowsShown, 5);
  EXPECT_FALSE(g.DatasheetNewRowShown);
  EXPECT_EQ(g.DatasheetMaxTopRow, 6);
  EXPECT_EQ(b.scrollBar->maximum(), 6);
  EXPECT_EQ(b.scrollBar->pageStep(), 5);
  EXPECT_TRUE(b.scrollBar->isEnabled());
  ASSERT_EQ(g.ColumnCount(), 4);
  EXPECT_EQ(g.DatasheetCheckColumns, (std::vector<bool>{false, false, true, false}));

  // Geometry by probe colours: the header is 22 px high, the selector 16 wide,
  // rows 20 high; the current record (the first) is shaded.
  const int x = g.ColumnLefts()[1] + 2;  // inside the Name column, left of its text
  EXPECT_EQ(b.Pixel(8, 10), grid::kHeaderFill);
  EXPECT_EQ(b.Pixel(x, 10), grid::kHeaderFill);
  EXPECT_EQ(b.Pixel(x, 30), grid::kCurrentRowFill);
  EXPECT_EQ(b.Pixel(x, 22 + 20 + 5), grid::kCellFill);
  EXPECT_EQ(b.Pixel(x, 21), QColor(208, 208, 208));  // the header cell's bottom border
  EXPECT_EQ(b.Pixel(15, 30), QColor(160, 160, 160));  // the selector's right border
  EXPECT_EQ(g.ColumnLefts()[0], 16);

  // The last page: top row 9 is clamped to 6, the new-record row shows "*"
  // unshaded, and "(New)" stands under the AutoNumber column.
  late::Call(b.runtime.CurrentRecordset, u"MoveLast");
  late::Call(b.runtime.CurrentRecordset, u"MoveNext");
  g.DatasheetTopRow = 9;
  b.grid->RefreshDatasheet();
  EXPECT_EQ(g.DatasheetTopRow, 6);
  EXPECT_EQ(g.DatasheetRowsShown, 4);
  EXPECT_TRUE(g.DatasheetNewRowShown);
  EXPECT_EQ(b.Pixel(x, 22 + 4 * 20 + 5), grid::kCurrentRowFill);  // the new record is current
  EXPECT_EQ(b.scrollBar->value(), 6);
}

TEST(DatasheetGrid, EmptyTableAndMissingRecordset) {
  GridBench b(Items(0));
  b.Show(u"Items");
  EXPECT_EQ(b.grid->DatasheetRowsShown, 0);
  EXPECT_TRUE(b.grid->DatasheetNewRowShown);
  EXPECT_FALSE(b.scrollBar->isEnabled());
  const int x = b.grid->ColumnLefts()[1] + 2;
  EXPECT_EQ(b.Pixel(x, 30), grid::kCurrentRowFill);
  const rt::Variant rs = b.runtime.CurrentRecordset;
  EXPECT_EQ(Utf8(b.grid->NewRecordCellText(rs, 0)), "(New)");
  EXPECT_EQ(Utf8(b.grid->NewRecordCellText(rs, 1)), "");
  // A record being added shows its pending values.
  late::Call(rs, u"AddNew");
  rt::AssignMember(rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(int32_t{1})}), u"Value", {},
                   rt::Variant(u"pending"));
  b.recordDirty = true;
  EXPECT_EQ(Utf8(b.grid->NewRecordCellText(rs, 1)), "pending");
  late::Call(rs, u"CancelUpdate");
  b.recordDirty = false;

  // No recordset: the header corner only and a notice by the source name.
  struct Case {
    std::u16string source;
    QColor notice;
  } cases[] = {{u"Broken", grid::kNoticeError}, {u"", grid::kNoticeEmpty}};
  for (const Case& c : cases) {
    b.runtime.ForgetCurrentRecordset();
    b.grid->DatasheetSourceName = c.source;
    b.grid->RefreshDatasheet();
    EXPECT_EQ(b.grid->ColumnCount(), 0);
    bool noticeSeen = false;
    for (int px = 22; px < 200 && !noticeSeen; ++px)
      for (int py = 28; py < 44 && !noticeSeen; ++py) noticeSeen = b.Pixel(px, py) == c.notice;
    EXPECT_TRUE(noticeSeen) << Utf8(c.source);
  }
  // Other view modes leave the canvas alone.
  b.viewMode = 10;
  b.canvas->Clear();
  b.grid->DatasheetSourceName = u"Broken";
  b.grid->RefreshDatasheet();
  EXPECT_EQ(b.Pixel(30, 32), grid::kCellFill);
}

TEST(DatasheetGrid, ColumnWidthsFromTheMeasuringSeam) {
  std::vector<std::u16string> sql = {u"CREATE TABLE W (Abc TEXT(10), Wide TEXT(80), Flag YESNO)",
                                     u"INSERT INTO W VALUES ('xy', '" + std::u16string(40, u'w') + u"', True)"};
  GridBench b(sql);
  b.Show(u"W");
  const float avg = static_cast<float>(ui::MeasureTextWidth(
                        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 11)) /
                    62.0f;
  const auto expected = [&](int chars) {
    return std::clamp(static_cast<int32_t>(rt::RoundHalfEven(12.0 + chars * static_cast<double>(avg))), 30, 240);
  };
  EXPECT_EQ(b.grid->DatasheetColumnWidths,
            (std::vector<int32_t>{expected(3), 240, expected(4)}));  // Flag by its caption alone
  EXPECT_EQ(expected(3), std::max(30, expected(3)));
}

TEST(DatasheetGrid, MeasuredTextsFitTheirColumnsInTheDrawingFont) {
  std::vector<std::u16string> sql = {u"CREATE TABLE P (ID COUNTER, Name TEXT(40), City TEXT(40))",
                                     u"INSERT INTO P (Name, City) VALUES ('Zo\u00EB Ada', 'Wrexham')"};
  GridBench b(sql);
  b.Show(u"P");
  const QFontMetrics metrics(ui::MeasuredFont(u"Calibri", 11));
  struct Case {
    size_t column;
    std::u16string text;
  };
  for (const Case& c : std::vector<Case>{{0, u"(New)"}, {1, u"Zo\u00EB Ada"}, {2, u"Wrexham"}, {1, u"Name"}}) {
    const int drawn = metrics.horizontalAdvance(QString::fromStdU16String(c.text));
    EXPECT_LE(drawn, b.grid->DatasheetColumnWidths[c.column] - 6) << c.column;  // the cell's inner room
  }
}

TEST(DatasheetGrid, AnArabicCaptionLaysColumnsOutFromTheRight) {
  std::vector<std::u16string> sql = {u"CREATE TABLE R (ID COUNTER, [\u0627\u0633\u0645] TEXT(10))",
                                     u"INSERT INTO R ([\u0627\u0633\u0645]) VALUES ('x')"};
  GridBench b(sql, 300, 122);
  b.Show(u"R");
  ASSERT_TRUE(b.grid->DatasheetRightToLeft);
  const std::vector<int> lefts = b.grid->ColumnLefts();
  ASSERT_EQ(lefts.size(), 2u);
  EXPECT_EQ(lefts[0], 300 - 16 - b.grid->DatasheetColumnWidths[0]);
  EXPECT_EQ(lefts[1], lefts[0] - b.grid->DatasheetColumnWidths[1]);
  // The selector stays at the left; the first column's header is at the right.
  EXPECT_EQ(b.Pixel(8, 10), grid::kHeaderFill);
  EXPECT_EQ(b.Pixel(lefts[0] + 2, 30), grid::kCurrentRowFill);
}

TEST(DatasheetGrid, DisplayTextsComeFromLookupsAndKeepCaseApart) {
  std::vector<std::u16string> sql = {
      u"CREATE TABLE Customers (CustomerID TEXT(10), CompanyName TEXT(40))",
      u"INSERT INTO Customers VALUES ('SMITH', 'Smith Upper Ltd')",
      u"INSERT INTO Customers VALUES ('Smith', 'Smith Mixed Ltd')",
      u"CREATE TABLE Orders (ID LONG, CustomerID TEXT(10))",
      u"INSERT INTO Orders VALUES (1, 'SMITH')",
      u"INSERT INTO Orders VALUES (2, 'Smith')",
      u"INSERT INTO Orders VALUES (3, 'nobody')"};
  GridBench b(sql);
  b.Show(u"Orders");
  // Rows are read through a clone; the current record stays the first.
  rt::Variant rs = b.db.Open(u"SELECT * FROM Orders");
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i, late::Call(rs, u"MoveNext")) texts.push_back(Utf8(b.grid->FormatDatasheetCell(rs, 1)));
  // The lookup matches keys ignoring case, so both show the first row's text;
  // the display cache keeps each value's own entry all the same.
  EXPECT_EQ(texts, (std::vector<std::string>{"Smith Upper Ltd", "Smith Upper Ltd", "nobody"}));
  b.lookups.Clear();
  b.db.Execute(u"UPDATE Customers SET CompanyName = 'changed' WHERE CustomerID = 'SMITH'");
  late::Call(rs, u"MoveFirst");
  EXPECT_EQ(Utf8(b.grid->FormatDatasheetCell(rs, 1)), "Smith Upper Ltd");  // served from the display cache
  b.grid->ClearDisplayTexts();
  EXPECT_EQ(Utf8(b.grid->FormatDatasheetCell(rs, 1)), "changed");
  EXPECT_EQ(b.runtime.GetRecordPosition(), 1);
}

// A table over many pages: the grid opens it, paints, jumps to the last page
// and pages back without reading every row (the recordset stays one that
// reads its rows from the pages), and shows the rows of each place.
TEST(DatasheetGrid, PagesThroughABigTableWithoutReadingEveryRow) {
  std::vector<std::u16string> sql = {u"CREATE TABLE Big (Id LONG, Name TEXT(80))"};
  for (int i = 0; i < 600; ++i)
    sql.push_back(u"INSERT INTO Big VALUES (" + rt::U(std::to_string(i)) + u", 'row " + rt::U(std::to_string(i)) +
                  u" " + std::u16string(60, u'x') + u"')");
  GridBench b(sql);
  b.Show(u"Big");
  const rt::Variant rs = b.runtime.GetCurrentRecordset();
  auto lazy = [&] { return std::dynamic_pointer_cast<objects::Recordset>(rs.object())->IsLazy(); };
  DatasheetGrid& g = *b.grid;
  auto topId = [&] {
    rt::Variant clone = rt::CallMember(rs, u"Clone", rt::CallKind::Method);
    late::Call(clone, u"MoveFirst");
    rt::CallMember(clone, u"Move", rt::CallKind::Method, {rt::Variant(g.DatasheetTopRow)});
    return rt::ToLong(late::FieldValue(clone, rt::Variant(0)));
  };
  EXPECT_TRUE(lazy());
  EXPECT_EQ(g.DatasheetRecordCount, 600);
  EXPECT_EQ(topId(), 0);
  late::Call(rs, u"MoveLast");
  g.RefreshDatasheet();
  EXPECT_EQ(g.DatasheetTopRow, 600 - g.DatasheetVisibleRows);  // the last record in view
  EXPECT_EQ(topId(), g.DatasheetTopRow);
  g.DatasheetUserScrolled = true;
  g.DatasheetTopRow -= g.DatasheetVisibleRows;
  g.RefreshDatasheet();
  EXPECT_EQ(topId(), 600 - 2 * g.DatasheetVisibleRows);
  EXPECT_EQ(b.runtime.GetRecordPosition(), 600);
  EXPECT_TRUE(lazy());
}

}  // namespace
}  // namespace classic
