// Phases 3 and 4 read two fixture databases written by other software. No
// such files ship with the program: the settings are empty by default, and a
// phase whose file does not exist is skipped without a trace.
#include <filesystem>

#include "automation/text.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

bool FixturePresent(const std::u16string& path) {
  if (path.empty()) return false;
  std::error_code ignored;
  return std::filesystem::is_regular_file(std::filesystem::path(rt::Utf16ToUtf8(path)), ignored);
}

}  // namespace

void RunFixtureStages(SelfTestRun& run) {
  const FixtureSettings& fixtures = SelfTestFixtures();
  for (const std::u16string* path : {&fixtures.databaseA, &fixtures.databaseB}) {
    if (!FixturePresent(*path)) continue;
    // The stage bodies need those particular files and are not built until
    // they can be had; a present file runs no stage either.
    (void)run;
  }
}

}  // namespace selftest
