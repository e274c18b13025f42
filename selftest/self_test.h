// The self-test role: builds scratch databases in the temporary folder,
// drives the engine through numbered stages, counts the assertions and
// writes every result to a log beside the scratch database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace objects {
class DBEngine;
}

namespace selftest {

// Runs every stage and writes the log "<target>.log". An empty or blank
// target selects "Quorindale_LiveTest.mdb" in the temporary folder. Returns
// the process exit code: 0 when every assertion passed, 1 when one failed or
// an error ended the run (the log stays the full result).
int RunLiveSelfTest(const std::u16string& targetPath);

// Counts one assertion and writes its "[PASS] " or "[FAIL] " line.
void AssertStage(bool condition, std::u16string_view title, std::u16string_view detail,
                 const std::u16string& logPath);

// Appends line and CR LF to the log (UTF-8, no byte-order mark), opening and
// closing the file each time so every line written survives an abrupt end;
// echoes the line to standard error. Never fails.
void WriteSelfTestLog(std::u16string_view line, const std::u16string& logPath);

// The engine mode the first referee audit reports.
std::u16string EngineModeName();

// Stores a new engine in engine, releasing what it held.
void NewEngineInstance(std::shared_ptr<objects::DBEngine>& engine);

// The run's counters (one pair per process).
struct SelfTestCounters {
  int32_t passed = 0;
  int32_t failed = 0;
};
SelfTestCounters& SelfTestState();

// Where the scratch files of a run go: the temporary folder (TEMP, then
// TMPDIR, then /tmp) joined with name by "/" unless it already ends in a
// separator.
std::u16string ScratchPath(std::u16string_view name);

// The two fixture databases the fixture stages read. Empty by default; a
// phase whose file does not exist is skipped.
struct FixtureSettings {
  std::u16string databaseA;
  std::u16string databaseB;
};
FixtureSettings& SelfTestFixtures();

}  // namespace selftest
