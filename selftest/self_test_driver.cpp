// The self-test driver: counters, the assertion and log helpers, the phase
// order and the path every error that no stage handles ends in.
#include <cstdio>
#include <exception>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "reports/classic_database.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/shell_state.h"
#include "sys/env.h"

namespace selftest {
namespace {

constexpr std::u16string_view kRule = u"==========================================================";
static_assert(kRule.size() == 58);

bool IsBlank(std::u16string_view s) { return rt::Trim(s).empty(); }

}  // namespace

SelfTestCounters& SelfTestState() {
  static SelfTestCounters counters;
  return counters;
}

SelfTestProbe& SelfTestProbePoint() {
  static SelfTestProbe probe;
  return probe;
}

void ProbePoint(SelfTestRun& run, std::u16string_view point) {
  if (SelfTestProbePoint()) SelfTestProbePoint()(run, point);
}

FixtureSettings& SelfTestFixtures() {
  static FixtureSettings settings;
  return settings;
}

std::u16string EngineModeName() { return u"NATIVE"; }

void NewEngineInstance(std::shared_ptr<objects::DBEngine>& engine) { engine = std::make_shared<objects::DBEngine>(); }

std::u16string ScratchPath(std::u16string_view name) {
  std::u16string folder = rt::Utf8ToUtf16(sys::TempFolder());
  if (folder.empty()) folder = u".";
  if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return folder + std::u16string(name);
}

void WriteSelfTestLog(std::u16string_view line, const std::u16string& logPath) {
  const std::string text = rt::Utf16ToUtf8(line);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::FILE* f = std::fopen(rt::Utf16ToUtf8(logPath).c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fwrite("\r\n", 1, 2, f);
  std::fclose(f);
}

void AssertStage(bool condition, std::u16string_view title, std::u16string_view detail,
                 const std::u16string& logPath) {
  SelfTestCounters& c = SelfTestState();
  int32_t& counter = condition ? c.passed : c.failed;
  if (counter == INT32_MAX) rt::Raise(6, u"AssertStage");
  ++counter;
  std::u16string line = condition ? u"[PASS] " : u"[FAIL] ";
  line += title;
  line += u" :: ";
  line += detail;
  WriteSelfTestLog(line, logPath);
}

int RunLiveSelfTest(const std::u16string& targetPath) {
  SelfTestCounters& c = SelfTestState();
  c = {};
  SelfTestRun run;
  run.targetPath = IsBlank(targetPath) ? ScratchPath(u"Quorindale_LiveTest.mdb") : targetPath;
  run.logPath = run.targetPath + u".log";
  DeleteScratchFile(run.targetPath);
  DeleteScratchFile(run.targetPath + u".journal");
  DeleteScratchFile(run.logPath);
  // The stages open and close the classic window shell's database through
  // the shell's own open and close, as the window does.
  classic::InstallShellHooks();

  int32_t number = 0;
  std::u16string description;
  try {
    run.Log(kRule);
    run.Log(u" Quorindale Live Engine Self-Test (Strict Assertion Suite)");
    run.Log(u" Target File: " + run.targetPath);
    run.Log(kRule);
    RunFreshDatabaseStages(run);
    RunSqlSchemaStages(run);
    ProbePoint(run, u"phase 2 done");
    run.EndPhase();
    RunFixtureStages(run);
    RunDesignerVbaStages(run);
    RunArabicTextStages(run);
    RunLinkedTableStages(run);
    RunPdfRuntimeStages(run);
    RunVolumeStages(run);
    RunCompiledPackageStages(run);
    reports::CloseDatabase();
    RunRefereeAudits(run);
  } catch (const rt::Error& e) {
    number = rt::ErrorCode(e.number);
    description = e.description;
  } catch (const std::exception& e) {
    // A fault below the object model (a file or memory error) ends the run
    // the same way, under the number of an internal error.
    number = 51;
    description = rt::Utf8ToUtf16(e.what());
  }
  if (number != 0) {
    ++c.failed;
    run.Log(kRule);
    run.Log(u" [FAIL] Unhandled Error " + Num(number) + u": " + description);
    run.Log(u" Assertions Passed: " + Num(c.passed) + u" | Failed: " + Num(c.failed));
    run.Log(kRule);
    run.rs = rt::Variant();
    run.db.reset();
    run.engine.reset();
    run.arabicDb.reset();
    run.arabicEngine.reset();
    return 1;
  }
  run.Log(kRule);
  run.Log(u" Assertions Passed: " + Num(c.passed) + u" | Failed: " + Num(c.failed));
  if (c.failed == 0) {
    run.Log(u" ALL 21 LIVE ENGINE STAGES PASSED SUCCESSFULLY!");
  } else {
    run.Log(u" [FAIL] SELF-TEST FAILED WITH " + Num(c.failed) + u" FAILED ASSERTIONS!");
  }
  run.Log(kRule);
  return c.failed == 0 ? 0 : 1;
}

}  // namespace selftest
