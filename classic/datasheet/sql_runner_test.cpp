/*
 * Runs SQL statements through a SqlRunner over a three-row Orders table and checks what the user
 * gets to see. RunnerBench wires the runner's hooks to scripted dialogs and plain members, so a
 * test executes a command and then reads back the status, title, dialog calls and grid state. Each
 * test builds its own bench, but the statements inside one test run in order on the same data.
 */
#include "classic/datasheet/sql_runner.h"

#include "classic/datasheet/datasheet_test_util.h"

namespace classic {
namespace {

using testing::GridBench;
using testing::Utf8;

struct RunnerBench : GridBench {
  ui::ScriptedDialogs dialogs;
  std::u16string status, title;
  int objectListFills = 0;
  // Declared last so that it is destroyed first: its hooks capture this and point at dialogs.
  std::unique_ptr<SqlRunner> runner;
  RunnerBench()
      : GridBench({u"CREATE TABLE Orders (ID LONG, Amount LONG, Note TEXT(20))",
                   u"INSERT INTO Orders VALUES (1, 10, 'a')", u"INSERT INTO Orders VALUES (2, 20, 'b')",
                   u"INSERT INTO Orders VALUES (3, 30, 'c')"}) {
    viewMode = 11;
    SqlRunnerHooks hooks;
    hooks.dialogs = &dialogs;
    hooks.setStatus = [this](std::u16string_view s) { status = std::u16string(s); };
    hooks.setTitle = [this](std::u16string_view s) { title = std::u16string(s); };
    hooks.viewMode = [this] { return viewMode; };
    hooks.fillObjectList = [this] { ++objectListFills; };
    runner = std::make_unique<SqlRunner>(*grid, hooks);
  }
};

TEST(SqlRunner, ParametersAskedOnceAndBoundByName) {
  RunnerBench b;
  b.dialogs.inputAnswers = {u"15", u"c"};
  b.runner->ExecuteSqlCommand(
      u"SELECT ID FROM Orders WHERE Amount > [Enter min] AND Note <> [which note?] AND Amount > [ENTER MIN]");
  // Three brackets give two prompts, because [ENTER MIN] repeats [Enter min] in other case. With
  // Amount > 15 and Note <> 'c', only row 2 (20, 'b') is left.
  ASSERT_EQ(b.dialogs.inputCalls.size(), 2u);
  EXPECT_EQ(b.dialogs.inputCalls[0].prompt, u"Enter parameter value for [Enter min]:");
  EXPECT_EQ(b.dialogs.inputCalls[1].title, u"Enter Parameter Value");
  EXPECT_EQ(Utf8(b.status), "Parameterized query executed successfully: 1 row(s) returned.") << Utf8(b.status);
  EXPECT_EQ(Utf8(b.title), "Parameterized SQL Result");
  EXPECT_EQ(Utf8(b.grid->DatasheetSourceName), "SQL Query Result");
  EXPECT_FALSE(b.grid->DatasheetAllowNew);
  EXPECT_EQ(b.grid->DatasheetRowsShown, 1);
}

TEST(SqlRunner, SelectsActionsAndFailures) {
  RunnerBench b;
  // A line comment on its own line runs as written.
  b.runner->ExecuteSqlCommand(u"  select * from Orders -- every row\r\nWHERE ID > 1");
  EXPECT_EQ(Utf8(b.status), "Query executed successfully: 2 row(s) returned.") << Utf8(b.status);
  EXPECT_EQ(Utf8(b.title), "SQL Query Result");
  EXPECT_EQ(b.grid->DatasheetRowsShown, 2);

  // No ID is above 5, so nothing matches; zero affected records still count as success.
  b.runner->ExecuteSqlCommand(u"UPDATE Orders SET Amount = 0 WHERE ID > 5");
  EXPECT_EQ(Utf8(b.status), "Action query executed successfully (0 records affected).");
  EXPECT_EQ(b.dialogs.messageCalls.back().prompt, u"SQL action executed successfully! Records affected: 0");
  EXPECT_EQ(b.objectListFills, 1);

  b.runner->ExecuteSqlCommand(u"SELECT nope FROM Missing");
  // The inner prefix tells the statement kinds apart: the failed DELETE below gets "Action Query
  // Error: " in its place.
  EXPECT_TRUE(b.status.starts_with(u"SQL Error: SQL Error: ")) << Utf8(b.status);
  EXPECT_EQ(b.dialogs.messageCalls.back().title, u"SQL Execution Error");
  EXPECT_FALSE(late::IsSet(b.runtime.GetCurrentRecordset()));

  b.runner->ExecuteSqlCommand(u"DELETE FROM Missing");
  EXPECT_TRUE(b.status.starts_with(u"SQL Error: Action Query Error: ")) << Utf8(b.status);

  // U+3000 is a space that IsSqlBlankChar does not accept, yet the runner takes this text as
  // empty.
  b.runner->ExecuteSqlCommand(u" \u3000 ");
  EXPECT_EQ(b.dialogs.messageCalls.back().title, u"Empty Query");
}

}  // namespace
}  // namespace classic
