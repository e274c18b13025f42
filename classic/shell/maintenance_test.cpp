// Export .accdb and Compact & Repair on files made by the engine: the
// compacted file is smaller and sound, the backup is the original, and a
// fault forced at each file step leaves the original byte-identical and
// open again.
#include <filesystem>

#include "classic/shell/maintenance.h"
#include "classic/shell/tools_test_support.h"
#include "core/database_verification.h"
#include "automation/format.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/indexes.h"
#include "engine/sql/sql_layer.h"

namespace classic::testing {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// Fixture for both commands. One helper builds a database with space to reclaim, the other checks
// that the kept rows, their index and the file itself survived. Tests go either through the
// buttons, which also covers messages and the status line, or straight to the functions when they
// need to pass their own file steps.
class MaintenanceTest : public ToolsTest {
 protected:
  // Kept rows with an index, then a bulky table whose rows are deleted, so
  // that its pages stand empty at the end of the file.
  void OpenWithDeletedRows(const std::string& file) {
    std::vector<std::u16string> statements = {u"CREATE TABLE Kept (ID LONG, Name TEXT(40))",
                                              u"CREATE INDEX ByName ON Kept (Name)",
                                              u"INSERT INTO Kept (ID, Name) VALUES (1, 'one')",
                                              u"INSERT INTO Kept (ID, Name) VALUES (2, 'two')",
                                              u"CREATE TABLE Bulk (ID LONG, Pad TEXT(255))"};
    // 300 rows of 200 characters put about 60,000 characters into the file. The letter cycles
    // through the alphabet, so row 27 is filled with b.
    for (int i = 0; i < 300; ++i)
      statements.push_back(u"INSERT INTO Bulk (ID, Pad) VALUES (" + rt::IntToText(i) + u", '" +
                           std::u16string(200, u'a' + i % 26) + u"')");
    // The rows go but the table stays, so the space is left for compaction to reclaim.
    statements.push_back(u"DELETE FROM Bulk");
    Open(file, statements);
  }

  // Looks at the file twice: through the shell's open database, and through a new engine that has
  // to read it afresh. Needs the database open in the shell.
  void ExpectKeptRowsSound(const std::string& file) {
    EXPECT_EQ(RowsOf(*Db(), u"SELECT * FROM Kept ORDER BY Name"), (Rows{{u"1", u"one"}, {u"2", u"two"}}));
    std::u16string report;
    EXPECT_EQ(core::VerifyDatabaseFile(Path(file), report), 0) << Utf8(report);
    auto fresh = sql::NewEngine()->OpenDatabase(Path(file));
    // Filters on the indexed column, so the lookup concerns the data that ByName covers.
    EXPECT_EQ(RowsOf(*fresh, u"SELECT Name FROM Kept WHERE Name = 'two'"), (Rows{{u"two"}}));
    EXPECT_EQ(fresh->TableDefs->Find(u"Kept")->GetIndexes()->Count(), 1);
    fresh->Close();
  }
};

TEST_F(MaintenanceTest, CompactAndRepairShrinksTheFileAndKeepsEveryRow) {
  OpenWithDeletedRows("shrink.accdb");
  // Taken after the deletes and before the click, as the reference for both the size and the
  // backup.
  const auto original = storage::testing::ReadFileBytes(dir / "shrink.accdb");
  Click(u"CompactRepairButton");
  const std::u16string message = LastMessage();
  ASSERT_TRUE(message.starts_with(u"Compact and Repair completed successfully!\r\nStorage reclaimed: ")) << Utf8(message);
  EXPECT_EQ(dialogs.messageCalls.back().title, u"Compact & Repair");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Compact & Repair finished. Database re-indexed.");
  const auto after = std::filesystem::file_size(dir / "shrink.accdb");
  EXPECT_LT(after, original.size());
  // Recomputes the figure the message should show, with 1024 bytes to the KB: 102,400 bytes saved
  // must read 100.0 KB.
  const double kb = (static_cast<double>(original.size()) - static_cast<double>(after)) / 1024.0;
  EXPECT_NE(message.find(rt::FormatValue(rt::Variant(kb), u"0.0") + u" KB"), std::u16string::npos) << Utf8(message);
  // The backup stays after a successful run and holds the bytes from before it.
  EXPECT_EQ(storage::testing::ReadFileBytes(dir / "shrink.accdb.repair_bak"), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "shrink.accdb.repair_tmp"));
  ASSERT_TRUE(GetActiveDatabase(State()));
  ExpectKeptRowsSound("shrink.accdb");
}

TEST_F(MaintenanceTest, AFaultAtEachFileStepLeavesTheOriginalAsItWas) {
  OpenWithDeletedRows("fault.accdb");
  const std::u16string path = Path("fault.accdb");
  const auto original = storage::testing::ReadFileBytes(dir / "fault.accdb");
  // Steps in order: the backup copy, the compaction, the verify, the copy
  // over the file (which first tears the file, as a failing write could).
  enum Kind { kFail, kRaise };
  // step is the position of the failing call, counted from 0 across copy, compact and verify
  // together.
  struct Case {
    int step;
    Kind kind;
  };
  // The copy steps are only made to return false; compaction and verify are also made to raise,
  // which takes the catch path.
  const std::vector<Case> cases = {{0, kFail}, {1, kFail}, {1, kRaise}, {2, kFail}, {2, kRaise}, {3, kFail}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Declared inside the loop, so the numbering starts again for every case.
    int calls = 0;
    const MaintenanceFiles real = DefaultMaintenanceFiles();
    // Fires once per case. For step 2, calls 0 and 1 pass through and call 2 fails or raises. For
    // step 3, the restoring copy is call 4 and runs for real.
    auto fault = [&] {
      if (calls++ != c.step) return false;
      if (c.kind == kRaise) rt::Raise(3043, u"Test", u"Disk or network error.");
      return true;
    };
    MaintenanceFiles files;
    files.copy = [&](const std::u16string& from, const std::u16string& to) {
      if (!fault()) return real.copy(from, to);
      // Only step 3 writes to path when it fails, so the backup failure at step 0 leaves the file
      // untorn.
      if (to == path) storage::testing::WriteFileBytes(dir / "fault.accdb", storage::Bytes(4096, 0xEE));
      return false;
    };
    files.compact = [&](const std::u16string& from, const std::u16string& to) {
      return fault() ? false : real.compact(from, to);
    };
    // The 1 is an error count, so the fault looks like a copy that failed verification.
    files.verify = [&](const std::u16string& p, std::u16string& report) { return fault() ? 1 : real.verify(p, report); };
    std::u16string error;
    int32_t reclaimed = 0;
    EXPECT_FALSE(CompactAndRepairDatabase(State(), error, reclaimed, files));
    EXPECT_TRUE(error.starts_with(u"Repair failed: ")) << Utf8(error);
    // For step 3 this proves the restore, since the file was overwritten just before; for the
    // earlier steps it proves the file was not touched.
    EXPECT_EQ(storage::testing::ReadFileBytes(dir / "fault.accdb"), original);
    EXPECT_FALSE(std::filesystem::exists(dir / "fault.accdb.repair_tmp"));
    ASSERT_TRUE(GetActiveDatabase(State()));
    ExpectKeptRowsSound("fault.accdb");
  }
  // With nothing open the command refuses before any file step, so the real steps can be used.
  CloseDatabase(State());
  std::u16string error;
  int32_t reclaimed = 0;
  EXPECT_FALSE(CompactAndRepairDatabase(State(), error, reclaimed));
  EXPECT_EQ(error, u"No active database open to compact.");
}

TEST_F(MaintenanceTest, ExportWritesACompactedCopyWithoutTheApplicationTable) {
  Open("src.accdb", {u"CREATE TABLE QD_AppObjects (Name TEXT(50))", u"CREATE TABLE A (ID LONG)",
                     u"CREATE INDEX ByID ON A (ID)", u"CREATE TABLE B (ID LONG)", u"CREATE TABLE C (ID LONG)",
                     u"INSERT INTO A (ID) VALUES (7)"});
  // The leading ~ keeps this table out of the summary, which is why the count below stays at 3.
  Execute(*Db(), u"CREATE TABLE [~TMPX] (ID LONG)");
  // Read after the last change to the source, so any later difference would come from the export.
  const auto source = storage::testing::ReadFileBytes(dir / "src.accdb");
  // A stale staging file from an interrupted export goes first.
  WriteText("copy.accdb.qd_stage", "stale");
  // Queued before the click, as the answer to the file dialog that the button opens.
  dialogs.fileAnswers.push_back(Path("copy.accdb"));
  Click(u"ExportAccdbButton");
  // Tables A, B and C make 3, without QD_AppObjects and ~TMPX; ByID is the one index.
  ASSERT_EQ(LastMessage(), u"Database exported successfully!\r\nSaved to: " + Path("copy.accdb") +
                               u"\r\n\r\nTables: 3 | Indexes: 1 | Relations: 0 | Queries: 0");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Exported .accdb: " + Path("copy.accdb"));
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.accdb.qd_stage"));
  // Shows that the table was dropped in the staging copy and not in the source.
  EXPECT_EQ(storage::testing::ReadFileBytes(dir / "src.accdb"), source);
  ASSERT_TRUE(GetActiveDatabase(State()));
  EXPECT_EQ(GetActiveDatabasePath(State()), Path("src.accdb"));
  auto copy = sql::NewEngine()->OpenDatabase(Path("copy.accdb"));
  EXPECT_FALSE(copy->TableDefs->Find(u"QD_AppObjects"));
  EXPECT_EQ(RowsOf(*copy, u"SELECT ID FROM A"), (Rows{{u"7"}}));
  copy->Close();
}

TEST_F(MaintenanceTest, ExportRefusesTheOpenFileByItsIdentity) {
  Open("self.accdb", {u"CREATE TABLE A (ID LONG)"});
  // The link has a different path text, so only the file identity check can recognise it.
  std::filesystem::create_symlink(dir / "self.accdb", dir / "alias.accdb");
  const auto source = storage::testing::ReadFileBytes(dir / "self.accdb");
  // In order: the exact path, another case with blanks around it, the link, a spelling with a
  // redundant dot, and a companion name that need not exist.
  for (const std::u16string& target : std::vector<std::u16string>
       {Path("self.accdb"), u"  " + Path("SELF.ACCDB") + u" ", Path("alias.accdb"), rt::U(dir.path()) + u"/./self.accdb",
        Path("self.accdb") + u".journal"}) {
    std::u16string summary, error;
    EXPECT_FALSE(ExportDatabaseCopy(State(), target, summary, error)) << Utf8(target);
    EXPECT_EQ(error, u"Export destination cannot be the same file as the currently open database.");
  }
  std::u16string summary, error;
  EXPECT_FALSE(ExportDatabaseCopy(State(), u"  ", summary, error));
  EXPECT_EQ(error, u"Target export path is empty.");
  // A directory is not the open file, so it passes the first check and is refused with the general
  // text.
  EXPECT_FALSE(ExportDatabaseCopy(State(), rt::U(dir.path()), summary, error));
  EXPECT_TRUE(error.starts_with(u"Export destination refused: ")) << Utf8(error);
  EXPECT_EQ(storage::testing::ReadFileBytes(dir / "self.accdb"), source);
  EXPECT_TRUE(GetActiveDatabase(State()));
  CloseDatabase(State());
  // The target would be acceptable; the missing open database is tested first and decides the
  // message.
  EXPECT_FALSE(ExportDatabaseCopy(State(), Path("x.accdb"), summary, error));
  EXPECT_EQ(error, u"No active database is open to export.");
}

}  // namespace
}  // namespace classic::testing
