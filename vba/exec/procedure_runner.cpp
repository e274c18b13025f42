#include "vba/exec/procedure_runner.h"

#include <array>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"

namespace vba {

namespace {

ProcedureRunnerFn& InstalledRunner() {
  static ProcedureRunnerFn runner = nullptr;
  return runner;
}

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t lf = text.find(u'\n', start);
    if (lf == std::u16string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace

ProcedureRunnerFn InstallProcedureRunner(ProcedureRunnerFn runner) {
  ProcedureRunnerFn before = InstalledRunner();
  InstalledRunner() = runner;
  return before;
}

rt::Variant RunProcedure(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                         const rt::Variant& arguments) {
  ProcedureRunnerFn runner = InstalledRunner();
  if (!runner) rt::Raise(35, u"VbaInterpreter", u"Sub or Function not defined: " + rt::Trim(name));
  return runner(moduleText, form, name, arguments);
}

std::u16string NormaliseSourceLines(std::u16string_view text) {
  std::u16string unified;
  unified.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      unified += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      unified += text[i];
    }
  }
  const std::vector<std::u16string_view> pieces = SplitLines(unified);
  std::u16string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::u16string line = rt::RTrim(pieces[i]);
    while (line.size() >= 2 && !rt::LTrim(line).starts_with(u"'") && line.ends_with(u" _")) {
      line.resize(line.size() - 2);
      if (i + 1 < pieces.size()) {
        ++i;
        line += u' ';
        line += rt::Trim(pieces[i]);
      }
    }
    if (out.empty() && line.empty()) continue;
    if (!out.empty()) out += u'\n';
    out += line;
  }
  return out;
}

bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 6> kHeaders = {
      u"function ", u"sub ", u"public function ", u"public sub ", u"private function ", u"private sub "};
  const std::u16string wanted = rt::LowerCase(rt::Trim(name));
  if (moduleText.empty() || wanted.empty()) return false;
  const std::u16string normalised = NormaliseSourceLines(moduleText);
  for (std::u16string_view raw : SplitLines(normalised)) {
    const std::u16string line = rt::LowerCase(rt::Trim(raw));
    bool header = false;
    for (std::u16string_view h : kHeaders) header = header || line.starts_with(h);
    if (!header) continue;
    const std::u16string head = rt::Trim(std::u16string_view(line).substr(0, line.find(u'(')));
    // The words are separated by single blanks; the name is the last one.
    const size_t lastBlank = head.rfind(u' ');
    if (lastBlank == std::u16string::npos) continue;
    if (std::u16string_view(head).substr(lastBlank + 1) == wanted) return true;
  }
  return false;
}

}  // namespace vba
