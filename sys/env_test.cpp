/*
 * Checks the environment lookups, the folder mapping built on them, and the clock. The environment
 * tests set variables through ScopedEnv and then ask the functions, which read the environment
 * afresh on each call. The clock tests compare two readings with a tolerance or take the reading
 * between two others, since time goes on while they run.
 */
#include "sys/env.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "sys/clock.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::ScopedEnv;

TEST(EnvTest, GetEnvTellsUnsetFromEmpty) {
  ScopedEnv a("QD_SYS_TEST_VAR", nullptr);
  EXPECT_FALSE(GetEnv("QD_SYS_TEST_VAR").has_value());
  ScopedEnv b("QD_SYS_TEST_VAR", "");
  EXPECT_EQ(GetEnv("QD_SYS_TEST_VAR"), std::optional<std::string>(""));
}

TEST(EnvTest, GetEnvIgnoringCaseComparesOnlyTheLettersAToZ) {
  ScopedEnv a("QD_Sys_Mixed", "mixed");
  ScopedEnv b("qd_sys_mixed", "lower");
  EXPECT_EQ(GetEnvIgnoringCase("qd_sys_mixed"), std::optional<std::string>("lower"));  // the exact name first
  // Neither variable has exactly this name, so whichever stands first in the environment is found;
  // only its presence is checked.
  EXPECT_EQ(GetEnvIgnoringCase("QD_SYS_MIXED").has_value(), true);
  // Names one character shorter or longer must not match, so a common beginning is not enough.
  EXPECT_FALSE(GetEnvIgnoringCase("QD_SYS_MIXE").has_value());
  EXPECT_FALSE(GetEnvIgnoringCase("QD_SYS_MIXED_").has_value());
}

TEST(EnvTest, KnownFoldersFollowTheVariablesInOrder) {
  struct Case {
    const char* primary;  // LOCALAPPDATA / APPDATA / TEMP
    const char* xdg;      // XDG_DATA_HOME / XDG_CONFIG_HOME / TMPDIR
    std::string local, roaming, temp;
  };
  const Case cases[] = {
      {"/p", "/x", "/p", "/p", "/p"},
      {nullptr, "/x", "/x", "/x", "/x"},
      {"", "/x", "/x", "/x", "/x"},  // an empty value counts as unset
      {nullptr, nullptr, "/home/u/.local/share", "/home/u/.config", "/tmp"},
  };
  ScopedEnv home("HOME", "/home/u");
  for (const Case& c : cases) {
    ScopedEnv e1("LOCALAPPDATA", c.primary), e2("APPDATA", c.primary), e3("TEMP", c.primary);
    ScopedEnv x1("XDG_DATA_HOME", c.xdg), x2("XDG_CONFIG_HOME", c.xdg), x3("TMPDIR", c.xdg);
    EXPECT_EQ(LocalAppDataFolder(), c.local);
    EXPECT_EQ(AppDataFolder(), c.roaming);
    EXPECT_EQ(TempFolder(), c.temp);
  }
}

TEST(ClockTest, TicksAdvanceAcrossASleep) {
  const uint64_t t0 = TickMs();
  SleepMs(20);
  const uint64_t t1 = TickMs();
  EXPECT_GE(t1 - t0, 20u);
  const uint32_t wrapped = TickCount32();
  // Unsigned subtraction stays right when the 32-bit count wraps between the readings: 5 -
  // 4294967291 gives 10.
  EXPECT_LE(static_cast<uint32_t>(TickMs()) - wrapped, 1000u);  // the same clock, cut to 32 bits
}

TEST(ClockTest, LocalNowGivesCalendarFields) {
  // In UTC the local date equals the day counted by system_clock, which the comparison below
  // relies on.
  ScopedEnv tz("TZ", "UTC");
  ::tzset();
  using namespace std::chrono;
  // The day is taken before and after the call, and either is accepted, so a midnight in between
  // does not fail the test.
  const auto before = floor<days>(system_clock::now());
  const LocalTime t = LocalNow();
  const auto after = floor<days>(system_clock::now());
  auto matches = [&](sys_days d) {
    const year_month_day ymd{d};
    return t.year == static_cast<int>(ymd.year()) &&
           t.month == static_cast<int>(static_cast<unsigned>(ymd.month())) &&
           t.day == static_cast<int>(static_cast<unsigned>(ymd.day()));
  };
  EXPECT_TRUE(matches(before) || matches(after)) << t.year << "-" << t.month << "-" << t.day;
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LT(t.millisecond, 1000);
}

}  // namespace
}  // namespace sys
