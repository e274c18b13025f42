// CSV import against hostile files, each row read back from the table, and
// the External Data Wizard's import road through the window.
#include "classic/shell/csv_import.h"
#include "classic/shell/tools_test_support.h"

namespace classic::testing {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// Runs ImportCsvFile on small CSV files and reads the tables back with a SELECT, so that the
// stored values are checked and not just the returned count. The first two tests settle which rows
// go in and which are reported with their line; the third checks refusals that import nothing. The
// last test takes the same import through ImportButton, feeding its input boxes from a queue of
// prepared answers and reading the message boxes it leaves behind.
class CsvImportTest : public ToolsTest {};

TEST_F(CsvImportTest, HostileFilesReadBackRowByRow) {
  struct Case {
    const char* what;
    std::u16string createTable;  // "" imports into a new table
    std::string bytes;
    Rows rows;
    std::vector<int32_t> skippedLines;
  };
  const std::vector<Case> cases = {
      {"quotes, commas and leading zeros in a new table", u"",
       "Name,Code,Note\r\n\"Smith, J\",007,\"say \"\"hi\"\"\"\r\nO'Brien,0042,plain\r\n",
       {{u"Smith, J", u"007", u"say \"hi\""}, {u"O'Brien", u"0042", u"plain"}},
       {}},
      {"a byte-order mark, LF line ends and a quoted line break", u"",
       "\xEF\xBB\xBFName,Note\n\"a\",\"line1\nline2\"\nb,\"x\r\ny\"\nc,d",
       {{u"a", u"line1\nline2"}, {u"b", u"x\r\ny"}, {u"c", u"d"}},
       {}},
      {"empty fields, short rows, blank lines", u"",
       "A,B,C\r\n1,,\r\n2\r\n\r\n   \r\n,,\r\n",
       {{u"1", u"NULL", u"NULL"}, {u"2", u"NULL", u"NULL"}, {u"NULL", u"NULL", u"NULL"}},
       {}},
      {"too many fields, after a record of three lines", u"",
       "A,B\r\n\"1\n2\n3\",x\r\nx,y,z\r\np,q,\r\n",
       {{u"1\n2\n3", u"x"}, {u"p", u"q"}},
       {5}},
      {"non-ASCII names and values", u"",
       "N\xC3\xA9v,Ort\r\nZo\xC3\xAB,\xC3\x85sa \xE6\x9D\xB1\xE4\xBA\xAC\r\n",
       {{u"Zoë", u"Åsa 東京"}},
       {}},
      {"an existing table takes values by column type",
       u"CREATE TABLE T (ID LONG, Code TEXT(10), Price DOUBLE, Ok YESNO)",
       "ID,Code,Price,Ok\r\n1,007,2.5,True\r\nx,1,1,False\r\n3,12345678901,1,False\r\n4,\"8\",-1e3,No\r\n",
       {{u"1", u"007", u"2.5", u"True"}, {u"4", u"8", u"-1000", u"False"}},
       {3, 4}},
  };
  Open("csv.accdb", {});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "in" + std::to_string(n) + ".csv";
    // The cases share one database, so the counter gives a new table its own name, New0, New1 and
    // so on; T is used by the single case that creates its table itself.
    const std::u16string table = c.createTable.empty() ? u"New" + rt::IntToText(n) : u"T";
    ++n;
    if (!c.createTable.empty()) Execute(*Db(), c.createTable);
    WriteText(file, c.bytes);
    int32_t count = -1;
    std::u16string error;
    std::vector<CsvSkippedRow> skipped;
    // Skipped rows do not make the import fail: it returns true and lists them in skipped, which
    // is why success is asserted even for the cases with bad rows.
    ASSERT_TRUE(ImportCsvFile(State(), Path(file), table, true, count, error, &skipped)) << Utf8(error);
    EXPECT_EQ(count, static_cast<int32_t>(c.rows.size()));
    EXPECT_EQ(RowsOf(*Db(), u"SELECT * FROM [" + table + u"]"), c.rows);
    std::vector<int32_t> lines;
    for (const CsvSkippedRow& s : skipped) {
      lines.push_back(s.line);
      EXPECT_FALSE(s.reason.empty());
    }
    EXPECT_EQ(lines, c.skippedLines);
  }
  // A created table's columns are texts of 255, named by the header.
  auto fields = Db()->TableDefs->Find(u"New0")->GetFields();
  ASSERT_EQ(fields->Count(), 3);
  EXPECT_EQ(fields->Item(rt::Variant(1))->Name, u"Code");
  EXPECT_EQ(fields->Item(rt::Variant(1))->Type, 10);
  EXPECT_EQ(fields->Item(rt::Variant(1))->Size, 255);
}

// A value for a column the table lacks skips its row (a blank one does
// not); an AutoNumber column takes no value; a table that cannot be opened
// stops the import with the reason.
TEST_F(CsvImportTest, ColumnsTheTableLacksSkipTheirRows) {
  Open("strict.accdb", {u"CREATE TABLE S (N COUNTER PRIMARY KEY, A LONG)"});
  WriteText("extra.csv", "N,A,Zed\r\n7,1,\r\n8,2,x\r\n9,3\r\n");
  int32_t count = -1;
  std::u16string error;
  std::vector<CsvSkippedRow> skipped;
  ASSERT_TRUE(ImportCsvFile(State(), Path("extra.csv"), u"S", true, count, error, &skipped)) << Utf8(error);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(RowsOf(*Db(), u"SELECT A FROM S ORDER BY A"), (Rows{{u"1"}, {u"3"}}));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].line, 3);
  EXPECT_EQ(skipped[0].reason, u"[Zed]: the table has no field of this name.");

  // With the flag false the absent table is not created and the import stops; the first test
  // passes true and gets new tables. The list of skipped rows is optional and left out here.
  EXPECT_FALSE(ImportCsvFile(State(), Path("extra.csv"), u"Absent", false, count, error));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(error.starts_with(u"CSV import into [Absent] stopped: ")) << Utf8(error);
}

TEST_F(CsvImportTest, RefusalsNameTheirReason) {
  Open("refuse.accdb", {});
  WriteText("empty.csv", "");
  WriteText("bom.csv", "\xEF\xBB\xBF");
  WriteText("bracket.csv", "A,B]\r\n1,2\r\n");
  WriteText("blankname.csv", "A,,C\r\n1,2,3\r\n");
  struct Case {
    std::string file;
    std::u16string error;
  };
  const std::vector<Case> cases = {
      {"missing.csv", u"CSV file not found: " + Path("missing.csv")},
      {"empty.csv", u"CSV file is empty."},
      {"bom.csv", u"CSV file is empty."},
      {"bracket.csv", u"Invalid CSV header."},
      {"blankname.csv", u"Invalid CSV header."},
  };
  for (const Case& c : cases) {
    int32_t count = -1;
    std::u16string error;
    EXPECT_FALSE(ImportCsvFile(State(), Path(c.file), u"T", true, count, error)) << c.file;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(count, 0);
  }
  EXPECT_FALSE(Db()->TableDefs->Find(u"T"));
  // bracket.csv has a bad header as well, yet the missing database is the reason given, so that
  // check comes first.
  CloseDatabase(State());
  int32_t count = 0;
  std::u16string error;
  EXPECT_FALSE(ImportCsvFile(State(), Path("bracket.csv"), u"T", true, count, error));
  EXPECT_EQ(error, u"No database open.");
}

TEST_F(CsvImportTest, WizardImportsAndReportsSkippedRows) {
  Click(u"ImportButton");
  EXPECT_EQ(LastMessage(), u"Please open a database first.");
  Open("wizard.accdb", {u"CREATE TABLE People (Name TEXT(5), Age LONG)"});
  WriteText("people.csv", "Name,Age\r\nBob,42\r\nAlexandra,7\r\nAnn,x\r\n");
  dialogs.inputAnswers = {u" 1 ", u" " + Path("people.csv") + u" ", u"People"};
  Click(u"ImportButton");
  // Three boxes in total also show that the first click, with no database open, asked nothing
  // before its message.
  ASSERT_EQ(dialogs.inputCalls.size(), 3u);
  EXPECT_EQ(dialogs.inputCalls[0].title, u"External Data Import / Export");
  EXPECT_EQ(dialogs.inputCalls[2].defaultText, u"ImportedTable");
  const std::u16string message = LastMessage();
  EXPECT_TRUE(message.starts_with(u"Imported 1 row(s) into table [People]!\r\n\r\nSkipped 2 row(s):\r\nLine 3: "))
      << Utf8(message);
  EXPECT_NE(message.find(u"\r\nLine 4: "), std::u16string::npos) << Utf8(message);
  EXPECT_EQ(dialogs.messageCalls.back().title, u"CSV Import Complete");
  EXPECT_EQ(RowsOf(*Db(), u"SELECT * FROM People"), (Rows{{u"Bob", u"42"}}));

  // Into a new table, which the object list then shows; a cancelled step
  // ends the wizard without a message.
  dialogs.inputAnswers = {u"1", Path("people.csv"), u"Fresh"};
  Click(u"ImportButton");
  // The same file now loses no row, because the new table's columns are texts and take Alexandra
  // and x as they stand.
  EXPECT_EQ(LastMessage(), u"Imported 3 row(s) into table [Fresh]!");
  const auto items = ListItems(u"ObjectList");
  EXPECT_NE(std::find(items.begin(), items.end(), u"Fresh"), items.end());
  const size_t shown = dialogs.messageCalls.size();
  dialogs.inputAnswers = {u"1", std::nullopt};
  Click(u"ImportButton");
  dialogs.inputAnswers = {u"1", Path("nothere.csv"), u"X"};
  Click(u"ImportButton");
  ASSERT_EQ(dialogs.messageCalls.size(), shown + 1);
  EXPECT_EQ(LastMessage(), u"CSV Import error: CSV file not found: " + Path("nothere.csv"));
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Import Error");
}

}  // namespace
}  // namespace classic::testing
