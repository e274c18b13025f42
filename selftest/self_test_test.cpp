// The self-test role run whole: through the built executable for the log a
// user gets, and in process for the failure paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/process_test_support.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/objects_test_util.h"
#include "engine/sql/sql_layer.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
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
  };
  for (const char* line : expected) EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << log;
  // Pages and catalog positions are the file's own; their lines keep their form.
  int stageLines = 0, failLines = 0;
  for (const std::string& l : lines) {
    stageLines += l.starts_with("[PASS] Stage ") || l.starts_with("[FAIL] Stage ");
    failLines += l.starts_with("[FAIL]");
  }
  EXPECT_EQ(stageLines, 25);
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
  EXPECT_EQ(lines[n - 3], " Assertions Passed: 25 | Failed: 0");
  EXPECT_EQ(lines[n - 2], " ALL 21 LIVE ENGINE STAGES PASSED SUCCESSFULLY!");
  EXPECT_EQ(lines[n - 1], kRule);
  // The debug echo goes to standard error.
  EXPECT_NE(run.err.find("[PASS] Stage 1.1 CreateDatabase Pages"), std::string::npos);
}

class SelfTestInProcess : public ::testing::Test {
 protected:
  void SetUp() override { sql::InstallSqlLayer(); }
  void TearDown() override { AfterPhaseTwoProbe() = nullptr; }
  sys::testing::TempDir temp;
  // The self-test's scratch files are of the older format, whose blank
  // template is the installed one.
  sys::testing::ScopedEnv templates{"QUORINDALE_TEMPLATE_DIR", objects::testing::InstalledTemplates().c_str()};
};

TEST_F(SelfTestInProcess, FailedAssertionsAreCountedInTheVerdictAndTheExitStatus) {
  AfterPhaseTwoProbe() = [](SelfTestRun& run) {
    for (int i = 0; i < 3; ++i) run.Assert(false, u"Stage 99.9 Forced", u"forced");
  };
  sys::testing::ScopedEnv env("TEMP", (temp.path() + "/").c_str());  // a trailing separator is not doubled
  EXPECT_EQ(RunLiveSelfTest(u""), 1);
  const auto lines = LogLines(temp / "Quorindale_LiveTest.mdb.log");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], " Target File: " + (temp / "Quorindale_LiveTest.mdb"));
  EXPECT_TRUE(HasLine(lines, "[FAIL] Stage 99.9 Forced :: forced"));
  EXPECT_EQ(lines[lines.size() - 3], " Assertions Passed: 25 | Failed: 3");
  EXPECT_EQ(lines[lines.size() - 2], " [FAIL] SELF-TEST FAILED WITH 3 FAILED ASSERTIONS!");
}

TEST_F(SelfTestInProcess, AnErrorNoStageHandlesEndsTheLogWithoutAVerdict) {
  AfterPhaseTwoProbe() = [](SelfTestRun&) { rt::Raise(3078, u"probe", u"The table was not found."); };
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
  for (const std::string& l : lines) EXPECT_EQ(l.find("ALL 21"), std::string::npos);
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
