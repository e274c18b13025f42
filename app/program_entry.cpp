/*
 * Turns a process's arguments into one command line, picks the role that line asks for and runs
 * the starter plugged in for it. BuildCommandLine quotes what SplitWords would otherwise cut
 * apart, so the two have to agree on what separates words. ChooseRole tests its switches in a
 * fixed order and returns at the first match; Main acts on that choice and hands back an exit
 * code. The application title is the one piece of state kept here.
 */
#include "app/program_entry.h"

#include <cstdio>
#include <vector>

#include "app/version.h"
#include "automation/text.h"

namespace app {

namespace {

// Built on the first call, so other static initialisers can use it in any order; it stays empty
// until SetApplicationTitle is called.
std::u16string& Title() {
  static std::u16string title;
  return title;
}

// Tests the same three characters as IsWordBreak; one missing here would let SplitWords split a
// single argument in two. An empty argument needs quotes too, or it would vanish from the line.
bool NeedsQuotes(std::u16string_view arg) {
  if (arg.empty()) return true;
  for (char16_t c : arg)
    if (c == u' ' || c == u'\t' || c == u'\u3000') return true;
  return false;
}

bool IsWordBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; }

struct Word {
  std::u16string text;
  bool quoted;  // it began with a double quote: a value, never a switch
};

// Words of a command line; a double-quoted stretch belongs to its word and
// loses its quotes.
std::vector<Word> SplitWords(std::u16string_view line) {
  std::vector<Word> words;
  Word word{{}, false};
  bool inWord = false, quoted = false;
  for (char16_t c : line) {
    if (c == u'"') {
      // Set only when the quote opens the word: "-x" is a value, while -"x" yields the same text
      // but still counts as a switch.
      if (!inWord) word.quoted = true;
      quoted = !quoted;
      // A quote alone starts a word, so an empty pair of quotes yields an empty word instead of
      // nothing.
      inWord = true;
    } else if (IsWordBreak(c) && !quoted) {
      if (inWord) words.push_back(std::move(word));
      // The moved-from word has no dependable content, and its quoted flag must not leak into the
      // next one.
      word = Word{{}, false};
      inWord = false;
    } else {
      word.text += c;
      inWord = true;
    }
  }
  // The last word has no break after it. An unclosed quote also ends here, having taken in every
  // blank up to the end of the line.
  if (inWord) words.push_back(std::move(word));
  return words;
}

bool IsHelpSwitch(const Word& w) {
  return !w.quoted && (rt::UpperEquals(w.text, u"--help") || rt::UpperEquals(w.text, u"-h") ||
                       w.text == u"-?" || w.text == u"/?");
}

// A word that looks like a switch ("-" first) but is none the window roles
// know.
bool IsUnknownSwitch(const Word& w) {
  // The /runtime form needs no exemption, as it does not begin with a dash.
  return !w.quoted && w.text.starts_with(u"-") && !rt::UpperEquals(w.text, u"--legacy") &&
         !rt::UpperEquals(w.text, u"-runtime");
}

bool IsRuntimeSwitch(const Word& w) {
  return !w.quoted && (rt::UpperEquals(w.text, u"-runtime") || rt::UpperEquals(w.text, u"/runtime"));
}

// The role switches are whole unquoted words of the line: a file name that
// merely contains "selftest" or "--legacy" is a value, never a switch.
bool HasSwitch(const std::vector<Word>& words, std::u16string_view name) {
  for (const Word& w : words)
    if (!w.quoted && rt::UpperEquals(w.text, name)) return true;
  return false;
}

int NotBuilt(const char* what) {
  std::printf("Quorindale Studio: the %s is not built yet.\n", what);
  std::fflush(stdout);
  return 1;
}

}  // namespace

void InitModuleArrays() {
  // The fixed tables of the other subsystems (journal registry, text sort
  // keys, call frames, QR code fields) live zero-initialised in their own
  // layers; nothing of this layer needs preparing before Main.
}

const std::u16string& ApplicationTitle() { return Title(); }
void SetApplicationTitle(std::u16string_view title) { Title() = title; }

std::u16string BuildCommandLine(int argc, const char* const* argv) {
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    std::u16string arg = rt::Utf8ToUtf16(argv[i]);
    if (i > 1) line += u' ';
    if (NeedsQuotes(arg)) {
      line += u'"';
      line += arg;
      line += u'"';
    } else {
      line += arg;
    }
  }
  return line;
}

std::u16string ClassicStartupPath(std::u16string_view trimmedLine) {
  std::u16string path;
  for (const Word& w : SplitWords(trimmedLine)) {
    if (rt::UpperEquals(w.text, u"--legacy") || rt::UpperEquals(w.text, u"/runtime") ||
        rt::UpperEquals(w.text, u"-runtime"))
      continue;
    // An unquoted path with blanks is put together again: --legacy /data/My Shop.mdb gives
    // /data/My Shop.mdb, though a run of several blanks shrinks to one.
    if (!path.empty()) path += u' ';
    path += w.text;
  }
  return path;
}

RoleChoice ChooseRole(std::u16string_view commandLine) {
  RoleChoice choice;
  std::u16string trimmed = rt::Trim(commandLine);
  std::vector<Word> words = SplitWords(trimmed);
  // Must come first: the core's own --session and --parent would be refused as unknown switches
  // below.
  if (HasSwitch(words, u"--pipe")) {
    choice.role = Role::Core;
    return choice;
  }
  for (const Word& w : words) {
    if (IsHelpSwitch(w)) {
      choice.role = Role::Usage;
      return choice;
    }
  }
  // Checked before the unknown switches, because --debug is not among those IsUnknownSwitch lets
  // through.
  if (HasSwitch(words, u"selftest") || HasSwitch(words, u"verifylive")) {
    choice.role = Role::SelfTest;
    for (const Word& w : words)
      if (!w.quoted && rt::UpperEquals(w.text, u"--debug")) choice.selfTestDebug = true;
    return choice;
  }
  for (const Word& w : words) {
    if (IsUnknownSwitch(w)) {
      choice.role = Role::Usage;
      choice.unknownSwitch = w.text;
      return choice;
    }
  }
  const bool legacy = HasSwitch(words, u"--legacy");
  // The runtime switch belongs to the classic window; alone it would do
  // nothing, so it is refused rather than ignored.
  if (!legacy) {
    for (const Word& w : words) {
      if (IsRuntimeSwitch(w)) {
        choice.role = Role::Usage;
        choice.unknownSwitch = w.text;
        return choice;
      }
    }
  }
  if (legacy) {
    choice.role = Role::Classic;
    choice.runtimeMode = HasSwitch(words, u"/runtime") || HasSwitch(words, u"-runtime");
    choice.startupDatabase = ClassicStartupPath(trimmed);
  }
  return choice;
}

std::string UsageText(const RoleStarters& starters) {
  constexpr const char* kNotBuilt = "                        (not built yet: says so and ends)\n";
  // The version's std::string enters at the first +, so every later + appends to a string; two
  // bare character pointers could not be added.
  return "Usage: quorindale [--legacy [-runtime] [DATABASE] | selftest [--debug] | verifylive | --help]\n"
         "Quorindale Studio " + rt::Utf16ToUtf8(kStudioVersion) + "\n"
         "\n"
         "Roles:\n"
         "  (no arguments)        the studio: the web interface in a window, served by a core\n"
         "                        process that the window starts itself\n" +
         (starters.hostWindow ? "" : kNotBuilt) +
         "  --legacy [DATABASE]   the classic window, opening DATABASE when given\n" +
         (starters.classic ? "" : kNotBuilt) +
         "  -runtime, /runtime    with --legacy: the classic window in runtime mode\n"
         "  selftest, verifylive  the engine self-test against scratch databases; writes its log\n"
         "                        and ends (--debug: with its debug lines)\n" +
         (starters.selfTest ? "" : kNotBuilt) +
         "  --pipe NAME --session ID --parent PID\n"
         "                        the windowless core; the window starts it with these values\n"
         "                        (docs/core-protocol.md)\n" +
         (starters.core ? "" : kNotBuilt) +
         "\n"
         "Options:\n"
         "  -h, --help            print this text and end\n"
         "\n"
         "The window needs a display. Without one, start it under a virtual display\n"
         "(xvfb-run -a quorindale; -a takes a free display) or with QT_QPA_PLATFORM=offscreen.\n";
}

int Main(std::u16string_view commandLine, const RoleStarters& starters) {
  RoleChoice choice = ChooseRole(commandLine);
  switch (choice.role) {
    case Role::Core:
      // The core gets the untouched line, since ChooseRole keeps none of the values that follow
      // --pipe.
      return starters.core ? starters.core(commandLine) : NotBuilt("core");
    case Role::Usage:
      // A refused word is never empty, as it begins with a dash or is /runtime, so an empty one
      // means a call for help, which succeeds and goes to standard output.
      if (choice.unknownSwitch.empty()) {
        std::fputs(UsageText(starters).c_str(), stdout);
        std::fflush(stdout);
        return 0;
      }
      std::fprintf(stderr, "quorindale: %s %s\n\n%s",
                   rt::UpperEquals(choice.unknownSwitch, u"-runtime") || rt::UpperEquals(choice.unknownSwitch, u"/runtime")
                       ? "--legacy is needed for"
                       : "unknown option",
                   rt::Utf16ToUtf8(choice.unknownSwitch).c_str(), UsageText(starters).c_str());
      std::fflush(stderr);
      return kExitUsage;
    case Role::SelfTest:
      return starters.selfTest ? starters.selfTest(u"", choice.selfTestDebug) : NotBuilt("self-test");
    case Role::Classic:
      return starters.classic ? starters.classic(choice.runtimeMode, choice.startupDatabase)
                              : NotBuilt("classic window");
    case Role::Host:
      return starters.hostWindow ? starters.hostWindow() : NotBuilt("host window");
  }
  // Every enumerator returns above; this serves only a value outside the enum.
  return 1;
}

}  // namespace app
