/*
 * Runs the banded report on small tables that are built once for the suite, with the database
 * opened before and closed after each test. The tables hold the awkward input: group names
 * differing only in case, Null groups and metrics, numbers kept as text, and no rows at all. Each
 * run collects the lines, both arrays, the grand total and the message, and the tests compare
 * these with values worked out by hand.
 */
#include "reports/banded_report.h"

#include <gtest/gtest.h>

#include "reports/reports_test_util.h"

namespace reports {
namespace {

using namespace testing;

// Everything one run hands back. The total and the message start with values no expected result
// has, so an output the engine fails to set shows up.
struct Banded {
  std::vector<std::u16string> lines;
  std::vector<double> groupSums, totals;
  double grandTotal = -1;
  std::u16string error = u"stale";
};

// The arrays go in already filled, and with different lengths, so a run passes only if the engine
// replaces their contents and does not append to them.
Banded RunBanded(const std::u16string& table, const std::u16string& group, const std::u16string& metric) {
  Banded b;
  b.groupSums = {9, 9};
  b.totals = {9};
  b.lines = BandedReportEngine(TestSession(), table, group, metric, b.groupSums, b.totals, b.grandTotal, b.error);
  return b;
}

std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(Utf8(l));
  return out;
}

// The tables are costly enough to share: they are created once in db_, and each test gets them
// through a fresh opening in the shared session. Tests must therefore leave the rows as they found
// them.
class BandedReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::u16string> sql = {
        u"CREATE TABLE Employees (Id LONG, Name TEXT(30), Dept TEXT(20), Balance DOUBLE)",
        u"INSERT INTO Employees (Id, Name, Dept, Balance) VALUES (1, 'Ann', 'Sales', 1)",
        u"INSERT INTO Employees (Id, Name, Dept, Balance) VALUES (2, 'Bob', 'IT', 10.25)",
        u"INSERT INTO Employees (Id, Name, Dept, Balance) VALUES (3, 'Cy', 'sales', 2)",
        u"INSERT INTO Employees (Id, Name, Dept, Balance) VALUES (4, 'Di', 'Ops', NULL)",
        u"INSERT INTO Employees (Id, Name, Dept, Balance) VALUES (5, 'Ed', 'Sales', 3)",
        u"CREATE TABLE Notes (Id LONG, Kind TEXT(10), Amount TEXT(20))",
        u"INSERT INTO Notes (Id, Kind, Amount) VALUES (1, NULL, '12.5')",
        u"INSERT INTO Notes (Id, Kind, Amount) VALUES (2, 'A', 'twelve')",
        u"CREATE TABLE Empty (G TEXT(10), M DOUBLE)",
    };
    const std::vector<std::u16string> many = NumberedRows(u"Many", 70);
    sql.insert(sql.end(), many.begin(), many.end());
    db_ = new ReportDb(sql);
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override { db_->Open(); }
  void TearDown() override { CloseDatabase(TestSession()); }
  static ReportDb* db_;
};
ReportDb* BandedReportTest::db_ = nullptr;

// Five rows in three groups. Sales holds 1, 2 and 3 under two spellings and must come out as one
// group with the subtotal 6; the Null balance in Ops adds 0 but still counts as a record.
TEST_F(BandedReportTest, GroupAndGrandTotalsOfARealTable) {
  const Banded b = RunBanded(u"Employees", u"Dept", u"Balance");
  EXPECT_TRUE(b.error.empty());
  const std::string eq(80, '='), dash(80, '-'), group = "  " + std::string(78, '-');
  // ORDER BY Dept: IT rows first; "Sales" and "sales" are one group shown with the first value met.
  const std::vector<std::string> expected = {
      eq,
      "[ReportHeader] QUORINDALE STUDIO - BANDED REPORT WITH RUNNING SUMS",
      "[ReportHeader] Source Table: [Employees] | Group: [Dept] | Metric: [Balance]",
      eq,
      "[PageHeader] Page 1",
      dash,
      "  [GroupHeader] Group: [Dept] = IT",
      group,
      "    [Detail] 2 | Bob | IT | 10.25 | RunningGrpSum=10.25 | RunningAllSum=10.25",
      "  [GroupFooter] [IT] Subtotal = 10.25 (Count=1)",
      "",
      "  [GroupHeader] Group: [Dept] = Ops",
      group,
      "    [Detail] 4 | Di | Ops | <NULL> | RunningGrpSum=0.00 | RunningAllSum=10.25",
      "  [GroupFooter] [Ops] Subtotal = 0.00 (Count=1)",
      "",
  };
  const std::vector<std::string> lines = Utf8Lines(b.lines);
  // Six heading lines, five each for IT and Ops (header, rule, detail, footer, blank), six for
  // Sales (header, rule, three details, footer) and five closing lines make 27. Sales has no blank
  // line because one is written only when another group follows.
  ASSERT_EQ(lines.size(), 6u + 5 + 5 + 6 + 5);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 16), expected);
  // "Sales" and "sales" are one group, shown with the first value met.
  EXPECT_TRUE(lines[16] == "  [GroupHeader] Group: [Dept] = Sales" || lines[16] == "  [GroupHeader] Group: [Dept] = sales")
      << lines[16];
  EXPECT_TRUE(lines[20].ends_with("| RunningGrpSum=6.00 | RunningAllSum=16.25")) << lines[20];
  EXPECT_TRUE(lines[21].ends_with("] Subtotal = 6.00 (Count=3)")) << lines[21];
  const std::vector<std::string> tail = {
      dash, "[PageFooter] End of Page 1", eq, "[ReportFooter] Total Records = 5 | Grand Total = 16.25", eq};
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()), tail);

  EXPECT_DOUBLE_EQ(b.grandTotal, 16.25);
  ASSERT_EQ(b.groupSums.size(), 5u);
  ASSERT_EQ(b.totals.size(), 5u);
  // The entries at 2 and 3 depend on the order of the Sales rows and are left out; the last entry
  // is the same in any order.
  EXPECT_EQ(std::vector<double>(b.groupSums.begin(), b.groupSums.begin() + 2), (std::vector<double>{10.25, 0}));
  EXPECT_EQ(b.groupSums[4], 6);  // restarted for each group
  EXPECT_EQ(std::vector<double>(b.totals.begin(), b.totals.begin() + 2), (std::vector<double>{10.25, 10.25}));
  EXPECT_EQ(b.totals[4], 16.25);
}

TEST_F(BandedReportTest, NullGroupsTextMetricsAndABlankMetric) {
  const Banded b = RunBanded(u"Notes", u"Kind", u"Amount");
  const std::vector<std::string> lines = Utf8Lines(b.lines);
  ASSERT_EQ(lines.size(), 6u + 4 + 1 + 1 + 3 + 5);
  EXPECT_EQ(lines[6], "  [GroupHeader] Group: [Kind] = <NULL>");  // Null sorts first
  EXPECT_EQ(lines[8], "    [Detail] 1 | <NULL> | 12.5 | RunningGrpSum=12.50 | RunningAllSum=12.50");
  EXPECT_EQ(lines[13], "    [Detail] 2 | A | twelve | RunningGrpSum=0.00 | RunningAllSum=12.50");
  EXPECT_EQ(b.grandTotal, 12.5);

  // A metric name of spaces only counts as blank: no error, both rows counted, every sum 0.
  const Banded blank = RunBanded(u"Notes", u"Kind", u"  ");
  EXPECT_TRUE(blank.error.empty());
  EXPECT_EQ(Utf8(blank.lines[blank.lines.size() - 2]), "[ReportFooter] Total Records = 2 | Grand Total = 0.00");
  EXPECT_EQ(blank.totals, (std::vector<double>{0, 0}));
}

TEST_F(BandedReportTest, EmptyTablesAndManyRows) {
  const Banded empty = RunBanded(u"Empty", u"G", u"M");
  // Six heading and five closing lines, with no group header or footer between them; the report
  // footer is then the last line but one, at index 9.
  EXPECT_EQ(empty.lines.size(), 11u);
  EXPECT_EQ(Utf8(empty.lines[9]), "[ReportFooter] Total Records = 0 | Grand Total = 0.00");
  EXPECT_EQ(empty.grandTotal, 0);
  EXPECT_EQ(empty.groupSums, std::vector<double>{0});
  EXPECT_EQ(empty.totals, std::vector<double>{0});

  const Banded many = RunBanded(u"Many", u"Name", u"Amount");
  ASSERT_EQ(many.totals.size(), 70u);
  ASSERT_EQ(many.groupSums.size(), 70u);
  // 1 to 70 add up to 2485, and 35 more makes 2520.
  EXPECT_EQ(many.grandTotal, 70 * 71 / 2 + 35);
  EXPECT_EQ(many.totals.back(), many.grandTotal);
}

TEST_F(BandedReportTest, MissingFieldsAndTablesAreErrors) {
  // The misspelt group "Dpt" has an empty prefix, which accepts any message: the name also stands
  // in ORDER BY, so the query may fail before the fields are looked up. The names with brackets in
  // them try to end the quoted name early and must be refused.
  const struct {
    const char16_t* table;
    const char16_t* group;
    const char16_t* metric;
    const char16_t* prefix;
  } cases[] = {
      {u"Employees", u"Dept", u"Balanse", u"Banded report field not found: Balanse"},
      {u"Employees", u"Dpt", u"Balance", u""},
      {u"Nope", u"Dept", u"Balance", u"Failed to run banded report query: "},
      {u"Employees] ORDER BY [Id", u"Dept", u"Balance",
       u"Failed to run banded report query: 'Employees] ORDER BY [Id' is not a valid name."},
      {u"Employees", u"Dept]; DROP TABLE [Employees", u"Balance", u"Failed to run banded report query: "},
  };
  for (const auto& c : cases) {
    const Banded b = RunBanded(c.table, c.group, c.metric);
    EXPECT_TRUE(b.lines.empty()) << Utf8(c.group);
    EXPECT_TRUE(b.error.starts_with(c.prefix)) << Utf8(b.error);
    // Needed beside the prefix check, since an empty prefix would also match an empty message.
    EXPECT_FALSE(b.error.empty()) << Utf8(c.group);
    EXPECT_EQ(b.grandTotal, 0);
    EXPECT_EQ(b.groupSums, std::vector<double>{0});
    EXPECT_EQ(b.totals, std::vector<double>{0});
  }
  // The names are valid here, so the message can only come from the closed database.
  CloseDatabase(TestSession());
  EXPECT_EQ(RunBanded(u"Employees", u"Dept", u"Balance").error, u"No database open.");
}

}  // namespace
}  // namespace reports
