#include "app/program_entry.h"

#include <cstdio>
#include <vector>

#include "app/core_main.h"
#include "automation/text.h"

namespace app {

namespace {

std::u16string& Title() {
  static std::u16string title;
  return title;
}

bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view word) {
  return rt::UpperCase(text).find(rt::UpperCase(word)) != std::u16string::npos;
}

bool NeedsQuotes(std::u16string_view arg) {
  if (arg.empty()) return true;
  for (char16_t c : arg)
    if (c == u' ' || c == u'\t' || c == u'\u3000') return true;
  return false;
}

bool IsWordBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; }

// Words of a command line; a double-quoted stretch belongs to its word and
// loses its quotes.
std::vector<std::u16string> SplitWords(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::u16string word;
  bool inWord = false, quoted = false;
  for (char16_t c : line) {
    if (c == u'"') {
      quoted = !quoted;
      inWord = true;
    } else if (IsWordBreak(c) && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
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
  for (const std::u16string& w : SplitWords(trimmedLine)) {
    if (rt::UpperEquals(w, u"--legacy") || rt::UpperEquals(w, u"/runtime") || rt::UpperEquals(w, u"-runtime"))
      continue;
    if (!path.empty()) path += u' ';
    path += w;
  }
  return path;
}

RoleChoice ChooseRole(std::u16string_view commandLine) {
  RoleChoice choice;
  if (ContainsIgnoreCase(commandLine, u"--pipe")) {
    choice.role = Role::Core;
    return choice;
  }
  std::u16string trimmed = rt::Trim(commandLine);
  if (ContainsIgnoreCase(trimmed, u"selftest") || ContainsIgnoreCase(trimmed, u"verifylive")) {
    choice.role = Role::SelfTest;
  } else if (ContainsIgnoreCase(trimmed, u"--legacy")) {
    choice.role = Role::Classic;
    choice.runtimeMode = ContainsIgnoreCase(trimmed, u"/runtime") || ContainsIgnoreCase(trimmed, u"-runtime");
    choice.startupDatabase = ClassicStartupPath(trimmed);
  }
  return choice;
}

int Main(std::u16string_view commandLine, const RoleStarters& starters) {
  RoleChoice choice = ChooseRole(commandLine);
  switch (choice.role) {
    case Role::Core:
      RunCore(std::u16string(commandLine));
      return 0;
    case Role::SelfTest:
      return starters.selfTest ? starters.selfTest(u"") : NotBuilt("self-test");
    case Role::Classic:
      return starters.classic ? starters.classic(choice.runtimeMode, choice.startupDatabase)
                              : NotBuilt("classic window");
    case Role::Host:
      return starters.hostWindow ? starters.hostWindow() : NotBuilt("host window");
  }
  return 1;
}

}  // namespace app
