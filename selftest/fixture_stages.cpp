// Phases 3 and 4 read two fixture databases written by other software. No
// such files ship with the program, and the stage bodies that need them are
// not built: both phases are skipped, and the closing line names their
// stages and why.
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

std::u16string SkipReason(std::u16string_view label, const std::u16string& path) {
  const std::u16string fixture = u"fixture database " + std::u16string(label);
  if (path.empty()) return u"no " + fixture + u" is set";
  if (!FixturePresent(path)) return fixture + u" not found at " + path;
  return u"the stages of " + fixture + u" are not built yet";
}

}  // namespace

void RunFixtureStages(SelfTestRun& run) {
  const FixtureSettings& fixtures = run.options.fixtures;
  run.Skip({u"9.1", u"9.2", u"9.3", u"14.6", u"10.1", u"10.2", u"10.3", u"11.1", u"11.2", u"11.3", u"12.1", u"12.2",
            u"10.4", u"13.3"},
           SkipReason(u"A", fixtures.databaseA));
  run.Skip({u"9.4", u"9.5", u"9.6", u"10.5", u"10.6", u"11.4", u"11.5", u"12.3", u"12.4", u"13.1", u"10.7", u"13.4"},
           SkipReason(u"B", fixtures.databaseB));
}

}  // namespace selftest
