// The Report Wizard's reports, shown in the workspace list where they can be
// read: groups, subtotals and totals, every row, and the error item; and
// printed as they are shown.
#include "classic/shell/text_reports.h"
#include "classic/shell/tools_test_support.h"
#include "reports/reports_test_util.h"

namespace classic::testing {
namespace {

using Lines = std::vector<std::u16string>;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class TextReportsTest : public ToolsTest {};

// Drives the report through the form's button with prepared dialog answers, then calls the builder
// directly for the empty table.
TEST_F(TextReportsTest, GroupedReportThroughTheWizard) {
  // The rows are chosen for the edge cases: 'A' and 'a' have to fall into one group, a negative
  // price shows the currency format, and the last row has Null in both number columns.
  Open("g.accdb", {u"CREATE TABLE [Order Lines] (ID LONG, Kind TEXT(10), Amount DOUBLE, Price CURRENCY)",
                   u"INSERT INTO [Order Lines] VALUES (1, 'A', 2.5, 1234.5)",
                   u"INSERT INTO [Order Lines] VALUES (2, 'a', 3, -2)",
                   u"INSERT INTO [Order Lines] VALUES (3, 'B', NULL, NULL)"});
  State().activeRecordSource.clear();  // no table shown
  Click(u"ReportWizardButton");
  EXPECT_EQ(LastMessage(), u"Please select a table to generate a report.");
  State().activeRecordSource = u"Order Lines";
  dialogs.messageAnswers = {ui::answer::kYes};
  // The blanks around Kind must not reach the report; the expected heading reads [Kind].
  dialogs.inputAnswers = {u" Kind ", u"Amount"};
  Click(u"ReportWizardButton");
  const std::u16string rule(80, u'='), groupRule = u"    " + std::u16string(76, u'-');
  // The first group is titled A after its first record and sums 2.5 + 3 = 5.50. The Null amount in
  // group B still counts as a record but leaves the sum at 0.00, so the grand sum stays 5.50 over
  // three records.
  const Lines expected = {rule,
                          u"  QUORINDALE STUDIO - GROUPED SUMMARY REPORT",
                          u"  Source Table : [Order Lines]",
                          u"  Group By     : [Kind]  |  Summary Metric: [Amount]",
                          rule,
                          u"  >> GROUP HEADER: [Kind] = A",
                          groupRule,
                          u"    1 | A | 2.5 | $1,234.50",
                          u"    2 | a | 3 | ($2.00)",
                          groupRule,
                          u"    GROUP SUBTOTAL [A]: Count = 2 | Sum(Amount) = 5.50",
                          u"",
                          u"  >> GROUP HEADER: [Kind] = B",
                          groupRule,
                          u"    3 | B | <NULL> | <NULL>",
                          groupRule,
                          u"    GROUP SUBTOTAL [B]: Count = 1 | Sum(Amount) = 0.00",
                          rule,
                          u"  GRAND TOTALS: Total Records = 3 | Grand Sum(Amount) = 5.50",
                          rule};
  EXPECT_EQ(ListItems(u"WorkspaceList"), expected);
  EXPECT_TRUE(Shown(u"WorkspaceList"));
  EXPECT_EQ(form->Caption(u"WorkspaceTitleLabel"), u"Grouped Summary Report: [Order Lines] (Grouped by Kind)");
  EXPECT_EQ(GetCurrentViewKind(State()), 4);

  // A missing group column is the single error item; Cancel does nothing.
  dialogs.messageAnswers = {ui::answer::kYes};
  // The empty second answer means no sum column, so the error can come only from the unknown group
  // column.
  dialogs.inputAnswers = {u"Nope", u""};
  Click(u"ReportWizardButton");
  const Lines items = ListItems(u"WorkspaceList");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].starts_with(u"Grouped Report Error: Failed to run grouped report query: ")) << Utf8(items[0]);
  dialogs.messageAnswers = {ui::answer::kCancel};
  Click(u"ReportWizardButton");
  // The list still holds the earlier error item, which shows that cancelling left it untouched.
  EXPECT_EQ(ListItems(u"WorkspaceList"), items);

  // An empty table: the heading, then the closing block.
  Execute(*Db(), u"CREATE TABLE Nothing (ID LONG)");
  std::u16string error;
  const Lines empty = BuildGroupedReport(State(), u"Nothing", u"ID", u"", error);
  // Five heading lines and three closing lines, with no group block between them. Index 6 is the
  // line between the two closing rules.
  ASSERT_EQ(empty.size(), 8u) << Utf8(error);
  EXPECT_EQ(empty[6], u"  GRAND TOTALS: Total Records = 0 | Grand Sum() = 0.00");
}

TEST_F(TextReportsTest, SummaryReportListsEveryRow) {
  std::vector<std::u16string> statements = {u"CREATE TABLE T (ID LONG, Name TEXT(10))"};
  // Row 2 gets Null and row 3 an empty text, so that the listing has to show the two differently.
  for (int i = 1; i <= 25; ++i)
    statements.push_back(u"INSERT INTO T VALUES (" + rt::IntToText(i) + (i == 2 ? u", NULL)" : i == 3 ? u", '')" : u", 'n')"));
  Open("s.accdb", statements);
  State().activeRecordSource = u"T";
  dialogs.messageAnswers = {ui::answer::kNo};
  Click(u"ReportWizardButton");
  const Lines lines = ListItems(u"WorkspaceList");
  EXPECT_TRUE(Shown(u"WorkspaceList"));
  // 9 fixed lines, 2 columns, 2 lines that lead into the rows, 25 rows and 4 closing lines make
  // 42.
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[5], u"  Total Records Found : 25");
  EXPECT_EQ(lines[6], u"  Total Columns Count : 2");
  EXPECT_EQ(lines[9], u"    * ID [Long Integer (32-bit)] (Size: 4)");
  EXPECT_EQ(lines[10], u"    * Name [Short Text] (Size: 10)");
  EXPECT_EQ(lines[13], u"  #1: 1 | n");
  EXPECT_EQ(lines[14], u"  #2: 2 | <NULL>");
  // The empty text leaves only the separator with its trailing blank, unlike the <NULL> of the row
  // before.
  EXPECT_EQ(lines[15], u"  #3: 3 | ");
  EXPECT_EQ(lines[22], u"  #10: 10 | n");
  EXPECT_EQ(lines[37], u"  #25: 25 | n");
  EXPECT_EQ(lines[40], u"  Record Count: 25");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Summary report generated for table [T].");
  std::u16string error;
  // A table that does not exist gives no lines at all, not a heading without rows.
  EXPECT_TRUE(BuildTableSummaryReport(State(), u"Missing", error).empty());
  EXPECT_TRUE(error.starts_with(u"Cannot open report source: ")) << Utf8(error);
}

// Print/PDF prints the report the workspace shows: the grouped report with
// its group headings, every row, subtotals and grand totals, Currency with
// its decimals, a long text wrapped, the header naming the file; once a
// datasheet shows again, the table is printed.
TEST_F(TextReportsTest, PrintPdfPrintsTheReportShown) {
  std::vector<std::u16string> statements = {u"CREATE TABLE Sales (ID LONG, Region TEXT(10), Note MEMO, Price CURRENCY)"};
  // Both the beginning and the end of this text are looked for later, so a note cut off at the
  // cell's edge would fail the test.
  const std::u16string longNote = u"A long note that runs well past the width of its column and has to wrap "
                                  u"onto further lines inside the cell instead of being cut at the edge end";
  // Odd numbers go to East and even ones to West. The prices 1.25, 3.25 up to 19.25 add up to 100
  // + 10 × 0.25 = 102.50, the even ones to 110 + 2.50 = 112.50, together 215.00.
  for (int i = 1; i <= 20; ++i)
    statements.push_back(u"INSERT INTO Sales VALUES (" + rt::IntToText(i) + (i % 2 ? u", 'East'" : u", 'West'") +
                         u", '" + (i == 7 ? longNote : u"n" + rt::IntToText(i)) + u"', " + rt::IntToText(i) + u".25)");
  Open("sales.accdb", statements);
  form->OpenTableDatasheet(u"Sales");
  dialogs.messageAnswers = {ui::answer::kYes};
  dialogs.inputAnswers = {u"Region", u"Price"};
  Click(u"ReportWizardButton");
  // Stops the test here if the form holds no report, since the print steps below depend on it.
  ASSERT_TRUE(form->ShownReport.has_value());

  const std::string grouped = dir / "grouped.pdf";
  dialogs.inputAnswers = {rt::U(grouped)};
  Click(u"PrintPdfButton");
  // An assertion that ends the test, because the file is read right after it.
  ASSERT_EQ(LastMessage(), u"Printable report created successfully at:\r\n" + rt::U(grouped));
  const std::string text = reports::testing::CheckedPdfText(grouped);
  for (const char* s : {"Grouped Summary Report: [Sales] (Grouped by Region)", "Source: sales.accdb",
                        "[Region] = East", "[Region] = West", "GROUP SUBTOTAL [East]: Count = 10 | Sum(Price) = 102.50",
                        "GROUP SUBTOTAL [West]: Count = 10 | Sum(Price) = 112.50",
                        "GRAND TOTALS: Total Records = 20 | Grand Sum(Price) = 215.00", "$1.25", "$20.25",
                        "A long note that runs well past", "the edge end"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  // The dollar sign anchors the search: "$1.25" is not found inside "$11.25", so each row has to
  // be present itself.
  for (int i = 1; i <= 20; ++i) EXPECT_NE(text.find("$" + std::to_string(i) + ".25"), std::string::npos) << i;
  // The printout names the source as sales.accdb only; the full path of the database must not
  // appear in it.
  EXPECT_EQ(text.find(Utf8(rt::U(dir / "sales.accdb"))), std::string::npos);

  // The summary report prints its twenty rows too, and as HTML.
  dialogs.messageAnswers = {ui::answer::kNo};
  Click(u"ReportWizardButton");
  const std::string summary = dir / "summary.html";
  dialogs.inputAnswers = {rt::U(summary)};
  Click(u"PrintPdfButton");
  const std::string page = reports::testing::ReadFile(summary);
  EXPECT_NE(page.find("Table Summary Report: [Sales]"), std::string::npos);
  // The price of the twentieth record, so the rows were printed through to the last one.
  EXPECT_NE(page.find("<td>$20.25</td>"), std::string::npos);

  // Back on the datasheet, the table is printed as before.
  form->OpenTableDatasheet(u"Sales");
  // Opening the datasheet has to drop the held report, otherwise the next print would repeat it.
  EXPECT_FALSE(form->ShownReport.has_value());
  const std::string table = dir / "table.pdf";
  dialogs.inputAnswers = {rt::U(table)};
  Click(u"PrintPdfButton");
  const std::string tableText = reports::testing::CheckedPdfText(table);
  EXPECT_NE(tableText.find("Table Report: Sales"), std::string::npos);
  // The title alone would not rule out leftovers of the grouped report, so its subtotal text must
  // be absent too.
  EXPECT_EQ(tableText.find("GROUP SUBTOTAL"), std::string::npos);
}

}  // namespace
}  // namespace classic::testing
