// The shell's current rows opened without a window: a table with the
// datasheet's filter and sort, a saved query, SQL text, an empty source, the
// record count read from the recordset, and the texts of what fails.
#include "shell_core/current_rows.h"

#include "engine/objects/recordset.h"
#include "reports/reports_test_util.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic {
namespace {

using reports::testing::ReportDb;

class CurrentRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string message;
    ASSERT_TRUE(OpenDatabaseFile(shell, file.path, message)) << rt::Utf16ToUtf8(message);
  }
  void TearDown() override { CloseDatabase(shell); }
  vba::Session session;
  ShellState shell{session};
  ReportDb file{{u"CREATE TABLE [Emp List] (ID LONG, Dept TEXT(20))",
                 u"INSERT INTO [Emp List] (ID, Dept) VALUES (1, 'IT')",
                 u"INSERT INTO [Emp List] (ID, Dept) VALUES (2, 'Sales')",
                 u"INSERT INTO [Emp List] (ID, Dept) VALUES (3, 'IT')",
                 u"CREATE TABLE Empty (ID LONG)"},
                "rows.accdb"};
};

TEST_F(CurrentRowsTest, SourcesOpenAsTheCurrentRowsWithTheirCounts) {
  struct Case {
    const char* name;
    std::u16string source, filter, sort;
    int32_t rows;
    int32_t position;
    std::u16string activeSource;
  };
  const std::u16string sql = u"SELECT ID FROM [Emp List] WHERE Dept = 'Sales'";
  const Case cases[] = {
      {"table with blanks in its name", u"Emp List", u"", u"", 3, 1, u"Emp List"},
      {"table filtered and sorted", u"Emp List", u"Dept = 'IT'", u"ID DESC", 2, 1, u"Emp List"},
      {"SQL text", u"  " + sql, u"", u"", 1, 1, sql},
      {"table without rows", u"Empty", u"", u"", 0, 0, u"Empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.datasheetFilterText = c.filter;
    shell.datasheetSortText = c.sort;
    std::u16string error = u"left over";
    ASSERT_TRUE(OpenRecordSource(shell, c.source, error)) << rt::Utf16ToUtf8(error);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(GetRecordCount(shell), c.rows);
    EXPECT_EQ(shell.recordPosition, c.position);
    EXPECT_EQ(shell.activeRecordSource, c.activeSource);
    if (!c.sort.empty()) {
      EXPECT_EQ(rt::ToLong(shell.currentRecordset->GetFieldValue(0)), 3);
    }
  }
  shell.datasheetFilterText.clear();
  shell.datasheetSortText.clear();

  // The count is the recordset's own, read again after rows were added.
  std::u16string error;
  ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
  shell.currentRecordset->AddNew();
  shell.currentRecordset->SetFieldValue(0, rt::Variant(int32_t{4}));
  shell.currentRecordset->Update();
  EXPECT_EQ(GetRecordCount(shell), 4);

  // An empty source closes the rows and zeroes both counters.
  ASSERT_TRUE(OpenRecordSource(shell, u"  ", error));
  EXPECT_FALSE(shell.currentRecordset);
  EXPECT_TRUE(shell.activeRecordSource.empty());
  EXPECT_EQ(GetRecordCount(shell), 0);
  EXPECT_EQ(shell.recordPosition, 0);
}

TEST_F(CurrentRowsTest, WhatCannotOpenSaysWhyAndTriesTheRetryOnce) {
  std::u16string error;
  int retries = 0;
  const OpenRetry retry = [&](const std::u16string& source, std::u16string& failure) {
    ++retries;
    EXPECT_EQ(source, u"Missing");
    EXPECT_FALSE(failure.empty());
    return false;
  };
  EXPECT_FALSE(OpenDatasheet(shell, u" Missing ", error, retry));
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(OpenRecordSource(shell, u"SELECT * FROM Missing", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(GetRecordCount(shell), 0);

  CloseDatabase(shell);
  EXPECT_FALSE(OpenDatasheet(shell, u"Emp List", error));
  EXPECT_EQ(error, u"No database open.");
  EXPECT_FALSE(OpenRecordSource(shell, u"Emp List", error));
  EXPECT_EQ(error, u"No database currently open.");
}

// Within a ReuseSameOpen scope the same text on the same database keeps the
// recordset just opened, back at its first row; another text, a recordset
// being edited, or an open after the scope reads the rows again.
TEST_F(CurrentRowsTest, OneScopeOpensTheSameTextOnce) {
  shell.datasheetSortText = u"ID DESC";
  std::u16string error;
  std::shared_ptr<objects::Recordset> first;
  {
    const ReuseSameOpen once(shell);
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    first = shell.currentRecordset;
    first->MoveLast();
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    EXPECT_EQ(shell.currentRecordset, first);
    EXPECT_EQ(rt::ToLong(first->GetFieldValue(0)), 3);
    EXPECT_EQ(GetRecordCount(shell), 3);

    shell.datasheetFilterText = u"Dept = 'IT'";
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    EXPECT_NE(shell.currentRecordset, first);
    EXPECT_EQ(GetRecordCount(shell), 2);
    first = shell.currentRecordset;
    first->Edit();
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    EXPECT_NE(shell.currentRecordset, first);
    first = shell.currentRecordset;
  }
  ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
  EXPECT_NE(shell.currentRecordset, first);
  shell.datasheetFilterText.clear();
  shell.datasheetSortText.clear();
}

// A scope belongs to the window it was made on: a second window's repeated
// open while the first window's scope lives reads its rows again.
TEST_F(CurrentRowsTest, AScopeLeavesAnotherWindowsOpensAlone) {
  vba::Session otherSession;
  ShellState other{otherSession};
  ReportDb otherFile{{u"CREATE TABLE T (ID LONG)", u"INSERT INTO T (ID) VALUES (7)"}, "other.accdb"};
  std::u16string error;
  ASSERT_TRUE(OpenDatabaseFile(other, otherFile.path, error)) << rt::Utf16ToUtf8(error);
  {
    const ReuseSameOpen once(shell);
    ASSERT_TRUE(OpenDatasheet(other, u"T", error));
    const auto first = other.currentRecordset;
    ASSERT_TRUE(OpenDatasheet(other, u"T", error));
    EXPECT_NE(other.currentRecordset, first);
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    const auto mine = shell.currentRecordset;
    ASSERT_TRUE(OpenDatasheet(shell, u"Emp List", error));
    EXPECT_EQ(shell.currentRecordset, mine);
  }
  CloseDatabase(other);
}

}  // namespace
}  // namespace classic
