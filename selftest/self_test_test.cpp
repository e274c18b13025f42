// The self-test role run whole: through the built executable for the log a
// user gets, and in process for the failure paths.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/process_test_support.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/reports_test_util.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "vba/exec/procedure_runner.h"
#include "sys/test_util.h"

namespace selftest {
namespace {

std::vector<std::string> LogLines(const std::string& path) {
  const std::string text = app::test::ReadWholeFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

const std::string kRule(58, '=');

// The rows the stages write, as SQLite statements.
std::string StressRowsSql() {
  std::string sql = "CREATE TABLE S (CustomerID INTEGER, Amount REAL, Category TEXT);";
  const char* categories[] = {"Hardware", "Software", "Services"};
  for (int n = 1; n <= 1000; ++n) {
    sql += "INSERT INTO S VALUES (" + std::to_string(1000 + n % 50) + ", " + std::to_string(10 + n % 100) + ", '" +
           categories[n % 3] + "');";
  }
  return sql;
}
const std::string kStressRows = StressRowsSql();
const std::string kEmployeeRows =
    "CREATE TABLE E (EmpID INTEGER, Balance INTEGER, Dept TEXT);"
    "INSERT INTO E VALUES (101, 2500, 'Engineering'), (102, -150, 'Treasury'), (104, 3200, 'Management');";

// The single value the last statement of sql gives, as text.
std::string SqliteScalar(const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string result;
  auto keep = [](void* out, int, char** values, char**) {
    *static_cast<std::string*>(out) = values[0] ? values[0] : "";
    return 0;
  };
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), keep, &result, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  // SQLite writes whole sums of REAL as "59500.0"; the log writes them plain.
  if (result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

// Four bytes of a file at offset, in xxd's plain hex form.
std::string Xxd(const std::string& file, long offset) {
  if (!reports::testing::RequireTool("xxd", "xxd")) return {};
  auto run = reports::testing::RunTool("xxd -s " + std::to_string(offset) + " -l 4 -p " + reports::testing::Quoted(file));
  EXPECT_EQ(run.status, 0);
  std::string text = run.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The table-definition page of StressOrders, from the engine's own catalog.
long StressTdefPage(const std::string& path) {
  sql::InstallSqlLayer();
  sys::testing::ScopedEnv templates{"QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str()};
  auto engine = std::make_shared<objects::DBEngine>();
  auto db = engine->OpenDatabase(rt::Utf8ToUtf16(path));
  auto table = db->GetTableDefs()->Find(u"StressOrders");
  const long page = table ? table->Descriptor.TdefPage : 0;
  db->Close();
  return page;
}

// The first value of the first row sql gives on a file, as the engine reads it.
std::string EngineScalar(const std::string& path, const std::u16string& sql) {
  sql::InstallSqlLayer();
  sys::testing::ScopedEnv templates{"QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str()};
  auto engine = std::make_shared<objects::DBEngine>();
  auto db = engine->OpenDatabase(rt::Utf8ToUtf16(path));
  const rt::Variant rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(sql)});
  const std::string value = AtEnd(rs) ? std::string("(none)") : rt::Utf16ToUtf8(TextOf(FieldOf(rs, u"V")));
  CallOn(rs, u"Close");
  db->Close();
  return value;
}

TEST(SelfTestRole, TheExecutableWritesEveryStageAsPassedAndEndsWithTheVerdict) {
  sys::testing::TempDir temp;
  auto run = app::test::RunStudio({"selftest"}, app::test::Environment({"TEMP=", "TMPDIR="}, {"TEMP=" + temp.path()}),
                                  temp.path(), 120000);
  ASSERT_TRUE(run.ending && run.ending->exited) << run.err;
  EXPECT_EQ(run.ending->code, 0) << run.err;

  const std::string target = temp / "Quorindale_LiveTest.mdb";
  const std::string log = app::test::ReadWholeFile(target + ".log");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
  const auto lines = LogLines(target + ".log");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], kRule);
  EXPECT_EQ(lines[1], " Quorindale Live Engine Self-Test (Strict Assertion Suite)");
  EXPECT_EQ(lines[2], " Target File: " + target);
  EXPECT_EQ(lines[3], kRule);

  const char* expected[] = {
      "[PASS] Stage 1.2 MSysObjects Schema :: MSysObjects.Fields.Count = 17 (expected 17)",
      "[PASS] Stage 3.1 INSERT INTO RecordCount :: RecordCount = 3 (expected 3)",
      "[PASS] Stage 4.1 Recordset.AddNew + Update :: RecordCount = 4 (expected 4)",
      "[PASS] Stage 5.1 Locate EmpID 102 for Edit :: Found = True",
      "[PASS] Stage 5.2 In-Memory Edit Buffer Applied :: Balance=-150, Dept=Treasury",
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
      "[PASS] Stage 13.2 SQL HAVING Post-Aggregation Group Filter :: Groups=2 (expected 2: Engineering & Management)",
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
      "[PASS] Stage 17.3 Arabic Collation ORDER BY Sorting :: FirstWordAlef=True, LastWordMeem=True",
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
      "  [Stage 19] Starting Vector PDF Exporter and Runtime Mode tests",
      "[PASS] Stage 19.3 PDF-1.4 Structure & Vector Syntax :: Header=True, Xref=True, Trailer=True, EOF=True, Vector=True",
      "[PASS] Stage 19.4 StudioController ExportReportToPdf Integration :: ControllerPdfOk=True",
      "[PASS] Stage 19.5 Standalone Runtime Mode Flag & Protection :: IsRuntimeMode=True",
      "[PASS] Stage 19.6 Startup Form Discovery in Runtime Mode :: HasStartup=False, Form=",
      "[PASS] Referee Audit 1: Red-Line NATIVE Lockdown :: Mode=NATIVE",
      "[PASS] Referee Audit 2: Disk Reopen of Mixed Arabic/Latin & 14KB Multi-Page LVAL Memo :: TitleMatch=True, "
      "MemoLen=14030",
      "[PASS] Referee Audit 4: ALTER TABLE & CREATE INDEX Persisted on Physical Disk Across Reopen :: TaxColOnDisk=True, "
      "IndexOnDisk=True",
      "[PASS] Referee Audit 5: DROP TABLE Permanently Removed from MSysObjects on Reopen :: GoneAfterReopen=True",
      "[PASS] Referee Audit 6: Arabic Collation Normalization (Alef & Teh Marbuta equivalence) :: Matched=True",
  };
  for (const char* line : expected) EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << log;
  // Pages and catalog positions are the file's own; their lines keep their form.
  int stageLines = 0, auditLines = 0, failLines = 0;
  for (const std::string& l : lines) {
    stageLines += l.starts_with("[PASS] Stage ") || l.starts_with("[FAIL] Stage ");
    auditLines += l.starts_with("[PASS] Referee Audit ") || l.starts_with("[FAIL] Referee Audit ");
    failLines += l.starts_with("[FAIL]");
  }
  EXPECT_EQ(stageLines, 61);
  EXPECT_EQ(auditLines, 7);
  // The audits' scratch files are gone; the phases' files stay for a look.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("QD_Referee")) << entry.path();
  }
  EXPECT_EQ(failLines, 0) << log;
  EXPECT_TRUE(HasLine(lines, "DEBUG testDbPath: " + target));

  // The rows of stage 6.2 in EmpID order, right after its assertion.
  size_t at = 0;
  while (at < lines.size() && !lines[at].starts_with("[PASS] Stage 6.2")) ++at;
  ASSERT_LT(at + 3, lines.size());
  const char* ids[] = {"EmpID=101 |", "EmpID=102 |", "EmpID=104 |"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[at + 1 + i].starts_with("   -> [In-Session Row] ")) << lines[at + 1 + i];
    EXPECT_NE(lines[at + 1 + i].find(ids[i]), std::string::npos) << lines[at + 1 + i];
  }
  EXPECT_NE(lines[at + 2].find("| Balance=-150 | Dept=Treasury"), std::string::npos);

  ASSERT_GE(lines.size(), 4u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], kRule);
  EXPECT_EQ(lines[n - 3], " Assertions Passed: 68 | Failed: 0");
  EXPECT_EQ(lines[n - 2], " ALL 21 LIVE ENGINE STAGES PASSED SUCCESSFULLY!");
  EXPECT_EQ(lines[n - 1], kRule);
  // The grouped totals of stages 13.2 and 20.3 as SQLite computes them on
  // the same rows.
  EXPECT_TRUE(HasLine(lines, "[PASS] Stage 20.3 High-Volume Aggregate Query (GROUP BY / SUM / COUNT) :: AggregatedRows=" +
                                 SqliteScalar(kStressRows + "SELECT SUM(c) FROM (SELECT COUNT(*) AS c FROM S GROUP BY Category);") +
                                 ", TotalAmount=" + SqliteScalar(kStressRows + "SELECT SUM(Amount) FROM S;")))
      << log;
  EXPECT_EQ(SqliteScalar(kEmployeeRows +
                         "SELECT COUNT(*) FROM (SELECT Dept FROM E GROUP BY Dept HAVING SUM(Balance) > 1000);"),
            "2");

  // The four bytes stage 20.4 zeroed are the stress table's row count, as
  // xxd reads them from the file.
  const std::string stress = temp / "Quorindale_LiveTest_Stress.mdb";
  EXPECT_EQ(Xxd(stress, StressTdefPage(stress) * 4096 + 16), "00000000");

  // The package is a copy of the target (its header bytes, as xxd reads
  // them, are the target's), stamped locked; stage 21.3's row went into the
  // package and the target is unchanged; the refused drop left Employees.
  const std::string package = temp / "Quorindale_LiveTest_Compiled.accde";
  if (reports::testing::RequireTool("xxd", "xxd")) {
    auto header = [](const std::string& file) {
      return reports::testing::RunTool("xxd -l 64 -p " + reports::testing::Quoted(file)).out;
    };
    EXPECT_EQ(header(package), header(target));
  }
  EXPECT_EQ(EngineScalar(package, u"SELECT PropVal AS V FROM MSysAppInfo WHERE PropName = 'IsCompiledLocked'"), "True");
  EXPECT_EQ(EngineScalar(package, u"SELECT FullName AS V FROM Employees WHERE EmpID = 999"), "CompiledUser");
  EXPECT_EQ(EngineScalar(package, u"SELECT COUNT(*) AS V FROM Employees"), "4");
  EXPECT_EQ(EngineScalar(package, u"SELECT COUNT(*) AS V FROM MSysObjects WHERE Name = 'IllegalTable'"), "0");
  EXPECT_EQ(EngineScalar(target, u"SELECT COUNT(*) AS V FROM Employees WHERE EmpID = 999"), "0");

  // The report the shell's command wrote last is a sound PDF whose text holds
  // the table's rows.
  const std::string pdf = temp / "Quorindale_LiveTest_Report.pdf";
  const std::string text = reports::testing::CheckedPdfText(pdf);
  for (const char* value : {"Employees", "Treasury", "Management", "3200"}) EXPECT_NE(text.find(value), std::string::npos) << text;

  // The debug echo goes to standard error.
  EXPECT_NE(run.err.find("[PASS] Stage 1.1 CreateDatabase Pages"), std::string::npos);
}

class SelfTestInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    sql::InstallSqlLayer();
    vba::InstallStatementRunner();
  }
  void TearDown() override { SelfTestProbePoint() = nullptr; }
  sys::testing::TempDir temp;
  // The self-test's scratch files are of the older format, whose blank
  // template is the installed one.
  sys::testing::ScopedEnv templates{"QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str()};
};

TEST_F(SelfTestInProcess, FailedAssertionsAreCountedInTheVerdictAndTheExitStatus) {
  SelfTestProbePoint() = [](SelfTestRun& run, std::u16string_view point) {
    if (point != u"phase 2 done") return;
    for (int i = 0; i < 3; ++i) run.Assert(false, u"Stage 99.9 Forced", u"forced");
  };
  sys::testing::ScopedEnv env("TEMP", (temp.path() + "/").c_str());  // a trailing separator is not doubled
  EXPECT_EQ(RunLiveSelfTest(u""), 1);
  const auto lines = LogLines(temp / "Quorindale_LiveTest.mdb.log");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], " Target File: " + (temp / "Quorindale_LiveTest.mdb"));
  EXPECT_TRUE(HasLine(lines, "[FAIL] Stage 99.9 Forced :: forced"));
  EXPECT_EQ(lines[lines.size() - 3], " Assertions Passed: 68 | Failed: 3");
  EXPECT_EQ(lines[lines.size() - 2], " [FAIL] SELF-TEST FAILED WITH 3 FAILED ASSERTIONS!");
}

TEST_F(SelfTestInProcess, AnErrorNoStageHandlesEndsTheLogWithoutAVerdict) {
  SelfTestProbePoint() = [](SelfTestRun&, std::u16string_view point) {
    if (point == u"phase 2 done") rt::Raise(3078, u"probe", u"The table was not found.");
  };
  const std::u16string target = rt::Utf8ToUtf16(temp / "given.mdb");
  // A leftover log of an earlier run is deleted first.
  { std::FILE* f = std::fopen((temp / "given.mdb.log").c_str(), "w"); std::fputs("old run\r\n", f); std::fclose(f); }
  EXPECT_EQ(RunLiveSelfTest(target), 1);
  const auto lines = LogLines(temp / "given.mdb.log");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], " Quorindale Live Engine Self-Test (Strict Assertion Suite)");
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], kRule);
  EXPECT_EQ(lines[n - 3], " [FAIL] Unhandled Error 3078: The table was not found.");
  EXPECT_EQ(lines[n - 2], " Assertions Passed: 25 | Failed: 1");
  EXPECT_EQ(lines[n - 1], kRule);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("ALL 21"), std::string::npos);
    EXPECT_FALSE(l.starts_with("[PASS] Referee Audit"));  // the audits do not run
  }
}

TEST_F(SelfTestInProcess, APageLockHeldByAnotherProcessFailsStageEighteenFiveAtOnce) {
  sys::testing::ScopedEnv env("TEMP", temp.path().c_str());
  pid_t holder = 0;
  const std::string ready = temp / "locked";
  SelfTestProbePoint() = [&](SelfTestRun&, std::u16string_view point) {
    if (point == u"after page lock" && holder > 0) {
      ::kill(holder, SIGKILL);  // the later stages write to the back end again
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
    holder = app::test::Spawn({"python3", "-c", script, temp / "Quorindale_LiveTest_BackEnd.mdb", ready},
                              app::test::Environment({}, {}));
    for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) ::usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(ready));
  };
  EXPECT_EQ(RunLiveSelfTest(u""), 1);
  const auto lines = LogLines(temp / "Quorindale_LiveTest.mdb.log");
  EXPECT_TRUE(HasLine(lines,
                      "[FAIL] Stage 18.5 Multi-User Safe Page Locking & Concurrency Invalidation :: PageLocked=False, "
                      "PageUnlocked=False"));
  EXPECT_TRUE(HasLine(lines, " [FAIL] SELF-TEST FAILED WITH 1 FAILED ASSERTIONS!"));
}

TEST_F(SelfTestInProcess, AMissingTemporaryFolderWritesNoLogAndFails) {
  const std::string missing = temp / "gone";
  sys::testing::ScopedEnv env("TEMP", missing.c_str());
  EXPECT_EQ(RunLiveSelfTest(u""), 1);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(SelfTestState().failed, 1);
}

}  // namespace
}  // namespace selftest
