// Schema statements under the design lock, read by the engine's classifier
// whatever their spacing and comments; CSV and JSON exports read back by
// Python's own csv and json modules.
#include <cstdio>
#include <filesystem>

#include "classic/shell/ddl_export.h"
#include "classic/shell/tools_test_support.h"
#include "engine/objects/tabledefs.h"
#include "sys/fs.h"

namespace classic::testing {
namespace {

TEST(SchemaStatementTest, ClassifiesAfterBlanksAndCommentsAreNormalised) {
  struct Case {
    std::u16string sql;
    bool schema;
  };
  // INTO marks a schema statement only in a SELECT and only as a bare word: inside quotes, inside
  // brackets or after INSERT it does not count. Text with an unclosed comment is classed as schema
  // too.
  const std::vector<Case> cases = {
      {u"CREATE TABLE T (A LONG)", true},
      {u"  create  table T (A LONG)", true},
      {u"CREATE\r\n\tTABLE T (A LONG)", true},
      {u"/* note */ DROP TABLE T", true},
      {u"-- note\nALTER  TABLE T ADD COLUMN B LONG", true},
      {u"CREATE UNIQUE   INDEX I ON T (A);", true},
      {u"drop index I on T", true},
      {u"SELECT A INTO T2 FROM T", true},
      {u"SELECT * INTO [New Table] FROM T WHERE A > 1", true},
      {u"/* unclosed comment DROP TABLE T", true},
      {u"SELECT A FROM T WHERE B = 'INTO'", false},
      {u"SELECT [INTO] FROM T", false},
      {u"INSERT INTO T (A) VALUES (1)", false},
      {u"UPDATE T SET A = 1", false},
      {u"DELETE FROM T", false},
      {u"SELECT 'CREATE  TABLE X' FROM T", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSchemaStatement(c.sql), c.schema) << Utf8(c.sql);
}

class DdlExportTest : public ShellTest {
 protected:
  // Builds the database as made.accdb and then renames it, so the extension under test is applied
  // to a finished file. The answer for the file dialog has to be queued before the click that asks
  // for it. The ASSERT at the end returns from this helper alone; the calling test carries on.
  void Open(const std::string& file, const std::vector<std::u16string>& statements) {
    MakeDatabase(Path("made.accdb"), statements);
    sys::RenameFile(dir / "made.accdb", dir / file, true);
    dialogs.fileAnswers.push_back(Path(file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }
};

TEST_F(DdlExportTest, LockRefusesSchemaStatementsOnly) {
  Open("app.accde", {u"CREATE TABLE T (A LONG)"});
  std::u16string error;
  for (const std::u16string sql : {u"  create  table X (A LONG)", u"/* c */ DROP TABLE T", u"SELECT A INTO T2 FROM T"}) {
    EXPECT_FALSE(RunDdlStatement(State(), sql, error)) << Utf8(sql);
    EXPECT_EQ(error, u"Design access denied: DDL statements are disabled in compiled applications.");
  }
  // The SELECT INTO was refused before it ran, so its target table must not exist.
  EXPECT_FALSE(Db()->TableDefs->Find(u"T2"));
  // The error text still holds the last refusal here, so the empty check below also shows that a
  // successful run clears it.
  EXPECT_TRUE(RunDdlStatement(State(), u"INSERT INTO T (A) VALUES (5)", error)) << Utf8(error);
  EXPECT_TRUE(error.empty());
  CloseDatabase(State());

  Open("plain.accdb", {u"CREATE TABLE T (A LONG)"});
  EXPECT_TRUE(RunDdlStatement(State(), u"CREATE TABLE X (A LONG)", error)) << Utf8(error);
  EXPECT_TRUE(Db()->TableDefs->Find(u"X"));
  // With no lock in force the incomplete statement gets past the design check and fails with the
  // action prefix instead of the access message.
  EXPECT_FALSE(RunDdlStatement(State(), u"CREATE TABLE", error));
  EXPECT_TRUE(error.starts_with(u"Action Error: ")) << Utf8(error);
  CloseDatabase(State());
  EXPECT_FALSE(RunDdlStatement(State(), u"INSERT INTO T (A) VALUES (1)", error));
  EXPECT_EQ(error, u"No database open.");
}

// Returns the bytes unchanged, with no line-end translation, so a comparison can check the CR LF
// pairs.
std::string ReadText(const std::string& path) {
  const storage::Bytes b = storage::testing::ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

TEST_F(DdlExportTest, ExportsReadBackByTheStandardReaders) {
  Open("x.accdb",
       {u"CREATE TABLE Items (ID LONG, Name TEXT(40), Price CURRENCY, Code TEXT(10), Ok YESNO, Notes MEMO)",
        u"INSERT INTO Items (ID, Name, Price, Code, Ok, Notes) VALUES (1, 'Say \"hi\"', 12.5, '007', True, "
        u"'back\\slash')",
        u"INSERT INTO Items (ID, Name, Price, Code, Ok, Notes) VALUES (2, 'Åsa, Zoë', 0, '12', False, NULL)"});
  // A control character and a line break in a value.
  Execute(*Db(), u"UPDATE Items SET Notes = 'line1\r\nline2\ttab\x01' WHERE ID = 2");
  std::u16string error;
  ASSERT_TRUE(ExportTableToCsv(State(), u"Items", Path("items.csv"), error)) << Utf8(error);
  // The empty newline argument stops Python from translating line ends, so the CR LF inside the
  // Notes value reaches the csv reader as written.
  const std::string csv = Python(
      "import csv,sys,json; f=open(sys.argv[1],encoding=\"utf-8\",newline=\"\"); "
      "print(json.dumps(list(csv.reader(f)), ensure_ascii=False))",
      dir / "items.csv");
  // CSV carries no types, so every value comes back as a string: the price as 12.5, the Yes/No
  // value as True and the code 007 with its zeros.
  EXPECT_EQ(csv,
            "[[\"ID\", \"Name\", \"Price\", \"Code\", \"Ok\", \"Notes\"], "
            "[\"1\", \"Say \\\"hi\\\"\", \"12.5\", \"007\", \"True\", \"back\\\\slash\"], "
            "[\"2\", \"Åsa, Zoë\", \"0\", \"12\", \"False\", \"line1\\r\\nline2\\ttab\\u0001\"]]\n");

  ASSERT_TRUE(ExportTableToJson(State(), u"Items", Path("items.json"), error)) << Utf8(error);
  const std::string json = Python(
      "import sys,json; print(json.dumps(json.load(open(sys.argv[1],encoding=\"utf-8\")), ensure_ascii=False))",
      dir / "items.json");
  // Here the types survive: ID and Price are bare numbers and Ok is a JSON boolean, while Code
  // stays text although it looks like a number.
  EXPECT_EQ(json,
            "[{\"ID\": 1, \"Name\": \"Say \\\"hi\\\"\", \"Price\": 12.5, \"Code\": \"007\", \"Ok\": true, "
            "\"Notes\": \"back\\\\slash\"}, "
            "{\"ID\": 2, \"Name\": \"Åsa, Zoë\", \"Price\": 0, \"Code\": \"12\", \"Ok\": false, "
            "\"Notes\": \"line1\\r\\nline2\\ttab\\u0001\"}]\n");

  // An empty source: the header alone, and an empty array.
  Execute(*Db(), u"CREATE TABLE Empty (A LONG)");
  ASSERT_TRUE(ExportTableToCsv(State(), u"Empty", Path("empty.csv"), error));
  EXPECT_EQ(ReadText(dir / "empty.csv"), "\"A\"\r\n");
  ASSERT_TRUE(ExportTableToJson(State(), u"Empty", Path("empty.json"), error));
  // Parsed rather than compared as bytes, since the empty array is written with a line break
  // between its brackets; the final newline comes from Python's print.
  EXPECT_EQ(Python("import sys,json; print(json.load(open(sys.argv[1])))", dir / "empty.json"), "[]\n");
}

// The start of each message tells which step failed: querying the source, creating the target, or
// finding an open database. The missing table must leave no file because the query is opened ahead
// of the target.
TEST_F(DdlExportTest, ExportFailuresAreReportedAndLeaveNoFile) {
  Open("f.accdb", {u"CREATE TABLE T (A LONG)"});
  std::u16string error;
  EXPECT_FALSE(ExportTableToCsv(State(), u"Missing", Path("m.csv"), error));
  EXPECT_TRUE(error.starts_with(u"Failed to query table: ")) << Utf8(error);
  EXPECT_FALSE(std::filesystem::exists(dir / "m.csv"));
  EXPECT_FALSE(ExportTableToCsv(State(), u"T", Path("no/such/folder/t.csv"), error));
  EXPECT_TRUE(error.starts_with(u"Failed to create target CSV file: ")) << Utf8(error);
  EXPECT_FALSE(ExportTableToJson(State(), u"T", Path("no/such/folder/t.json"), error));
  EXPECT_TRUE(error.starts_with(u"Failed to open target JSON file: ")) << Utf8(error);
  CloseDatabase(State());
  EXPECT_FALSE(ExportTableToJson(State(), u"T", Path("t.json"), error));
  EXPECT_EQ(error, u"No database open.");
}

}  // namespace
}  // namespace classic::testing
