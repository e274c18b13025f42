// Table and query datasheets: a table opened from the database window, and
// the Sigma totals listing, shown where the user reads it.
#include "classic/shell/shell_test_support.h"

namespace classic::testing {
namespace {

// Opens tables with the totals switch on and then off. Each open reads the switch and the filter
// from the shell state, so what one step sets stays in force for the next.
TEST_F(ShellTest, SigmaTotalsListTheRowsAndTheTotalsWhereTheyCanBeRead) {
  MakeDatabase(Path("t.accdb"),
               {u"CREATE TABLE Orders (ID LONG, CustomerID LONG, Customer TEXT(20), Amount CURRENCY, Rate DOUBLE)",
                u"INSERT INTO Orders VALUES (1, 7, 'Acme', 12.5, 0.25)",
                u"INSERT INTO Orders VALUES (2, 8, NULL, 30, 1)", u"CREATE TABLE Empty (id LONG, Name TEXT(5))"});
  dialogs.fileAnswers.push_back(Path("t.accdb"));
  Click(u"OpenDbButton");
  State().totalsRowShown = true;
  form->OpenTableDatasheet(u"Orders");
  // The ID column is counted where CustomerID, also a LONG, is summed: 7 + 8 = 15. A text column
  // counts only its filled values, so the NULL customer leaves Count=1, while Amount gives 12.5 +
  // 30 = 42.5.
  const std::vector<std::u16string> expected = {
      u"[ ID | CustomerID | Customer | Amount | Rate ]",
      std::u16string(88, u'-'),
      u"1 | 7 | Acme | 12.5 | 0.25",
      u"2 | 8 | <NULL> | 30 | 1",
      std::u16string(88, u'='),
      u"[SIGMA TOTALS] Count=2 | Sum(CustomerID)=15 | Count=1 | Sum(Amount)=42.5 | Sum(Rate)=1.25"};
  EXPECT_EQ(ListItems(u"WorkspaceList"), expected);
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Loaded table [Orders] with Sigma Totals row.");
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Datasheet View (with Sigma Totals): [Orders]");
  EXPECT_TRUE(Shown(u"WorkspaceList"));
  EXPECT_TRUE(Shown(u"PaneCaptionLabel"));
  EXPECT_FALSE(Shown(u"DatasheetCanvas"));
  EXPECT_EQ(form->ViewMode, 0);

  // A filter narrows rows and totals alike.
  State().datasheetFilterText = u"Amount > 20";
  form->OpenTableDatasheet(u"Orders");
  // Only the row with Amount 30 passes, and its Customer is NULL, hence a text count of 0 beside a
  // row count of 1.
  EXPECT_EQ(ListItems(u"WorkspaceList").back(),
            u"[SIGMA TOTALS] Count=1 | Sum(CustomerID)=8 | Count=0 | Sum(Amount)=30 | Sum(Rate)=1");
  // The table Empty has no Amount column, so the filter must be gone before it is opened.
  State().datasheetFilterText.clear();

  form->OpenTableDatasheet(u"Empty");
  const std::vector<std::u16string> empty = ListItems(u"WorkspaceList");
  // The size is asserted first because the lines are indexed below. The lower-case id is still
  // counted rather than summed.
  ASSERT_EQ(empty.size(), 5u);
  EXPECT_EQ(empty[2], u"(0 records found in table [Empty])");
  EXPECT_EQ(empty[4], u"[SIGMA TOTALS] Count=0 | Count=0");

  form->OpenTableDatasheet(u"Nowhere");
  ASSERT_EQ(ListItems(u"WorkspaceList").size(), 1u);
  EXPECT_TRUE(ListItems(u"WorkspaceList")[0].starts_with(u"Notice: "));
  State().totalsRowShown = false;

  // Without the switch the table opens in the grid.
  form->OpenTableDatasheet(u"Orders");
  EXPECT_TRUE(Shown(u"DatasheetCanvas"));
  EXPECT_FALSE(Shown(u"WorkspaceList"));
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Loaded table [Orders] (2 records) | Fast Datasheet View");
}

}  // namespace
}  // namespace classic::testing
