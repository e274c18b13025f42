// The self-test role: builds scratch databases in a private folder of its
// own under the temporary folder, drives the engine through numbered
// stages, counts the assertions and writes every result to a log beside
// that folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace objects {
class DBEngine;
}
namespace vba {
class Session;
}

namespace selftest {

struct SelfTestRun;

// The run's counters.
struct SelfTestCounters {
  int32_t passed = 0;
  int32_t failed = 0;
};

// The two fixture databases the fixture stages read. Empty by default; a
// phase whose file is not set, or missing, is skipped (and named so).
struct FixtureSettings {
  std::u16string databaseA;
  std::u16string databaseB;
};

// Test seam: called inside the run at the named points, so a test can break
// what a stage checks (alter a scratch file, clear a flag), raise an error
// inside a stage or a phase, or hold a lock from another process.
using SelfTestProbe = std::function<void(SelfTestRun&, std::u16string_view point)>;

struct SelfTestOptions {
  bool debugLines = false;    // the "DEBUG" lines of the catalog (selftest --debug)
  bool keepScratch = false;   // keep the scratch folder also when every stage passed
  FixtureSettings fixtures;   // none set: their phases are skipped
  SelfTestProbe probe;        // empty: no probe points
  SelfTestCounters* counts = nullptr;  // when given, the run's counters are left there
  // The engine mode the run asks the engine manager for; the lockdown audit
  // passes only for "NATIVE".
  std::u16string engineMode = u"NATIVE";
};

// Runs every stage for session (its database is the one the stages open and
// close through the shell, as the window does) and writes the log. The scratch files go to a fresh
// folder "Quorindale_LiveTest_<random>" (mode 0700) in the temporary folder,
// removed at the end unless a stage failed; the log is that folder's path
// followed by ".log". A target path that is not blank is used for the
// fresh-database stages instead, with its log "<target>.log". Returns the
// process exit code: 0 when every assertion passed, 1 when one failed or the
// run could not start (the log stays the full result).
int RunLiveSelfTest(vba::Session& session, const std::u16string& targetPath, const SelfTestOptions& options = {});

// Counts one assertion in counters and writes its "[PASS] " or "[FAIL] " line.
void AssertStage(SelfTestCounters& counters, bool condition, std::u16string_view title, std::u16string_view detail,
                 const std::u16string& logPath);

// Appends line and CR LF to the log (UTF-8, no byte-order mark), opening and
// closing the file each time so every line written survives an abrupt end;
// echoes the line to standard error. Never fails.
void WriteSelfTestLog(std::u16string_view line, const std::u16string& logPath);

// Stores a new engine in engine, releasing what it held.
void NewEngineInstance(std::shared_ptr<objects::DBEngine>& engine);


}  // namespace selftest
