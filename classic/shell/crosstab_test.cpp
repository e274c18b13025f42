// The CrossTab wizard: its statement, run by our engine through the window's
// SQL runner, gives the same totals as SQLite computes on the same rows.
#include <algorithm>

#include "classic/shell/crosstab.h"
#include "classic/shell/tools_test_support.h"
#include "vba/storage_sql.h"

namespace classic::testing {
namespace {

TEST(CrossTabSqlTest, NamesAreQuotedAndTheAggregateDefaults) {
  struct Case {
    std::u16string source, row, pivot, value, aggregate, sql;
  };
  // Besides the plain case: a blank aggregate becomes COUNT, "sum" keeps its spelling, a "]"
  // inside a name is doubled, and a name already in brackets is not wrapped twice.
  const std::vector<Case> cases = {
      {u"Employees", u"Department", u"JobTitle", u"EmployeeID", u"COUNT",
       u"TRANSFORM COUNT([EmployeeID]) SELECT [Department] FROM [Employees] GROUP BY [Department] PIVOT [JobTitle];"},
      {u"T", u"R", u"P", u"V", u"  ", u"TRANSFORM COUNT([V]) SELECT [R] FROM [T] GROUP BY [R] PIVOT [P];"},
      {u"T", u"R", u"P", u"V", u"sum", u"TRANSFORM sum([V]) SELECT [R] FROM [T] GROUP BY [R] PIVOT [P];"},
      {u"Odd]Name", u"[R]", u"P", u"V", u"MAX",
       u"TRANSFORM MAX([V]) SELECT [R] FROM [Odd]]Name] GROUP BY [R] PIVOT [P];"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildCrossTabSql(c.source, c.row, c.pivot, c.value, c.aggregate), c.sql) << Utf8(c.sql);
  for (std::u16string_view a : {u"count", u" Avg ", u"StDevP", u"last"}) EXPECT_TRUE(IsCrossTabAggregate(a));
  // The aggregate enters the statement unquoted, so text that merely contains a known function has
  // to be refused along with unknown names.
  for (std::u16string_view a : {u"", u"SUM(x)) FROM T; --", u"COUNT([A]) + SUM", u"Len"})
    EXPECT_FALSE(IsCrossTabAggregate(a)) << Utf8(a);
}

class CrossTabTest : public ToolsTest {};

TEST_F(CrossTabTest, TotalsMatchSqlite) {
  const char16_t* departments[] = {u"Sales", u"Ops", u"R&D"};
  const char16_t* titles[] = {u"Clerk", u"Lead", u"Chief & aide"};
  std::vector<std::u16string> statements = {
      u"CREATE TABLE Employees (EmployeeID LONG, Department TEXT(20), JobTitle TEXT(20), Salary DOUBLE)"};
  std::string csv;
  // i % 3 picks the department and (i / 3) % 3 the title, so nine rows in a row cover all nine
  // pairs and 40 rows fill each at least four times. Row 4, for example, is Ops, Lead, 1148.5.
  // Halves add up exactly in binary, so both engines can be compared as text.
  for (int i = 0; i < 40; ++i) {
    const std::u16string d = departments[i % 3], t = titles[(i / 3) % 3];
    const std::u16string salary = rt::IntToText(1000 + 37 * i) + u".5";
    statements.push_back(u"INSERT INTO Employees VALUES (" + rt::IntToText(i) + u", '" + d + u"', " + vba::SqlTextLiteral(t) + u", " + salary + u")");
    csv += Utf8(d + u"\t" + t + u"\t" + salary) + "\n";
  }
  // A title of one department only: the other departments' cells are Null.
  statements.push_back(u"INSERT INTO Employees VALUES (99, 'Ops', 'Intern', 0.25)");
  csv += "Ops\tIntern\t0.25\n";
  Open("x.accdb", statements);
  WriteText("rows.tsv", csv);
  // The real column makes SQLite turn the file's text into numbers before it sums them. Each
  // output line has the form department|title|total, which the cells below are brought into.
  const std::string sqlite = Python(
      "import sqlite3,sys\n"
      "c=sqlite3.connect(\":memory:\")\n"
      "c.execute(\"create table e (d text, t text, s real)\")\n"
      "c.executemany(\"insert into e values (?,?,?)\", [l.rstrip(\"\\n\").split(\"\\t\") for l in open(sys.argv[1])])\n"
      "for r in c.execute(\"select d, t, sum(s) from e group by d, t order by d, t\"): print(\"%s|%s|%.12g\" % r)\n",
      dir / "rows.tsv");

  // The answers are used in the order asked: source, row, pivot, value, aggregate. The Yes after
  // them lets the wizard run its statement.
  dialogs.inputAnswers = {u"Employees", u"Department", u"JobTitle", u"Salary", u"sum"};
  dialogs.messageAnswers = {ui::answer::kYes};
  Click(u"CrossTabButton");
  ASSERT_EQ(dialogs.inputCalls.size(), 5u);
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"Employees");
  EXPECT_EQ(dialogs.messageCalls.back().prompt,
            u"Generated CrossTab SQL:\r\nTRANSFORM sum([Salary]) SELECT [Department] FROM [Employees] GROUP BY "
            u"[Department] PIVOT [JobTitle];\r\n\r\nExecute this CrossTab matrix query now?");
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Run CrossTab?");
  EXPECT_EQ(State().activeRecordSource, u"SQL Query Result");

  // The matrix the runner opened: one row per department, one column per title.
  auto rs = GetCurrentRecordset(State());
  ASSERT_TRUE(rs);
  std::vector<std::string> cells;
  auto fields = rs->GetFields();
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
    const std::u16string d = rt::ToText(rs->GetFieldValue(0));
    // Field 0 holds the department, so the title columns start at 1.
    for (int32_t c = 1; c < fields->Count(); ++c) {
      const rt::Variant v = rs->GetFieldValue(c);
      // Null cells are left out because SQLite's GROUP BY gives no line for a pair without rows,
      // such as Sales and Intern.
      if (!rt::IsNullOrEmpty(v))
        cells.push_back(Utf8(d + u"|" + fields->Item(rt::Variant(c))->Name + u"|" + rt::ToText(v)));
    }
  }
  // The matrix is read department by department in column order; sorting brings the lines into the
  // order of the SQLite query.
  std::sort(cells.begin(), cells.end());
  std::string ours;
  for (const std::string& c : cells) ours += c + "\n";
  EXPECT_EQ(ours, sqlite);
  // Three departments by three titles give 9 totals, and Intern in Ops adds the tenth. The matrix
  // itself has 12 cells, two of them Null.
  EXPECT_EQ(cells.size(), 10u);
}

// Three ways out must leave the box alone: no open database, a blank answer and an unknown
// aggregate. Only a complete set of answers writes the statement there.
TEST_F(CrossTabTest, CancelAndUnknownAggregateLeaveTheQueryBox) {
  Click(u"CrossTabButton");
  EXPECT_EQ(LastMessage(), u"Please open a database first.");
  Open("c.accdb", {u"CREATE TABLE T (A LONG)"});
  form->SetCaption(u"SqlCommandBox", u"SELECT 1");
  // The blank third answer, the pivot column, ends the wizard early.
  dialogs.inputAnswers = {u"T", u"A", u"  "};
  Click(u"CrossTabButton");
  // All five answers are given here, so it is the check of the aggregate that stops the wizard
  // before the statement reaches the box.
  dialogs.inputAnswers = {u"T", u"A", u"A", u"A", u"SUM(A)) FROM T; DELETE FROM T; --"};
  Click(u"CrossTabButton");
  EXPECT_TRUE(LastMessage().starts_with(u"Unknown aggregate function: ")) << Utf8(LastMessage());
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"SELECT 1");
  // No answer to the aggregate is COUNT; No keeps the statement in the box.
  dialogs.inputAnswers = {u"T", u"A", u"A", u"A"};
  dialogs.messageAnswers = {ui::answer::kNo};
  Click(u"CrossTabButton");
  EXPECT_EQ(form->Caption(u"SqlCommandBox"), u"TRANSFORM COUNT([A]) SELECT [A] FROM [T] GROUP BY [A] PIVOT [A];");
}

}  // namespace
}  // namespace classic::testing
