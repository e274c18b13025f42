/*
 * Checks how command lines become roles, database paths and exit codes, first by calling the
 * functions directly, then by running the built executable and reading its captured output. The
 * last tests cover the small parsers for the core's command-line values and for diagnostics.
 * Table-driven tests put the offending line or output into the failure message where the case
 * would otherwise be hard to find.
 */
#include "app/program_entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core_main.h"
#include "app/core_state.h"
#include "app/diagnostics.h"
#include "app/pipe_test_support.h"
#include "automation/error.h"

using namespace app;

namespace {

// Pins the order of the checks in ChooseRole, and that only whole unquoted words count: "--legacy
// --pipe x" is the core, while "myselftests --legacy" stays the classic window.
TEST(ChooseRole, SwitchWordsInTheirOrder) {
  struct Case {
    std::u16string line;
    Role role;
    bool runtime;
  };
  const std::vector<Case> cases = {
      {u"", Role::Host, false},
      {u"   ", Role::Host, false},
      {u"--PIPE x", Role::Core, false},
      {u"--legacy --pipe x", Role::Core, false},
      {u"-runtime /runtime", Role::Usage, false},  // a runtime switch alone is refused
      {u"--legacy", Role::Classic, false},
      {u"--Legacy -runtime", Role::Classic, true},
      {u"/RUNTIME --legacy", Role::Classic, true},
      {u"run verifylive now", Role::SelfTest, false},
      {u"myselftests --legacy", Role::Classic, false},  // a longer word is a value
      {u"--legacy /data/my_selftest_db.accdb", Role::Classic, false},
      {u"--legacy /data/verifylive-copy.accdb /data/x--pipe.mdb", Role::Classic, false},
      {u"--legacy \"selftest\"", Role::Classic, false},  // quoted: a file named so
      {u"/data/old--legacy.accdb", Role::Host, false},
      {u"--legacy /data/a-runtime-b.accdb", Role::Classic, false},
  };
  for (const auto& c : cases) {
    RoleChoice choice = ChooseRole(c.line);
    // Copying char16_t into char keeps only the low byte, which is enough because the table's
    // lines are ASCII.
    EXPECT_EQ(choice.role, c.role) << std::string(c.line.begin(), c.line.end());
    EXPECT_EQ(choice.runtimeMode, c.runtime) << std::string(c.line.begin(), c.line.end());
  }
}

// Reaches ClassicStartupPath through ChooseRole, which calls it only when --legacy is present, so
// each line here carries that switch.
TEST(ChooseRole, ClassicOpensOnlyThePathLeftAfterTheSwitches) {
  struct Case {
    std::u16string line;
    std::u16string path;
  };
  const std::vector<Case> cases = {
      {u"--legacy", u""},
      {u"--legacy -runtime", u""},
      {u"--legacy \"/home/me/My Shop.accdb\"", u"/home/me/My Shop.accdb"},
      {u"/runtime /data/shop.mdb --LEGACY", u"/data/shop.mdb"},
      {u"--legacy /data/my-runtime.accdb", u"/data/my-runtime.accdb"},  // a word that merely contains a switch stays
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseRole(c.line).startupDatabase, c.path);
}

TEST(Main, StartsThePluggedInRole) {
  // The classic and self-test starters write what they were given here, so one comparison shows
  // which role ran and with what.
  std::u16string seen;
  RoleStarters starters;
  starters.classic = [&](bool runtime, const std::u16string& path) {
    seen = (runtime ? u"runtime:" : u"design:") + path;
    return 0;
  };
  starters.selfTest = [&](const std::u16string& target, bool debugLines) {
    seen = u"selftest:" + target + (debugLines ? u"+debug" : u"");
    return 0;
  };
  EXPECT_EQ(Main(u"--legacy /runtime \"/srv/a b.accdb\"", starters), 0);
  EXPECT_EQ(seen, u"runtime:/srv/a b.accdb");
  EXPECT_EQ(Main(u"SelfTest --legacy", starters), 0);
  EXPECT_EQ(seen, u"selftest:");
  EXPECT_EQ(Main(u"selftest --DEBUG", starters), 0);
  EXPECT_EQ(seen, u"selftest:+debug");
  starters.core = [&](std::u16string_view line) {
    seen = u"core";
    CoreState core;
    return RunCore(core, line);
  };
  EXPECT_EQ(Main(u"", starters), 1);  // the host window is not plugged in
  EXPECT_EQ(Main(u"--pipe \"\"", starters), kCoreExitUsage);  // the core without a pipe name returns at once
}

// The unknown column tells the two uses of Role::Usage apart: empty for a call for help, otherwise
// the refused word in the letter case it was typed in, as with "/Runtime".
TEST(ChooseRole, HelpAndUnknownSwitchesAskForTheUsage) {
  struct Case {
    std::u16string line;
    Role role;
    std::u16string unknown;
  };
  const std::vector<Case> cases = {
      {u"--help", Role::Usage, u""},
      {u"--legacy -H", Role::Usage, u""},
      {u"/?", Role::Usage, u""},
      {u"selftest --help", Role::Usage, u""},  // help first
      {u"--frobnicate", Role::Usage, u"--frobnicate"},
      {u"--legacy --readonly x.accdb", Role::Usage, u"--readonly"},
      {u"--session abc", Role::Usage, u"--session"},  // a core switch without the core
      {u"--legacy \"-odd name.accdb\"", Role::Classic, u""},  // quoted: a value, not a switch
      {u"selftest --verbose", Role::SelfTest, u""},  // the self-test's switch wins
      {u"--legacy -RUNTIME", Role::Classic, u""},
      {u"/Runtime shop.accdb", Role::Usage, u"/Runtime"},
      {u"\"-runtime\"", Role::Host, u""},
      {u"shop.accdb", Role::Host, u""},
  };
  for (const auto& c : cases) {
    RoleChoice choice = ChooseRole(c.line);
    EXPECT_EQ(choice.role, c.role) << std::string(c.line.begin(), c.line.end());
    EXPECT_EQ(choice.unknownSwitch, c.unknown) << std::string(c.line.begin(), c.line.end());
  }
}

// The executable as a newcomer starts it, without a display: anything that
// tried to open a window would end with the no-display message instead.
TEST(StudioCommandLine, UsageUnknownOptionsAndAMissingPipeEndWithAMessage) {
  // Holds the captured output and serves as LOCALAPPDATA, so it has to outlive the runs; its
  // destructor deletes the folder.
  test::TempFolder scratch;
  // LOCALAPPDATA is both dropped and added because Environment appends without replacing; an
  // inherited entry would otherwise stay ahead of the new one.
  std::vector<std::string> env =
      test::Environment({"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LOCALAPPDATA="},
                        {"LOCALAPPDATA=" + scratch.path()});
  struct Case {
    std::vector<std::string> args;
    int code;
    // An empty text is found in any output, so "" means the stream is not checked, not that it was
    // silent.
    std::string out, err;  // texts the output must contain
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: quorindale", ""},
      {{"-h"}, 0, "--legacy [DATABASE]", ""},
      {{"--frobnicate"}, kExitUsage, "", "quorindale: unknown option --frobnicate\n\nUsage: quorindale"},
      {{"-runtime"}, kExitUsage, "", "quorindale: --legacy is needed for -runtime\n\nUsage: quorindale"},
      {{"--help"}, 0, "writes its log\n                        and ends (--debug: with its debug lines)\n  --pipe", ""},  // the self-test is built
      {{"--pipe", ""}, kCoreExitUsage, "", "--pipe needs the name of the host's pipe"},
      {{"--pipe", scratch.path() + "/nobody.sock", "--session", "s", "--parent", "1"}, kCoreExitFailed, "",
       "could not connect to the host's pipe " + scratch.path() + "/nobody.sock"},
  };
  // The runs share the same two output files; Spawn truncates them, so a case does not see the
  // text of the one before.
  for (const Case& c : cases) {
    test::Run r = test::RunStudio(c.args, env, scratch.path());
    ASSERT_TRUE(r.ending) << c.args[0] << " did not end";
    EXPECT_TRUE(r.ending->exited) << c.args[0] << " ended by signal " << r.ending->signal;
    EXPECT_EQ(r.ending->code, c.code) << c.args[0] << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(BuildCommandLine, QuotesArgumentsWithBlanks) {
  const char* argv[] = {"/opt/q/quorindale", "--pipe", "/tmp/a b.sock", "--session", "", "--parent", "42"};
  std::u16string line = BuildCommandLine(7, argv);
  EXPECT_EQ(line, u"--pipe \"/tmp/a b.sock\" --session \"\" --parent 42");
  // Reading the values back shows that the quotes survive the round trip: the blank stays inside
  // the path, and the empty session value keeps its place before --parent.
  EXPECT_EQ(GetCommandLineValue(line, u"--pipe"), u"/tmp/a b.sock");
  EXPECT_EQ(GetCommandLineValue(line, u"--session"), u"");
  EXPECT_EQ(GetCommandLineValue(line, u"--parent"), u"42");
  EXPECT_EQ(BuildCommandLine(1, argv), u"");
}

// An empty result covers a switch that was not found and a truly empty value alike. A repeated
// switch gives its first value, and an unclosed quote gives nothing, unlike SplitWords, which
// keeps such a word.
TEST(GetCommandLineValue, SwitchesAndQuotedValues) {
  struct Case {
    std::u16string line, sw, value;
  };
  const std::vector<Case> cases = {
      {u"--PIPE \\\\.\\pipe\\Quorindale.ab --session s1", u"--pipe", u"\\\\.\\pipe\\Quorindale.ab"},
      {u"--session   \"tok en\" x", u"--session", u"tok en"},
      {u"--session \"\"", u"--session", u""},
      {u"--session \"open", u"--session", u""},
      {u"--parent", u"--parent", u""},         // at the very end: not found
      {u"--parent=12 x", u"--parent", u""},    // glued with "=": not found
      {u"--parent 12 --parent 13", u"--parent", u"12"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetCommandLineValue(c.line, c.sw), c.value);
}

// Digits are read up to the first other character, with blanks skipped, and 0 stands for no usable
// number; 99999999999 does not fit 32 bits and gives 0 too.
TEST(LeadingProcessId, LeadingNumberOrZero) {
  EXPECT_EQ(LeadingProcessId(u"1234"), 1234);
  EXPECT_EQ(LeadingProcessId(u" 12 34"), 1234);  // blanks are ignored
  EXPECT_EQ(LeadingProcessId(u"77abc"), 77);
  EXPECT_EQ(LeadingProcessId(u"abc"), 0);
  EXPECT_EQ(LeadingProcessId(u""), 0);
  EXPECT_EQ(LeadingProcessId(u"99999999999"), 0);
}

// Counts above 1000 are cut to 1000, and empty, negative or non-numeric text falls back to 200.
// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 1e20 throws instead of
// being cut.
TEST(DiagHelpers, LineCountAndFileName) {
  EXPECT_EQ(DiagLineCount(u""), 200);
  EXPECT_EQ(DiagLineCount(u"5000"), 1000);
  EXPECT_EQ(DiagLineCount(u"-3"), 200);
  EXPECT_EQ(DiagLineCount(u"abc"), 200);
  EXPECT_EQ(DiagLineCount(u"2.5"), 2);
  EXPECT_EQ(DiagLineCount(u"3.5"), 4);
  EXPECT_THROW(DiagLineCount(u"1e20"), rt::Error);
  // Both slash and backslash end a folder part; a path ending in a slash has an empty file name.
  EXPECT_EQ(PathFileName(u"/data/shop.accdb"), u"shop.accdb");
  EXPECT_EQ(PathFileName(u"C:\\db\\a.mdb"), u"a.mdb");
  EXPECT_EQ(PathFileName(u"/data/"), u"");
  EXPECT_EQ(PathFileName(u"bare.accdb"), u"bare.accdb");
}

}  // namespace
