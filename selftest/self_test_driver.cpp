// The self-test driver: counters, the assertion and log helpers, the run's
// private scratch folder, the phase order and the closing lines.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/engine_manager.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/classic_database.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/shell_state.h"
#include "sys/env.h"
#include "sys/fs.h"
#include "vba/session.h"

namespace selftest {
namespace {

constexpr std::u16string_view kRule = u"==========================================================";
static_assert(kRule.size() == 58);
constexpr std::u16string_view kScratchPrefix = u"Quorindale_LiveTest_";

bool IsBlank(std::u16string_view s) { return rt::Trim(s).empty(); }

// "9.1, 9.2 (why); 9.4 (why)": every stage that did not run, with its reason.
std::u16string SkippedText(const std::vector<SkippedStages>& groups) {
  std::u16string text;
  for (const SkippedStages& g : groups) {
    if (!text.empty()) text += u"; ";
    for (size_t i = 0; i < g.stages.size(); ++i) text += (i ? u", " : u"") + g.stages[i];
    text += u" (" + g.reason + u")";
  }
  return text;
}

size_t SkippedCount(const std::vector<SkippedStages>& groups) {
  size_t n = 0;
  for (const SkippedStages& g : groups) n += g.stages.size();
  return n;
}

// Releases every object of the run, the shell's database included.
void ReleaseRun(SelfTestRun& run) {
  rt::ErrState ignored;
  rt::Step(ignored, [&] { run.EndPhase(); });
  if (run.arabicDb) rt::Step(ignored, [&] { run.arabicDb->Close(); });
  run.arabicDb.reset();
  run.arabicEngine.reset();
  rt::Step(ignored, [&] { reports::CloseDatabase(*run.session); });
}

// The closing lines: the counts, where the scratch files went, and the
// verdict with the stages run, passed, failed and skipped.
void WriteSummary(SelfTestRun& run) {
  const SelfTestCounters& c = run.counters;
  run.Log(kRule);
  run.Log(u" Assertions Passed: " + Num(c.passed) + u" | Failed: " + Num(c.failed));
  std::error_code removeError;
  bool kept = c.failed > 0 || run.options.keepScratch;
  if (!kept) {
    std::filesystem::remove_all(std::filesystem::path(rt::Utf16ToUtf8(run.scratchFolder)), removeError);
    kept = static_cast<bool>(removeError);
  }
  if (kept) {
    run.Log(u" Scratch files kept in " + run.scratchFolder +
            (c.failed > 0 ? u" (a stage failed; delete the folder when done)"
                          : removeError ? u" (they could not be removed: " + rt::Utf8ToUtf16(removeError.message()) +
                                              u")"
                                        : u" (kept as asked)"));
  } else {
    run.Log(u" Scratch files removed (" + run.scratchFolder + u")");
  }
  const size_t skipped = SkippedCount(run.skipped);
  std::u16string counts = Num(int64_t{c.passed} + c.failed) + u" stages run, " + Num(c.passed) + u" passed, " +
                          Num(c.failed) + u" failed, " + Num(static_cast<int64_t>(skipped)) + u" skipped";
  if (skipped > 0) counts += u": " + SkippedText(run.skipped);
  run.Log((c.failed == 0 ? u" PASSED: " : u" [FAIL] SELF-TEST FAILED: ") + counts);
  run.Log(kRule);
}

// The error that ended a run between its stages, whatever its kind.
rt::Error UnhandledError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const rt::Error& raised) {
    return raised;
  } catch (const std::exception& raised) {
    return rt::Error(51, u"RunLiveSelfTest", rt::Utf8ToUtf16(raised.what()));
  } catch (...) {
    return rt::Error(51, u"RunLiveSelfTest", u"an unknown failure");
  }
}

// The closing lines of a run that an error ended: it counts as failed.
void LogUnhandled(const SelfTestRun& run, const rt::Error& e) {
  SelfTestCounters& c = run.counters;
  ++c.failed;
  run.Log(kRule);
  run.Log(u" [FAIL] Unhandled Error " + Num(rt::ErrorCode(e.number)) + u": " + e.description);
  run.Log(u" Assertions Passed: " + Num(c.passed) + u" | Failed: " + Num(c.failed));
  run.Log(u" Scratch files kept in " + run.scratchFolder);
  run.Log(kRule);
}

}  // namespace

void ProbePoint(SelfTestRun& run, std::u16string_view point) {
  if (run.options.probe) run.options.probe(run, point);
}

void NewEngineInstance(std::shared_ptr<objects::DBEngine>& engine) { engine = sql::NewEngine(); }

void WriteSelfTestLog(std::u16string_view line, const std::u16string& logPath) {
  const std::string text = rt::Utf16ToUtf8(line);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::FILE* f = std::fopen(rt::Utf16ToUtf8(logPath).c_str(), "ab");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fwrite("\r\n", 1, 2, f);
  std::fclose(f);
}

void AssertStage(SelfTestCounters& c, bool condition, std::u16string_view title, std::u16string_view detail,
                 const std::u16string& logPath) {
  int32_t& counter = condition ? c.passed : c.failed;
  if (counter == INT32_MAX) rt::Raise(6, u"AssertStage");
  ++counter;
  std::u16string line = condition ? u"[PASS] " : u"[FAIL] ";
  line += title;
  line += u" :: ";
  line += detail;
  WriteSelfTestLog(line, logPath);
}

int RunLiveSelfTest(vba::Session& session, const std::u16string& targetPath, const SelfTestOptions& options) {
  SelfTestRun run;
  run.session = &session;
  run.options = options;
  SelfTestCounters& c = run.counters;
  // The exit code, with the counts left where the caller asked for them.
  const auto finish = [&](int code) {
    if (options.counts) *options.counts = c;
    return code;
  };
  // A folder of this run's own: two runs at once never share a file, and no
  // one else can read or replace what a run writes there.
  const std::string temp = sys::TempFolder();
  // mkdtemp: a name no other process has, mode 0700.
  std::string folder = sys::JoinPath(temp, rt::Utf16ToUtf8(kScratchPrefix) + "XXXXXX");
  if (::mkdtemp(folder.data()) == nullptr) {
    ++c.failed;
    std::fprintf(stderr,
                 "Quorindale Live Engine Self-Test: cannot create its scratch folder in %s (%s). Set TEMP to a "
                 "folder you can write to and run it again.\n",
                 temp.c_str(), std::strerror(errno));
    return finish(1);
  }
  run.scratchFolder = rt::Utf8ToUtf16(folder);
  const bool targetGiven = !IsBlank(targetPath);
  run.targetPath = targetGiven ? targetPath : run.ScratchFile(u"Quorindale_LiveTest.mdb");
  run.logPath = (targetGiven ? run.targetPath : run.scratchFolder) + u".log";
  DeleteScratchFile(run.targetPath);
  DeleteScratchFile(run.targetPath + u".journal");
  DeleteScratchFile(run.logPath);
  // The stages open and close the classic window shell's database through
  // the shell's own open and close, as the window does.
  classic::ShellState shell(session);
  run.shell = &shell;

  try {
    run.Log(kRule);
    run.Log(u" Quorindale Live Engine Self-Test (Strict Assertion Suite)");
    run.Log(u" Target File: " + run.targetPath);
    run.Log(u" Log File: " + run.logPath);
    run.Log(kRule);
    RunFreshDatabaseStages(run);
    RunFixtureStages(run);
    RunDesignerVbaStages(run);
    RunArabicTextStages(run);
    RunLinkedTableStages(run);
    RunPdfRuntimeStages(run);
    RunVolumeStages(run);
    RunCompiledPackageStages(run);
    {
      rt::ErrState ignored;
      rt::Step(ignored, [&] { reports::CloseDatabase(*run.session); });
    }
    RunRefereeAudits(run);
  } catch (...) {
    // Phases and stages report their own errors; what reaches here failed
    // between them, and ends the run without a verdict.
    LogUnhandled(run, UnhandledError(std::current_exception()));
    ReleaseRun(run);
    return finish(1);
  }
  ReleaseRun(run);
  WriteSummary(run);
  return finish(c.failed == 0 ? 0 : 1);
}

}  // namespace selftest
