// Program entry: the four process roles of the one executable, chosen from
// the command line's words (whole, unquoted, any letter case), in this order:
//   "--pipe"                      the core (windowless, serves the pipe)
//   a word "--help", "-h", "-?"   the usage text, then the process ends
//   or "/?"
//   "selftest" or "verifylive"    the self-test, then the process ends (a
//                                 word "--debug" adds its debug lines)
//   any other word beginning      "unknown option" and the usage text on
//   with "-" (not quoted)         standard error, exit code kExitUsage
//   "--legacy"                    the classic window ("/runtime" or
//                                 "-runtime" as a word sets runtime mode;
//                                 either word without "--legacy" asks for
//                                 the usage like an unknown switch)
//   anything else                 the host window
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::u16string_view kApplicationTitle = u"Quorindale Studio";

// Prepares the module-level state every role shares. Called once, first.
void InitModuleArrays();

// The title set at start ("Quorindale Studio").
const std::u16string& ApplicationTitle();
void SetApplicationTitle(std::u16string_view title);

// The command line as the program reads it: the arguments after the
// program's own path, joined with blanks; an argument that is empty or holds
// a blank, a tab or U+3000 is written in double quotes.
std::u16string BuildCommandLine(int argc, const char* const* argv);

// Exit code of a command line the program does not understand.
inline constexpr int kExitUsage = 2;

enum class Role { Core, SelfTest, Classic, Host, Usage };

struct RoleChoice {
  Role role = Role::Host;
  std::u16string unknownSwitch;    // usage only: the word refused, "" for a call for help
  bool runtimeMode = false;        // classic window only
  bool selfTestDebug = false;      // self-test only: a word "--debug" asks for its debug lines
  std::u16string startupDatabase;  // classic window only: the path to open, or ""
};

RoleChoice ChooseRole(std::u16string_view commandLine);

struct RoleStarters;

// What --help prints: the version, the roles (those without a starter marked
// as not built yet) and the options.
std::string UsageText(const RoleStarters& starters);

// The database path in a classic-window command line: the words left after
// the role switches ("--legacy", "/runtime", "-runtime", any case) are taken
// out, joined with single blanks, each without its surrounding quotes.
std::u16string ClassicStartupPath(std::u16string_view trimmedLine);

// The roles, plugged in by the executable's assembly point with what each
// role needs (the session it works for). The classic starter sets the
// runtime mode, shows MainForm, arranges its panes and opens the path when
// it is not empty; the core's serves the pipe its command line names. Each
// returns the process's exit code when its role has ended (a window role
// after its window closed).
struct RoleStarters {
  std::function<int()> hostWindow;                                           // StudioWebForm
  std::function<int(bool runtimeMode, const std::u16string& path)> classic;  // MainForm; path may be ""
  std::function<int(const std::u16string& targetPath, bool debugLines)> selfTest;  // RunLiveSelfTest
  std::function<int(std::u16string_view commandLine)> core;                      // RunCore
};

// Starts the role the command line asks for and returns the process's exit
// code when the role has ended. A role without a starter says on standard
// output that it is not built yet and gives 1.
int Main(std::u16string_view commandLine, const RoleStarters& starters = {});

}  // namespace app
