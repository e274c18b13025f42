// The SQL dump of a database with every column type, replayed into SQLite
// by Python's own sqlite3 module and read back row by row.
#include <filesystem>

#include "classic/shell/sql_dump.h"
#include "classic/shell/tools_test_support.h"

namespace classic::testing {
namespace {

// Replays the script into an in-memory SQLite database and prints each
// table's declared column types and its rows as JSON (blobs in hex).
constexpr const char* kReplay =
    "import sqlite3,sys,json\n"
    "c=sqlite3.connect(\":memory:\")\n"
    "c.executescript(open(sys.argv[1],encoding=\"utf-8\",newline=\"\").read())\n"
    "for (t,) in c.execute(\"select name from sqlite_master where type=\\\"table\\\" order by name\"):\n"
    "  cols=[r[2] for r in c.execute(\"pragma table_info([%s])\" % t)]\n"
    "  rows=[[v.hex() if isinstance(v,bytes) else v for v in r] for r in c.execute(\"select * from [%s] order by 1\" % t)]\n"
    "  print(t, json.dumps(cols), json.dumps(rows, ensure_ascii=False))\n";

class SqlDumpTest : public ToolsTest {};

TEST_F(SqlDumpTest, EveryColumnTypeReplaysIntoSqlite) {
  Open("types.accdb",
       {u"CREATE TABLE AllTypes (ID LONG, Ok YESNO, B BYTE, I INTEGER, Money CURRENCY, S SINGLE, D DOUBLE, "
        u"Born DATETIME, Bin BINARY, Code TEXT(10), Ole LONGBINARY, Notes MEMO, G GUID, Dec DECIMAL, Big BIGINT)",
        u"INSERT INTO AllTypes (ID, Ok, B, I, Money, S, D, Born, Code, Notes, G, Dec, Big) VALUES (1, True, 255, "
        u"-32768, 1234.5678, 0.5, -1.25E+20, #2021-03-04 05:06:07#, '007', 'It''s Åsa 東京', "
        u"'{6F9619FF-8B86-D011-B42D-00C04FC964FF}', -12.375, 9007199254740993)",
        u"INSERT INTO AllTypes (ID, Ok, Code, Notes) VALUES (2, False, '42', 'line1\r\nline2')",
        u"INSERT INTO AllTypes (ID) VALUES (3)", u"CREATE TABLE [Empty Table] (A TEXT(50))"});
  // Binary values are written through a recordset.
  {
    auto rs = reports::OpenReportRows(*Db(), u"SELECT * FROM AllTypes WHERE ID = 1");
    rs->Edit();
    rs->GetFields()->Item(rt::Variant(u"Bin"))->SetValue(rt::Variant::FromBytes({0x00, 0xFF, 0x10, 0x7F}));
    rs->GetFields()->Item(rt::Variant(u"Ole"))->SetValue(rt::Variant::FromBytes({0xCA, 0xFE}));
    rs->Update();
    rs->Close();
  }
  int32_t tables = 0, rows = 0;
  std::u16string error;
  std::vector<std::u16string> skipped;
  ASSERT_TRUE(ExportSqlDumpScript(State(), Path("dump.sql"), tables, rows, error, &skipped)) << Utf8(error);
  EXPECT_EQ(tables, 2);
  EXPECT_EQ(rows, 3);
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(Python(kReplay, dir / "dump.sql"),
            "AllTypes [\"LONG\", \"YESNO\", \"INTEGER\", \"INTEGER\", \"CURRENCY\", \"DOUBLE\", \"DOUBLE\", "
            "\"DATETIME\", \"BINARY(255)\", \"TEXT(10)\", \"LONGBINARY\", \"MEMO\", \"GUID\", \"DECIMAL\", \"BIGINT\"] "
            "[[1, 1, 255, -32768, 1234.5678, 0.5, -1.25e+20, \"2021-03-04 05:06:07\", \"00ff107f\", \"007\", \"cafe\", "
            "\"It's Åsa 東京\", \"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\", -12.375, 9007199254740993], "
            "[2, 0, null, null, null, null, null, null, null, \"42\", null, \"line1\\r\\nline2\", null, null, null], "
            "[3, 0, null, null, null, null, null, null, null, null, null, null, null, null, null]]\n"
            "Empty Table [\"TEXT(50)\"] []\n");

  // The script's frame: the header, CR LF line ends, an empty table's
  // CREATE followed directly by its blank line.
  const auto bytes = storage::testing::ReadFileBytes(dir / "dump.sql");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.starts_with("-- Quorindale Studio Portable SQL Database Dump\r\n-- Source Database: " +
                               Utf8(Path("types.accdb")) + "\r\n-- Generated At   : "));
  EXPECT_NE(text.find("\r\nCREATE TABLE [Empty Table] ([A] TEXT(50));\r\n\r\n"), std::string::npos);
}

TEST_F(SqlDumpTest, WizardWritesTheScriptAndRefusesWhatItCannotWrite) {
  Open("w.accdb", {u"CREATE TABLE T (A LONG)", u"INSERT INTO T (A) VALUES (1)", u"INSERT INTO T (A) VALUES (2)"});
  dialogs.inputAnswers = {u"2", u" " + Path("out.sql") + u" "};
  Click(u"ImportButton");
  EXPECT_EQ(LastMessage(), u"Exported 1 table(s) and 2 row(s) to SQL script:\r\n" + Path("out.sql"));
  EXPECT_EQ(dialogs.messageCalls.back().title, u"SQL Dump Complete");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Database exported to SQL script: " + Path("out.sql"));
  EXPECT_EQ(Python(kReplay, dir / "out.sql"), "T [\"LONG\"] [[1], [2]]\n");

  // The open database itself, a folder and a missing folder are refused
  // and leave the file as it was.
  const auto before = storage::testing::ReadFileBytes(dir / "w.accdb");
  for (const std::u16string& target : {Path("w.accdb"), rt::U(dir.path()), Path("no/such/dir/x.sql")}) {
    int32_t tables = 0, rows = 0;
    std::u16string error;
    EXPECT_FALSE(ExportSqlDumpScript(State(), target, tables, rows, error)) << Utf8(target);
    EXPECT_TRUE(error.starts_with(u"Cannot open SQL script file for writing: ")) << Utf8(error);
  }
  EXPECT_EQ(storage::testing::ReadFileBytes(dir / "w.accdb"), before);
  dialogs.inputAnswers = {u"2", Path("no/such/dir/x.sql")};
  Click(u"ImportButton");
  EXPECT_TRUE(LastMessage().starts_with(u"SQL Export error: Cannot open SQL script file for writing: "));
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Export Error");
}

}  // namespace
}  // namespace classic::testing
