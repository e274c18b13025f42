// The linked table manager over back ends made by the engine: attach a
// table, see a change of the source after a refresh, report a missing
// source; the table exports from the ribbon; and the layout cache keyed by
// the file's identity.
#include <filesystem>

#include "classic/shell/linked_tables.h"
#include "classic/shell/tools_test_support.h"
#include "engine/sql/sql_layer.h"
#include "forms/layout_loader.h"
#include "shell_core/shell_state.h"

namespace classic::testing {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

class LinkedTablesTest : public ToolsTest {};

TEST_F(LinkedTablesTest, AttachRefreshAndMissingSource) {
  MakeDatabase(Path("back.accdb"), {u"CREATE TABLE Departments (ID LONG, Name TEXT(30))",
                                    u"INSERT INTO Departments (ID, Name) VALUES (1, 'Sales')"});
  Open("front.accdb", {u"CREATE TABLE Local (ID LONG)"});
  // None yet: the count, then the question.
  dialogs.messageAnswers = {ui::answer::kYes};
  dialogs.inputAnswers = {u"Depts", Path("back.accdb"), u"Departments"};
  Click(u"LinkedTablesButton");
  ASSERT_GE(dialogs.messageCalls.size(), 2u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt,
            u"Active Linked Tables in this database (0):\r\n\r\nWould you like to link a new external table from "
            u"another Dedodu database?");
  EXPECT_EQ(LastMessage(), u"Table [Depts] successfully linked to [" + Path("back.accdb") + u"] -> [Departments]!");
  EXPECT_EQ(RowsOf(*Db(), u"SELECT * FROM Depts"), (Rows{{u"1", u"Sales"}}));
  EXPECT_EQ(ListLinkedTables(State()),
            std::vector<std::u16string>{u"Depts|;DATABASE=" + Path("back.accdb") + u"|Departments"});
  const auto items = ListItems(u"ObjectList");
  EXPECT_NE(std::find(items.begin(), items.end(), u"Depts"), items.end());

  // The source gains a row and a column; after a refresh the link shows both.
  {
    auto back = sql::NewEngine()->OpenDatabase(Path("back.accdb"));
    Execute(*back, u"ALTER TABLE Departments ADD COLUMN Floor LONG");
    Execute(*back, u"INSERT INTO Departments (ID, Name, Floor) VALUES (2, 'Ops', 3)");
    back->Close();
  }
  EXPECT_TRUE(RefreshLinkedTables(State()).empty());
  EXPECT_EQ(RowsOf(*Db(), u"SELECT * FROM Depts ORDER BY ID"), (Rows{{u"1", u"Sales", u"NULL"}, {u"2", u"Ops", u"3"}}));

  // Linking again under the same name replaces the link; a local table of
  // that name is never dropped; missing files and tables are reported.
  std::u16string error;
  EXPECT_TRUE(LinkExternalTable(State(), u"Depts", Path("back.accdb"), u"Departments", error)) << Utf8(error);
  EXPECT_EQ(ListLinkedTables(State()).size(), 1u);
  struct Case {
    std::u16string local, path, source, error;
  };
  const std::vector<Case> cases = {
      {u"Local", Path("back.accdb"), u"Departments",
       u"Failed to link table: a local table named [Local] already exists."},
      {u"X", Path("gone.accdb"), u"Departments",
       u"Failed to link table: the external database was not found: " + Path("gone.accdb")},
      {u"Y", Path("back.accdb"), u"NoSuchTable", u"Failed to link table: "},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LinkExternalTable(State(), c.local, c.path, c.source, error)) << Utf8(c.local);
    EXPECT_TRUE(error.starts_with(c.error)) << Utf8(error);
  }
  EXPECT_TRUE(Db()->TableDefs->Find(u"Local"));
  EXPECT_FALSE(Db()->TableDefs->Find(u"Y"));

  // The back end goes away: the manager names the link it cannot read.
  std::filesystem::rename(dir / "back.accdb", dir / "moved.accdb");
  dialogs.messageAnswers = {ui::answer::kNo};
  Click(u"LinkedTablesButton");
  const std::u16string listing = LastMessage();
  EXPECT_TRUE(listing.starts_with(u"Active Linked Tables in this database (1):\r\n * Depts|")) << Utf8(listing);
  EXPECT_NE(listing.find(u"\r\nLinks whose source cannot be read:\r\n ! [Depts]: "), std::u16string::npos)
      << Utf8(listing);
}

TEST_F(LinkedTablesTest, TableExportsFromTheRibbon) {
  Open("e.accdb", {u"CREATE TABLE T (A LONG)", u"INSERT INTO T (A) VALUES (5)"});
  State().activeRecordSource.clear();  // no table shown
  Click(u"ExportCsvButton");
  EXPECT_EQ(LastMessage(), u"Please select a table to export.");
  State().activeRecordSource = u"T";
  dialogs.inputAnswers = {u" " + Path("t.csv") + u" "};
  Click(u"ExportCsvButton");
  EXPECT_EQ(dialogs.inputCalls.back().defaultText, u"T_export.csv");
  EXPECT_EQ(LastMessage(), u"Table [T] exported successfully to:\r\n" + Path("t.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir / "t.csv"));
  dialogs.inputAnswers = {Path("t.json")};
  Click(u"ExportJsonButton");
  EXPECT_EQ(LastMessage(), u"Table [T] exported successfully to JSON:\r\n" + Path("t.json"));
  // The open file is never a target.
  const auto before = storage::testing::ReadFileBytes(dir / "e.accdb");
  dialogs.inputAnswers = {Path("e.accdb")};
  Click(u"ExportCsvButton");
  EXPECT_TRUE(LastMessage().starts_with(u"Error exporting table: ")) << Utf8(LastMessage());
  EXPECT_EQ(storage::testing::ReadFileBytes(dir / "e.accdb"), before);
  State().activeRecordSource = u"SQL Query Result";
  Click(u"ExportJsonButton");
  EXPECT_EQ(LastMessage(), u"Please select a table to export to JSON.");
}

TEST_F(LinkedTablesTest, LayoutCacheKeyFollowsTheFileNotItsSpelling) {
  Open("x.accdb", {u"CREATE TABLE T (A LONG)"});
  const std::u16string first = forms::FormatFileTimeStamp(State().session, u" Orders ");
  EXPECT_EQ(forms::FormatFileTimeStamp(State().session, u"ORDERS"), first);
  CloseDatabase(State());
  // Another name of the same file gives the same key ...
  std::filesystem::create_hard_link(dir / "x.accdb", dir / "y.accdb");
  dialogs.fileAnswers.push_back(Path("y.accdb"));
  Click(u"OpenDbButton");
  EXPECT_EQ(forms::FormatFileTimeStamp(State().session, u"Orders"), first);
  CloseDatabase(State());
  // ... and a copy of the same size and time whose name differs only in
  // case gives another.
  std::filesystem::copy_file(dir / "x.accdb", dir / "X.ACCDB");
  std::filesystem::last_write_time(dir / "X.ACCDB", std::filesystem::last_write_time(dir / "x.accdb"));
  dialogs.fileAnswers.push_back(Path("X.ACCDB"));
  Click(u"OpenDbButton");
  ASSERT_TRUE(GetActiveDatabase(State()));
  EXPECT_NE(forms::FormatFileTimeStamp(State().session, u"Orders"), first);
}

}  // namespace
}  // namespace classic::testing
