// The self-test role run whole: through the built executable for the log a
// user gets (two runs at once), and in process for its files, for what each
// stage checks (broken on purpose, the stage must fail) and for errors.
#include "selftest/self_test.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/process_test_support.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/engine_manager.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/classic_database.h"
#include "reports/reports_test_util.h"
#include "selftest/stage_support.h"
#include "shell_core/shell_state.h"
#include "sys/test_util.h"
#include "vba/app_object_store.h"
#include "vba/exec/procedure_runner.h"
#include "vba/session.h"

namespace selftest {
namespace {

// The session the self-test runs of this file work for.
vba::Session& SelfTestSession() {
  // The session is built on the first call and never deleted, so its destructor does not run at
  // exit. The in-process tests of one process share it, and whatever one run leaves set in it is
  // there for the next; TearDown resets the runtime flag for this reason.
  static vba::Session* session = new vba::Session;
  return *session;
}

// Splits only at CR LF, so a lone line feed stays inside its line. The text "a\r\nb\r\n" gives two
// lines with no empty one after the last terminator, which is what lets the tests count closing
// lines back from the end.
std::vector<std::string> LogLines(const std::string& path) {
  const std::string text = app::test::ReadWholeFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without a terminator is still kept: end becomes the text size, and start then
    // moves past it and ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares whole lines, so a changed value at the end of a stage line counts as missing. Use
// HasLineStarting where the tail varies or does not matter.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

// Used for the messages of failed expectations, so that a failure shows the whole log or folder
// listing.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  // Only the folder's direct entries are taken, as bare names. directory_iterator gives them in no
  // set order, so the sort is what makes the result repeatable.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The one self-test log in a folder ("Quorindale_LiveTest_<random>.log").
std::string OnlyLog(const std::string& folder) {
  // Returns an empty string when no log is there, which callers check before they cut the
  // extension off. With several logs the last in sorted order would win, so a test that runs the
  // self-test repeatedly in one folder must remove each log before the next run.
  std::string found;
  for (const std::string& name : Entries(folder))
    if (name.starts_with("Quorindale_LiveTest_") && name.ends_with(".log")) found = folder + "/" + name;
  return found;
}

// Parentheses matter here: they select the count-and-character constructor, 58 equal signs, where
// braces would make a two-character string.
const std::string kRule(58, '=');
// Starts with a slash because it is appended directly to a scratch folder's path.
const std::string kTargetName = "/Quorindale_LiveTest.mdb";

// The stages that do not run: the fixture phases, with their reasons.
const std::string kSkipped =
    "26 skipped: 9.1, 9.2, 9.3, 14.6, 10.1, 10.2, 10.3, 11.1, 11.2, 11.3, 12.1, 12.2, 10.4, 13.3 (no fixture database A "
    "is set); 9.4, 9.5, 9.6, 10.5, 10.6, 11.4, 11.5, 12.3, 12.4, 13.1, 10.7, 13.4 (no fixture database B is set)";

// Every line a passing run writes that does not depend on pages or catalog
// positions of the file.
const char* const kPassLines[] = {
    "[PASS] Stage 1.2 MSysObjects Schema :: MSysObjects.Fields.Count = 17 (expected 17)",
    "[PASS] Stage 3.1 INSERT INTO RecordCount :: RecordCount = 3 (expected 3)",
    "[PASS] Stage 4.1 Recordset.AddNew + Update :: RecordCount = 4 (expected 4), InFile = 4",
    "[PASS] Stage 5.1 Locate EmpID 102 for Edit :: Found = True",
    "[PASS] Stage 5.2 In-Memory Edit Buffer Applied :: Balance=-150, Dept=Treasury, InFile=-150/Treasury",
    "[PASS] Stage 6.1 Recordset.Delete EmpID 103 :: Deleted = True",
    "[PASS] Stage 6.2 Post-Delete Row Count :: RecordCount = 3 (expected 3)",
    "[PASS] Stage 7.2 Reopen Disk Row Count :: RecordCount = 3 (expected 3)",
    "[PASS] Stage 7.3 Reopen Row 1 (EmpID 101) :: EmpID=101, Balance=2500",
    "[PASS] Stage 7.4 Reopen Row 2 (EmpID 102 Updated) :: EmpID=102, Balance=-150, Dept=Treasury",
    "[PASS] Stage 7.5 Reopen Row 3 (EmpID 104) :: EmpID=104, Balance=3200",
    "[PASS] Stage 8.1 DELETE FROM Employees Inside Trans :: RecordsAffected = 3 (expected 3)",
    "[PASS] Stage 8.2 Table Empty Before Rollback :: RecordCount = 0 (expected 0)",
    "[PASS] Stage 8.3 Rollback Restored All 3 Rows :: RecordCount = 3 (expected 3)",
    "[PASS] Stage 8.4 Rollback Preserved Updated Row 102 :: EmpID=102, Balance=-150",
    "[PASS] Stage 13.2 SQL HAVING Post-Aggregation Group Filter :: Groups=2 (expected 2: Engineering & Management), "
    "Found=Engineering,Management",
    "[PASS] Stage 14.1 SQL ALTER TABLE ADD COLUMN (Bonus CURRENCY) :: BonusFound=True, Type=5",
    "[PASS] Stage 14.2 SQL ALTER TABLE DROP COLUMN (Bonus) :: BonusDropped=True",
    "[PASS] Stage 14.3 SQL CREATE INDEX (idx_Dept ON Employees) :: IndexFound=True",
    "[PASS] Stage 14.4 Recordset.Seek using Native Index (idx_Dept) :: SeekHit=True, SeekMiss=True",
    "[PASS] Stage 14.5 SQL DROP INDEX (idx_Dept ON Employees) :: IndexDropped=True",
    "[PASS] Stage 15.1 Designer MoveResizeControlCommand Execution :: Left=350, Top=450, Width=2200, Height=600",
    "[PASS] Stage 15.2 Designer ChangeControlPropertyCommand Execution :: Caption=Updated Caption, "
    "ControlSource=NewField, UndoCount=3",
    "[PASS] Stage 15.3 Designer CommandHistory Multi-Level Undo Fidelity :: Restored=True, UndoCount=0, RedoCount=3",
    "[PASS] Stage 15.4 Designer CommandHistory Multi-Level Redo Fidelity :: Reapplied=True, UndoCount=3, RedoCount=0",
    "[PASS] Stage 16.1 VBA Loop Execution (For Next & Do While Loop) :: Total=205",
    "[PASS] Stage 16.2 VBA Recursive Frame Stack (Factorial 5 = 120) :: Result=120",
    "[PASS] Stage 16.3 VBA Error Handling (On Error GoTo & Err.Number) :: Result=10",
    "[PASS] Stage 16.4 Banded Report Engine Running Sum (OverGroup & OverAll on Employees) :: Lines=25, "
    "GrandTotal=5550, Err=",
    "[PASS] Stage 17.1 Arabic Normalized LIKE Search (Ahmad Variations) :: MatchedRows=4 (expected 4: HamzaAbove, "
    "HamzaBelow, Madda, Tashkeel)",
    "[PASS] Stage 17.2 Arabic Diacritics & Teh Marbuta Normalization :: AhmadMatched=4 (expected 4), "
    "TehMarbutaMatched=1 (expected 1)",
    "[PASS] Stage 17.3 Arabic Collation ORDER BY Sorting :: FirstWordAlef=True, LastWordMeem=True, Rows=6",
    "[PASS] Stage 17.4 RightToLeft Detection & Unicode Collation :: ArabicDetected=True, LatinClean=True, RtlLayout=True",
    "  [Stage 18] Backend created, binding linked table",
    "[PASS] Stage 18.1 Native Linked Table Discovery & Schema Binding :: Fields=3, Rows=3",
    "  [Stage 18] Linked table bound, running SELECT",
    "[PASS] Stage 18.2 Native SELECT & WHERE on Linked Table :: Rows=1, Supplier=Acme Corp",
    "[PASS] Stage 18.3 Native INSERT into Linked Table with Backend Persistence :: BackendFound=True",
    "  [Stage 18] Running cross-database JOIN",
    "[PASS] Stage 18.4 Cross-Database JOIN (Local Employees + Linked Suppliers) :: JoinedRows=1, Supplier=Apex Solutions",
    "[PASS] Stage 18.5 Multi-User Safe Page Locking & Concurrency Invalidation :: PageLocked=True, PageUnlocked=True",
    "[PASS] Stage 18.6 Native UPDATE & DELETE on Linked Table :: UpdatedRows=1, RemainingDeleted=0",
    "  [Stage 19] Starting Vector PDF Exporter and Runtime Mode tests",
    "[PASS] Stage 19.3 PDF-1.4 Structure & Vector Syntax :: Header=True, Xref=True, Trailer=True, EOF=True, Vector=True",
    "[PASS] Stage 19.4 StudioController ExportReportToPdf Integration :: ControllerPdfOk=True",
    "[PASS] Stage 19.5 Standalone Runtime Mode Flag & Protection :: IsRuntimeMode=True, Reopened=True",
    "[PASS] Stage 19.6 Startup Form Discovery in Runtime Mode :: HasStartup=True, Form=Main (expected Main)",
    "  [Stage 20] Starting Self-Healing Diagnostics and High-Volume Stress Gate",
    "[PASS] Stage 20.1 High-Volume Batch Insert (1,000 Records in Transaction) :: InsertedRows=1000 (expected 1000)",
    "[PASS] Stage 20.2 Index Creation & High-Volume Recordset.Seek Lookup :: SeekFound=True, TargetCustomerID=1025",
    "[PASS] Stage 20.4 Intentional TDEF RowCount Physical Disk Corruption :: CorruptedCount=0 (actual physical rows=1000)",
    "[PASS] Stage 20.5 Read-Only VerifyOnly & VerifyAndRepair Disabled Guard :: VerifyErrors=1, GuardErr=-2147218114",
    "[PASS] Stage 20.6 StudioController VerifyAndRepairDatabase Guard :: ControllerRepairs=0, GuardErr=-2147218114",
    "  [Stage 21] Starting Compiled Application Package & Design Lock Tests",
    "[PASS] Stage 21.1 Native Compiled Application Package Export (.accde) :: ExportSuccess=True, FileExists=True, Err=",
    "[PASS] Stage 21.2 Compiled Package Recognition & IsCompiledLocked Verification :: Opened=True, "
    "IsCompiledLocked=True",
    "[PASS] Stage 21.3 Data Queries & Runtime Operations in Compiled Package :: SelectOk=True, Rows=3, InsertOk=True",
    "[PASS] Stage 21.4 Native Forms & VBA Logic Execution in Compiled Package :: FormBindOk=True, VbaBonusResult=150",
    "[PASS] Stage 21.5 Strict Denial of Table, Form, and VBA Design Views :: TblDenied=True, FormDenied=True, "
    "VbaDenied=True",
    "[PASS] Stage 21.6 Rejection of Schema Modifications (DDL CREATE/ALTER/DROP) :: CreateBlocked=True, "
    "DropBlocked=True, Err=Design access denied: DDL statements are disabled in compiled applications.",
    "[PASS] Referee Audit 1: Red-Line NATIVE Lockdown :: Mode=NATIVE, Engine=NativeEngine, ForeignModeRefused=True",
    "[PASS] Referee Audit 2: Disk Reopen of Mixed Arabic/Latin & 14KB Multi-Page LVAL Memo :: TitleMatch=True, "
    "MemoLen=14030",
    "[PASS] Referee Audit 4: ALTER TABLE & CREATE INDEX Persisted on Physical Disk Across Reopen :: TaxColOnDisk=True, "
    "IndexOnDisk=True",
    "[PASS] Referee Audit 5: DROP TABLE Permanently Removed from MSysObjects on Reopen :: GoneAfterReopen=True",
    "[PASS] Referee Audit 6: Arabic Collation Normalization (Alef & Teh Marbuta equivalence) :: Matched=True",
};

// A passing run's log from its header to its closing lines; the scratch
// folder that its header names is returned.
std::string CheckPassingLog(const std::string& log, const char* removedOrKept) {
  // Works on the fixed places of the log: five header lines from the front, five closing lines
  // from the back, and the stage lines anywhere between. removedOrKept is the text expected after
  // " Scratch files " in the closing block.
  const auto lines = LogLines(log);
  EXPECT_GE(lines.size(), 75u) << Joined(lines);
  // The expectation above does not stop the function, so this return keeps the fixed indexes
  // below, from both ends, inside the vector when a run broke off early.
  if (lines.size() < 75) return {};
  // Log and scratch folder share one path apart from the four characters of ".log", so the
  // folder's name is derived from the log's. For "/t/X.log" it is "/t/X".
  const std::string folder = log.substr(0, log.size() - 4);
  EXPECT_NE(app::test::ReadWholeFile(log).substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
  EXPECT_EQ(lines[0], kRule);
  EXPECT_EQ(lines[1], " Quorindale Live Engine Self-Test (Strict Assertion Suite)");
  EXPECT_EQ(lines[2], " Target File: " + folder + kTargetName);
  EXPECT_EQ(lines[3], " Log File: " + log);
  EXPECT_EQ(lines[4], kRule);
  for (const char* line : kPassLines) EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << Joined(lines);
  int passLines = 0, failLines = 0;
  for (const std::string& l : lines) {
    // Each comparison adds 0 or 1. The summary lines begin with a space, as in " PASSED:" and "
    // [FAIL] SELF-TEST FAILED:", so they are not counted as stages.
    passLines += l.starts_with("[PASS] ");
    failLines += l.starts_with("[FAIL]");
    EXPECT_EQ(l.find("DEBUG"), std::string::npos) << l;  // only when asked
  }
  // The total also covers the passing lines that kPassLines leaves out because their values depend
  // on the file's layout. Adding or removing a stage means changing this number, the two closing
  // lines below and the counts in the other tests.
  EXPECT_EQ(passLines, 68);
  EXPECT_EQ(failLines, 0) << Joined(lines);
  const size_t n = lines.size();
  // The closing block is read from the end: rule, assertion totals, scratch folder note, verdict,
  // rule.
  EXPECT_EQ(lines[n - 5], kRule);
  EXPECT_EQ(lines[n - 4], " Assertions Passed: 68 | Failed: 0");
  EXPECT_EQ(lines[n - 3], " Scratch files " + std::string(removedOrKept));
  EXPECT_EQ(lines[n - 2], " PASSED: 68 stages run, 68 passed, 0 failed, " + kSkipped);
  EXPECT_EQ(lines[n - 1], kRule);
  return folder;
}

// Two users run the self-test at the same time with one temporary folder:
// each run keeps to its own scratch folder, passes, removes the folder and
// leaves its log.
TEST(SelfTestRole, TwoRunsAtOnceEachPassAndLeaveOnlyTheirLogs) {
  // The captured output goes to a folder of its own, so that a listing of temp shows nothing but
  // what the two runs left there.
  sys::testing::TempDir temp, outputs;
  const auto env = app::test::Environment({"TEMP=", "TMPDIR="}, {"TEMP=" + temp.path()});
  const std::string bin = app::test::StudioBinary();
  // The two runs are started under different role names, "selftest" here and "VerifyLive" below;
  // both must run the same suite, since both logs go through the same check.
  const pid_t first = app::test::Spawn({bin, "selftest"}, env, outputs / "1.out", outputs / "1.err");
  const pid_t second = app::test::Spawn({bin, "VerifyLive"}, env, outputs / "2.out", outputs / "2.err");
  // Both ends are collected before anything is asserted, so a failure of the first run does not
  // return from the test while the second is still unwaited for.
  const auto firstEnd = app::test::WaitForEnd(first, 180000), secondEnd = app::test::WaitForEnd(second, 180000);
  const std::string err1 = app::test::ReadWholeFile(outputs / "1.err");
  // This must come before the exit codes are read, because the results are dereferenced there.
  ASSERT_TRUE(firstEnd && firstEnd->exited && secondEnd && secondEnd->exited) << err1;
  EXPECT_EQ(firstEnd->code, 0) << err1;
  EXPECT_EQ(secondEnd->code, 0) << app::test::ReadWholeFile(outputs / "2.err");

  const std::vector<std::string> left = Entries(temp.path());
  // Exactly two entries means one log for each run; a scratch folder left behind, or two runs
  // writing to one log, would change the count.
  ASSERT_EQ(left.size(), 2u) << Joined(left);
  for (const std::string& name : left) {
    ASSERT_TRUE(name.starts_with("Quorindale_LiveTest_") && name.ends_with(".log")) << name;
    const std::string log = temp / name;
    const std::string folder = log.substr(0, log.size() - 4);
    // The closing line of a passing run names the folder it removed, so the expected text is built
    // from the log's own path; a run that named the other run's folder would fail here.
    CheckPassingLog(log, ("removed (" + folder + ")").c_str());
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
  // The log is echoed to standard error.
  EXPECT_NE(err1.find("[PASS] Stage 1.1 CreateDatabase Pages"), std::string::npos);
}

// ---- In process ------------------------------------------------------------

class SelfTestInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
  }
  void TearDown() override {
    // The stages switch the shared session's runtime mode on, and a run that is broken on purpose
    // may not reach the point that switches it off. Clearing it here keeps one test from deciding
    // how the next one behaves.
    SelfTestSession().runtimeMode = false;
  }
  // Has to be declared before tempVariable, whose initialiser uses its path. Members are destroyed
  // in reverse order, so both environment objects go before the folder does.
  sys::testing::TempDir temp;
  sys::testing::ScopedEnv tempVariable{"TEMP", temp.path().c_str()};
  // The self-test's scratch files are of the older format, whose blank
  // template is the installed one.
  sys::testing::ScopedEnv templates{"QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str()};
};

// The rows the stages write, as SQLite statements.
std::string StressRowsSql() {
  // The script begins with the table itself, because SqliteScalar gives every call an empty
  // database. Callers append the query whose value they want.
  std::string sql = "CREATE TABLE S (CustomerID INTEGER, Amount REAL, Category TEXT);";
  const char* categories[] = {"Hardware", "Software", "Services"};
  for (int n = 1; n <= 1000; ++n) {
    // For n = 125 this writes customer 1025, amount 35 and "Services" (125 % 3 = 2). Over all 1000
    // rows the customers run from 1000 to 1049 with 20 rows each, the groups hold 333, 334 and 333
    // rows, and the amounts add up to 59500.
    sql += "INSERT INTO S VALUES (" + std::to_string(1000 + n % 50) + ", " + std::to_string(10 + n % 100) + ", '" +
           categories[n % 3] + "');";
  }
  return sql;
}

// The single value the last statement of sql gives, as text.
std::string SqliteScalar(const std::string& sql) {
  // The database lives in memory and only for this call, so sql must create and fill whatever it
  // queries.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string result;
  // SQLite calls this once for each result row. CREATE and INSERT give no rows, so the value left
  // is the first column of the last row of the final SELECT; a null is kept as empty text.
  auto keep = [](void* out, int, char** values, char**) {
    *static_cast<std::string*>(out) = values[0] ? values[0] : "";
    // Any value but zero would make sqlite3_exec stop and report an abort.
    return 0;
  };
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), keep, &result, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closed only after the expectation above, whose message still asks the connection for its error
  // text.
  sqlite3_close(db);
  // SQLite writes whole sums of REAL as "59500.0"; the log writes them plain.
  if (result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

// Four bytes of a file at offset, in xxd's plain hex form.
std::string Xxd(const std::string& file, long offset) {
  // Without the tool the result is empty, which can't be mistaken for a value read: four bytes
  // always print as eight hex digits.
  if (!reports::testing::RequireTool("xxd", "xxd")) return {};
  // -s skips to the offset, -l limits the output to four bytes and -p leaves out addresses and the
  // text column, so a zeroed field reads "00000000".
  auto run = reports::testing::RunTool("xxd -s " + std::to_string(offset) + " -l 4 -p " + reports::testing::Quoted(file));
  EXPECT_EQ(run.status, 0);
  std::string text = run.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The table-definition page of StressOrders, from the engine's own catalog.
long StressTdefPage(const std::string& path) {
  // Opens the file with an engine of its own and closes it again before returning, so callers can
  // then read or write the raw bytes at the page found.
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(rt::Utf8ToUtf16(path));
  auto table = db->GetTableDefs()->Find(u"StressOrders");
  // Zero stands for a table that is not in the catalog.
  const long page = table ? table->Descriptor.TdefPage : 0;
  db->Close();
  return page;
}

// The first value of the first row sql gives on a file, as the engine reads it.
std::string EngineScalar(const std::string& path, const std::u16string& sql) {
  // The query must name its result column V, as in "SELECT COUNT(*) AS V", because the value is
  // fetched by that name.
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(rt::Utf8ToUtf16(path));
  const rt::Variant rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(sql)});
  // A query without rows gives "(none)", which keeps a missing row apart from a row whose value is
  // empty.
  const std::string value = AtEnd(rs) ? std::string("(none)") : rt::Utf16ToUtf8(TextOf(FieldOf(rs, u"V")));
  CallOn(rs, u"Close");
  db->Close();
  return value;
}

// Runs sql on a file through a database object of its own.
void ExecuteOn(const std::u16string& path, const std::u16string& sql) {
  // The change goes through a separate engine and database, not through the objects the run holds
  // open. That is how the tests alter the file behind a running stage: a recordset of the run can
  // still count 4 rows while the file holds 3.
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  CallOn(rt::Variant(db), u"Execute", {rt::Variant(sql)});
  db->Close();
}

// Writes the 32-bit little-endian value at offset of an existing file.
void PokeInt32(const std::string& path, long offset, uint32_t value) {
  // "r+b" opens the file for update without emptying it and fails if it does not exist; a "w" mode
  // would wipe the database.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  // The bytes are split off by shifts, so the order written does not depend on the machine. The
  // value 1000 (0x3E8) becomes E8 03 00 00.
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes, 1, 4, f), 4u);
  std::fclose(f);
}

// Replaces every "true" that follows "rightToLeft" closely in the form's
// design as the database's application store keeps it.
void ClearRightToLeft(objects::Database& db, std::u16string_view form) {
  // Loads the stored text, edits it and writes it back under the same form name. The assertions
  // end only this helper, not the run that called it through the probe.
  bool found = false;
  std::u16string text = vba::LoadStoredObject(db, u"Form", form, found);
  ASSERT_TRUE(found) << rt::Utf16ToUtf8(form);
  int cleared = 0;
  // The search resumes one character after the last match, so every occurrence of the name is
  // visited and the loop always moves forward.
  for (size_t at = text.find(u"rightToLeft"); at != std::u16string::npos; at = text.find(u"rightToLeft", at + 1)) {
    const size_t value = text.find(u"true", at);
    // The distance is counted from the start of the name, which is 11 characters long, so at most
    // four characters may stand between the name and "true". In "rightToLeft\": true" the distance
    // is 14 and it matches; the "true" of some later property is left alone.
    if (value != std::u16string::npos && value - at < 16) {
      // The text grows by one character, but only behind the current match, so the next search
      // position stays valid.
      text.replace(value, 4, u"false");
      ++cleared;
    }
  }
  // If nothing was changed, the form would still be right to left and the stage would rightly
  // pass; this shows that the breakage itself did not take hold.
  ASSERT_GT(cleared, 0) << rt::Utf16ToUtf8(text);
  vba::UpsertStoredObject(db, u"Form", form, text);
}

// Asked to keep its scratch files and to write its debug lines, a passing
// run leaves files on which outside tools find what its lines claim.
TEST_F(SelfTestInProcess, TheKeptScratchFilesHoldWhatTheStagesClaim) {
  // Both options change the log: debug lines appear, which CheckPassingLog forbids, and the
  // scratch note reads "kept as asked". This test therefore checks the closing lines itself.
  SelfTestOptions options;
  options.debugLines = options.keepScratch = true;
  EXPECT_EQ(RunLiveSelfTest(SelfTestSession(), u"", options), 0);
  const std::string log = OnlyLog(temp.path());
  ASSERT_FALSE(log.empty()) << Joined(Entries(temp.path()));
  const std::string folder = log.substr(0, log.size() - 4);
  const auto lines = LogLines(log);
  const size_t n = lines.size();
  // Guards the indexes counted back from the end just below.
  ASSERT_GE(n, 4u);
  EXPECT_EQ(lines[n - 3], " Scratch files kept in " + folder + " (kept as asked)");
  EXPECT_EQ(lines[n - 2], " PASSED: 68 stages run, 68 passed, 0 failed, " + kSkipped);
  const std::string target = folder + kTargetName;
  EXPECT_TRUE(HasLine(lines, "DEBUG testDbPath: " + target));
  EXPECT_TRUE(HasLineStarting(lines, "  DEBUG TableDef(0): "));

  // The rows of stage 6.2 in EmpID order, right after its assertion.
  size_t at = 0;
  while (at < n && !lines[at].starts_with("[PASS] Stage 6.2")) ++at;
  ASSERT_LT(at + 3, n);
  // EmpID 103 is missing because stage 6.1 has deleted it by then. The bar after the number makes
  // the match exact, so that 101 does not match 1010.
  const char* ids[] = {"EmpID=101 |", "EmpID=102 |", "EmpID=104 |"};
  for (int i = 0; i < 3; ++i) EXPECT_NE(lines[at + 1 + i].find(ids[i]), std::string::npos) << lines[at + 1 + i];

  // The grouped totals of stage 20.3 as SQLite computes them on the same rows.
  const std::string stressRows = StressRowsSql();
  // The two queries give 1000 and 59500, so the line expected ends in "AggregatedRows=1000,
  // TotalAmount=59500". Taking them from SQLite checks the engine's grouping against an
  // independent one.
  EXPECT_TRUE(HasLine(lines, "[PASS] Stage 20.3 High-Volume Aggregate Query (GROUP BY / SUM / COUNT) :: AggregatedRows=" +
                                 SqliteScalar(stressRows + "SELECT SUM(c) FROM (SELECT COUNT(*) AS c FROM S GROUP BY Category);") +
                                 ", TotalAmount=" + SqliteScalar(stressRows + "SELECT SUM(Amount) FROM S;")))
      << Joined(lines);
  // The four bytes stage 20.4 zeroed are the stress table's row count, as
  // xxd reads them from the file.
  const std::string stress = folder + "/Quorindale_LiveTest_Stress.mdb";
  // Pages are 4096 bytes and the row count lies 16 bytes into the table-definition page. For page
  // 50, as an example, that is offset 50 * 4096 + 16 = 204816.
  EXPECT_EQ(Xxd(stress, StressTdefPage(stress) * 4096 + 16), "00000000");

  // The package is a copy of the target (its header bytes are the
  // target's), stamped locked; stage 21.3's row went into the package and
  // the target is unchanged; the refused drop left Employees.
  const std::string package = folder + "/Quorindale_LiveTest_Compiled.accde";
  if (reports::testing::RequireTool("xxd", "xxd")) {
    auto header = [](const std::string& file) {
      return reports::testing::RunTool("xxd -l 64 -p " + reports::testing::Quoted(file)).out;
    };
    // Compares the first 64 bytes of both files, as hex text.
    EXPECT_EQ(header(package), header(target));
  }
  EXPECT_EQ(EngineScalar(package, u"SELECT PropVal AS V FROM MSysAppInfo WHERE PropName = 'IsCompiledLocked'"), "True");
  EXPECT_EQ(EngineScalar(package, u"SELECT FullName AS V FROM Employees WHERE EmpID = 999"), "CompiledUser");
  // Three employees are left after the earlier stages, 101, 102 and 104, and stage 21.3 adds 999
  // to the package.
  EXPECT_EQ(EngineScalar(package, u"SELECT COUNT(*) AS V FROM Employees"), "4");
  // COUNT gives one row even when nothing matches, so the expected text is "0" and not "(none)".
  // It shows that the refused CREATE left no entry in the catalog.
  EXPECT_EQ(EngineScalar(package, u"SELECT COUNT(*) AS V FROM MSysObjects WHERE Name = 'IllegalTable'"), "0");
  EXPECT_EQ(EngineScalar(target, u"SELECT COUNT(*) AS V FROM Employees WHERE EmpID = 999"), "0");

  // The report the shell's command wrote last is a sound PDF whose text holds
  // the table's rows.
  const std::string text = reports::testing::CheckedPdfText(folder + "/Quorindale_LiveTest_Report.pdf");
  for (const char* value : {"Employees", "Treasury", "Management", "3200"})
    EXPECT_NE(text.find(value), std::string::npos) << text;
  // The audits' scratch files are gone.
  for (const std::string& name : Entries(folder)) EXPECT_FALSE(name.starts_with("QD_Referee")) << name;
}

// What a stage checks, broken on purpose at a point of the run, or an error
// raised there; the stage (or its phase) must fail with what it found, and
// the run go on to its later stages.
struct Breakage {
  const char* what;
  std::u16string point;
  // Called in the middle of the run with the live run object, so it can change the run's open
  // objects, options or files, or raise an error as if the code at that point had done so.
  std::function<void(SelfTestRun&)> act;
  std::string failLine;     // the start of the line that must fail
  std::string laterPasses;  // the start of a later line that must still pass
};

// Does one full self-test for one breakage and leaves the temporary folder as it found it, so
// cases can follow each other in the same folder.
void RunBroken(const std::string& tempFolder, const Breakage& b) {
  SCOPED_TRACE(b.what);
  SelfTestOptions options;
  options.probe = [&](SelfTestRun& run, std::u16string_view point) {
    // The run reports each point by name, and only an exact match acts. If a point were renamed in
    // the run, nothing would be broken, the run would return 0 and the expectation on the exit
    // code would fail.
    if (point == b.point) b.act(run);
  };
  EXPECT_EQ(RunLiveSelfTest(SelfTestSession(), u"", options), 1);
  const std::string log = OnlyLog(tempFolder);
  ASSERT_FALSE(log.empty());
  const auto lines = LogLines(log);
  // failLine is a prefix: a case can end it where the rest of the line is of no interest, and can
  // spell out the values found where they prove what was broken.
  EXPECT_TRUE(HasLineStarting(lines, b.failLine)) << Joined(lines);
  EXPECT_TRUE(HasLineStarting(lines, b.laterPasses)) << Joined(lines);
  // A failed run keeps its scratch folder and says where it is.
  const std::string folder = log.substr(0, log.size() - 4);
  EXPECT_TRUE(HasLine(lines, " Scratch files kept in " + folder + " (a stage failed; delete the folder when done)"))
      << Joined(lines);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_GE(lines.size(), 2u);
  // The verdict is the last line but one, followed by the rule. Its leading space tells it from
  // the "[FAIL]" lines of single stages.
  EXPECT_TRUE(lines[lines.size() - 2].starts_with(" [FAIL] SELF-TEST FAILED: ")) << lines[lines.size() - 2];
  std::filesystem::remove_all(folder);
  // Needed for the next case: OnlyLog would otherwise have two logs to choose from and could
  // return this one again.
  std::filesystem::remove(log);
}

// Suites of their own, so that CTest runs them side by side.
class SelfTestBrokenSubject : public SelfTestInProcess {};
class SelfTestErrorInside : public SelfTestInProcess {};

TEST_F(SelfTestBrokenSubject, EachStrengthenedStageFailsWhenWhatItChecksIsBroken) {
  // Each later pass ends in a space, as in "[PASS] Stage 15.1 ", so that the number is matched
  // whole. It belongs to a stage after the broken one and shows that the run went on.
  const Breakage cases[] = {
      {"the file loses the row the recordset added", u"row 104 added",
       [](SelfTestRun& run) { ExecuteOn(run.targetPath, u"DELETE FROM Employees WHERE EmpID = 104"); },
       "[FAIL] Stage 4.1 Recordset.AddNew + Update :: RecordCount = 4 (expected 4), InFile = 3", "[PASS] Stage 15.1 "},
      {"the table is gone from the file when it is reopened", u"phase 2 start",
       [](SelfTestRun& run) { ExecuteOn(run.targetPath, u"DROP TABLE Employees"); },
       "[FAIL] Stage 7.1 Reopen Catalog Discovery :: Employees found in MSysObjects on disk (TdefPage=0)",
       "[PASS] Stage 15.1 "},
      {"the file holds another department for the edited row", u"row 102 edited",
       [](SelfTestRun& run) { ExecuteOn(run.targetPath, u"UPDATE Employees SET Dept = 'Finance' WHERE EmpID = 102"); },
       "[FAIL] Stage 5.2 In-Memory Edit Buffer Applied :: Balance=-150, Dept=Finance, InFile=-150/Finance",
       "[PASS] Stage 6.1 "},
      {"the saved form is no longer right to left", u"rtl form saved",
       [](SelfTestRun& run) { ClearRightToLeft(*run.arabicDb, u"ArabicCollationForm"); },
       "[FAIL] Stage 17.4 RightToLeft Detection & Unicode Collation :: ArabicDetected=True, LatinClean=True, "
       "RtlLayout=False",
       "[PASS] Stage 18.1 "},
      {"runtime mode cleared while the database was reopened", u"runtime mode reopened",
       [](SelfTestRun& run) { classic::SetRuntimeMode(*run.shell, false); },
       "[FAIL] Stage 19.5 Standalone Runtime Mode Flag & Protection :: IsRuntimeMode=False, Reopened=True",
       "[PASS] Stage 19.6 "},
      {"the preferred start-up form is gone", u"startup forms saved",
       [](SelfTestRun& run) {
         // Goes through the run's own database. Another start-up form, Customers, is still found,
         // so HasStartup stays True and only the comparison with the expected "Main" can fail the
         // stage.
         CallOn(rt::Variant(run.session->Database()), u"Execute",
                {rt::Variant(u"DELETE FROM [_Quorindale_Objects] WHERE [ObjName] = 'Main'")});
       },
       "[FAIL] Stage 19.6 Startup Form Discovery in Runtime Mode :: HasStartup=True, Form=Customers (expected Main)",
       "[PASS] Stage 20.1 "},
      {"the stored row count put back on disk", u"row count zeroed",
       [](SelfTestRun& run) {
         const std::string stress = rt::Utf16ToUtf8(run.ScratchFile(u"Quorindale_LiveTest_Stress.mdb"));
         // Writes the true row count over the zero the stage has just put there, at the same
         // offset the kept-files test reads. The stage then reads back 1000 where it needs 0.
         PokeInt32(stress, StressTdefPage(stress) * 4096 + 16, 1000);
       },
       "[FAIL] Stage 20.4 Intentional TDEF RowCount Physical Disk Corruption :: CorruptedCount=1000 (actual physical "
       "rows=1000)",
       "[PASS] Stage 21.1 "},
      {"a foreign engine mode", u"before audits",
       [](SelfTestRun& run) { run.options.engineMode = u"EXTERNAL"; },
       "[FAIL] Referee Audit 1: Red-Line NATIVE Lockdown :: Mode=EXTERNAL", "[PASS] Referee Audit 2: "},
  };
  for (const Breakage& b : cases) RunBroken(temp.path(), b);
}

TEST_F(SelfTestErrorInside, AnErrorFailsOnlyItsStageOrItsPhaseAndTheRunGoesOn) {
  // The cases differ in how far the damage reaches. The first two act at the same point: a deleted
  // file fails the later stage that reads it, while an error raised there fails the stage being
  // run. An error in a phase's set-up fails the phase and lists its stages as not run; one after
  // the last stage fails the phase alone.
  const Breakage cases[] = {
      {"the report file is gone before it is read", u"pdf exported",
       [](SelfTestRun& run) { DeleteScratchFile(run.ScratchFile(u"Quorindale_LiveTest_Report.pdf")); },
       "[FAIL] Stage 19.3 PDF-1.4 Structure & Vector Syntax :: Header=False, Xref=False, Trailer=False, EOF=False, "
       "Vector=False (the report file is missing or empty)",
       "[PASS] Stage 19.4 "},
      {"an error inside a stage", u"pdf exported",
       [](SelfTestRun&) { rt::Raise(75, u"probe", u"Path/File access error"); },
       "[FAIL] Stage 19.1 Native Vector PDF Exporter Execution :: Error 75: Path/File access error",
       "[PASS] Stage 19.2 "},
      {"an error in a phase's set-up", u"phase 7 set-up",
       [](SelfTestRun&) { rt::Raise(rt::OnBase(3044), u"probe", u"'/gone' is not a valid path."); },
       "[FAIL] Phase 7 (linked tables) :: Error 3044: '/gone' is not a valid path. Not run: 18.1, 18.2, 18.3, 18.4, "
       "18.5, 18.6.",
       "[PASS] Stage 19.1 "},
      {"an error after a phase's stages", u"phase 2 done",
       [](SelfTestRun&) { rt::Raise(3078, u"probe", u"The table was not found."); },
       "[FAIL] Phase 2 (reopened database, SQL and schema) :: Error 3078: The table was not found.",
       "[PASS] Stage 15.1 "},
  };
  for (const Breakage& b : cases) RunBroken(temp.path(), b);
}

TEST_F(SelfTestInProcess, TheClosingLineCountsFailuresAndNamesTheStagesThatDidNotRun) {
  SelfTestOptions options;
  // Two faults in one run: three extra failed assertions at the end of phase 2, and an error that
  // stops phase 7 before its first stage.
  options.probe = [](SelfTestRun& run, std::u16string_view point) {
    if (point == u"phase 2 done") {
      // The three share one name and are still counted as three failures, so the totals count
      // assertions and not distinct names.
      for (int i = 0; i < 3; ++i) run.Assert(false, u"Stage 99.9 Forced", u"forced");
    }
    if (point == u"phase 7 set-up") rt::Raise(3044, u"probe", u"No back end.");
  };
  // A target given: the log lies beside it, a leftover log is deleted first.
  const std::u16string target = rt::Utf8ToUtf16(temp / "given.mdb");
  {
    // Puts an old log where the run will write its own. Its line ends in CR LF, so LogLines would
    // return it as the first line if it survived, and the check of lines[0] would fail.
    std::FILE* f = std::fopen((temp / "given.mdb.log").c_str(), "w");
    std::fputs("old run\r\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(RunLiveSelfTest(SelfTestSession(), target, options), 1);
  // With a target given, ".log" is added to the full file name, "given.mdb.log"; it does not
  // replace the extension.
  const auto lines = LogLines(temp / "given.mdb.log");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], kRule);
  EXPECT_EQ(lines[2], " Target File: " + (temp / "given.mdb"));
  EXPECT_TRUE(HasLine(lines, "[FAIL] Stage 99.9 Forced :: forced"));
  const size_t n = lines.size();
  // Of the 68 stages of a full run, the six of phase 7 do not run, which leaves 62 passed. The
  // failures are the three forced ones and one for phase 7 itself.
  EXPECT_EQ(lines[n - 4], " Assertions Passed: 62 | Failed: 4");
  // 62 passed and 4 failed make 66 run. The skipped ones are the usual 26 plus the six of phase 7,
  // 32 in all, each group with its reason in brackets.
  EXPECT_EQ(lines[n - 2], " [FAIL] SELF-TEST FAILED: 66 stages run, 62 passed, 4 failed, " +
                              std::string("32 skipped: 9.1, 9.2, 9.3, 14.6, 10.1, 10.2, 10.3, 11.1, 11.2, 11.3, 12.1, "
                                          "12.2, 10.4, 13.3 (no fixture database A is set); 9.4, 9.5, 9.6, 10.5, "
                                          "10.6, 11.4, 11.5, 12.3, 12.4, 13.1, 10.7, 13.4 (no fixture database B is "
                                          "set); 18.1, 18.2, 18.3, 18.4, 18.5, 18.6 (Phase 7 (linked tables) ended "
                                          "early)"));
}

TEST_F(SelfTestInProcess, APageLockHeldByAnotherProcessFailsStageEighteenFiveAtOnce) {
  // Zero means that no holder is running; the probe sets it before the lock stage and clears it
  // after.
  pid_t holder = 0;
  // The holder creates this file only once it has the lock, so its existence is the signal that
  // the stage may go on.
  const std::string ready = temp / "locked";
  SelfTestOptions options;
  options.probe = [&](SelfTestRun& run, std::u16string_view point) {
    if (point == u"after page lock" && holder > 0) {
      ::kill(holder, SIGKILL);  // the later stages write to the back end again
      // The kernel drops a process's POSIX locks when it ends. Waiting for the end, and not just
      // sending the signal, makes sure the bytes are free before the next stage writes to them.
      app::test::WaitForEnd(holder, 20000);
      holder = 0;
    }
    if (point != u"before page lock") return;
    // A POSIX lock of another process conflicts with the engine's
    // open-file-description lock on the same bytes.
    const std::string script =
        "import fcntl, sys, time\n"
        "f = open(sys.argv[1], 'r+b')\n"
        "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 4096, 0)\n"
        "open(sys.argv[2], 'w').close()\n"
        "time.sleep(60)\n";
    // With -c, the arguments after the script start at sys.argv[1]: first the back-end file, then
    // the ready file. The lock covers the first 4096 bytes. LOCK_NB makes a refused lock an error
    // that ends the script, so the ready file never appears in that case.
    holder = app::test::Spawn(
        {"python3", "-c", script, rt::Utf16ToUtf8(run.ScratchFile(u"Quorindale_LiveTest_BackEnd.mdb")), ready},
        app::test::Environment({}, {}));
    // Polls every 10 ms, at most 2000 times, so about 20 seconds. The holder sleeps for 60
    // seconds, so it normally still has the lock when the stage tries it.
    for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) ::usleep(10000);
    // Inside the lambda this returns from the probe only: the run goes on and the test is marked
    // failed.
    ASSERT_TRUE(std::filesystem::exists(ready));
  };
  EXPECT_EQ(RunLiveSelfTest(SelfTestSession(), u"", options), 1);
  const auto lines = LogLines(OnlyLog(temp.path()));
  EXPECT_TRUE(HasLine(lines,
                      "[FAIL] Stage 18.5 Multi-User Safe Page Locking & Concurrency Invalidation :: PageLocked=False, "
                      "PageUnlocked=False"));
  ASSERT_GE(lines.size(), 2u);
  // All 68 stages run and only one fails, so a refused lock counts as an ordinary failure and
  // stage 18.6, which writes to the linked table, passes once the holder is gone.
  EXPECT_TRUE(lines[lines.size() - 2].starts_with(" [FAIL] SELF-TEST FAILED: 68 stages run, 67 passed, 1 failed, "));
}

TEST_F(SelfTestInProcess, AMissingTemporaryFolderWritesNoLogAndFails) {
  // Only the name is formed; the folder is never created.
  const std::string missing = temp / "gone";
  // Overrides the TEMP set by the fixture for the length of this test.
  sys::testing::ScopedEnv env("TEMP", missing.c_str());
  // Receives the totals directly, since this run leaves no log to read them from. It is declared
  // before the run and outlives it, as options only holds its address.
  SelfTestCounters counted;
  SelfTestOptions options;
  options.counts = &counted;
  EXPECT_EQ(RunLiveSelfTest(SelfTestSession(), u"", options), 1);
  // The run must report the missing folder and not make it.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(counted.failed, 1);
}

}  // namespace
}  // namespace selftest
