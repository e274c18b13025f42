/*
 * Builds the text of the VBA code window as a list of lines: a header, the module's source or a
 * sample module in its place, and the immediate window with its history. BuildVbaCodeWindowText
 * checks the design lock first, then asks ModuleSourceText for the source, which is cut into lines
 * and indented. The shell state is only read here, so the lines are a snapshot and have to be
 * built again after the module or the history changes.
 */
#include "shell_core/code_window_text.h"

#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "shell_core/shell_state.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace classic {

namespace {

// Splits at CR LF only; a lone CR or LF stays inside its line. "a", CR LF, "b" gives two lines, a
// text that ends in CR LF gives an empty last line, and an empty text gives one empty line.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

// Tries the sources in turn and stops at the first text that isn't blank: the object definition,
// the active module, the active form's module, and last the name without its first four
// characters. The order decides which source wins when several exist. The text is returned
// untrimmed, so indentation survives.
std::u16string ModuleSourceText(const ShellState& s, const std::u16string& moduleName) {
  std::u16string source;
  auto found = [&] { return !rt::Trim(source).empty(); };
  objects::Database* db = s.Database().get();
  // Without an active database this lookup is skipped, but the later ones still run with the same
  // db pointer.
  if (GetActiveDatabase(s)) {
    std::u16string sourceName, message;
    source = vba::LoadObjectDefinition(s.session.classicLink, db, u"MODULE", moduleName, sourceName, message);
  }
  if (!found() && catalog::StartsWithFolded(moduleName, u"MOD_") && !rt::Trim(s.activeModuleName).empty())
    source = vba::GetModuleSource(db, s.activeModuleName);
  if (!found() && !rt::Trim(s.activeFormName).empty()) source = vba::GetModuleSource(db, u"Form_" + s.activeFormName);
  // Four is the length of "MOD_", so "MOD_Tax" is looked up as "Tax". The size test leaves at
  // least one character to look up.
  if (!found() && moduleName.size() > 4) source = vba::GetModuleSource(db, moduleName.substr(4));
  // A source of blanks only becomes an empty string, so the caller can decide with empty() alone.
  return found() ? source : std::u16string();
}

// Returns nullopt only for a locked design, with the reason in errorText. Otherwise there is a
// result, even when no source was found.
std::optional<std::vector<std::u16string>> BuildVbaCodeWindowText(const ShellState& s, const std::u16string& moduleName,
                                                                  std::u16string& errorText) {
  if (IsDesignLocked(s)) {
    errorText = u"Design access denied: VBA code editor is locked in compiled applications.";
    return std::nullopt;
  }
  // Clears a message left from an earlier call, so errorText is empty whenever lines are returned.
  errorText.clear();
  const std::u16string equals(80, u'='), dashes(80, u'-');
  std::vector<std::u16string> lines = {equals,
                                       u"  QUORINDALE STUDIO - VBA CODE EDITOR & IMMEDIATE WINDOW",
                                       u"  Active Module: [" + moduleName + u"]",
                                       equals,
                                       u"  Option Compare Database",
                                       u"  Option Explicit",
                                       u""};
  const std::u16string source = ModuleSourceText(s, moduleName);
  if (!source.empty()) {
    // Attribute lines are module metadata that the VBA editor doesn't show either. The trim is for
    // the test only; lines that are kept retain their own indentation.
    for (const std::u16string& line : SplitLines(source))
      if (!catalog::StartsWithFolded(rt::Trim(line), u"Attribute ")) lines.push_back(u"  " + line);
  } else {
    // The table name goes into the DCount call of the sample, so the sample refers to the active
    // record source when there is one.
    const std::u16string table = s.activeRecordSource.empty() ? u"Customers" : s.activeRecordSource;
    // Elements of an initializer list are const, so each is copied into line, and that copy can
    // then be moved.
    for (std::u16string line : std::initializer_list<std::u16string>{
             u"  ' Standard Dedodu Form & Database Event Module", u"  Public Sub Form_Load()",
          u"      ' Initialize bound controls and verify domain lookups", u"      Dim totalRows As Long",
          u"      totalRows = StudioController.DCount(\"*\", \"" + table + u"\")",
          u"      Debug.Print \"Loaded records: \" & CStr(totalRows)", u"  End Sub", u"",
          u"  Public Function CalculateTax(ByVal netAmount As Double) As Double",
          u"      CalculateTax = Round(netAmount * 0.15, 2)", u"  End Function"})
      lines.push_back(std::move(line));
  }
  lines.push_back(u"");
  lines.push_back(dashes);
  lines.push_back(u"  IMMEDIATE WINDOW (Interactive Expression & Domain Aggregate Runner):");
  lines.push_back(u"  Supported: DLookup, DCount, DSum, DAvg, DMin, DMax, IIf, Format, Date, Mid...");
  lines.push_back(dashes);
  // Both the flag and a non-empty list are needed; otherwise the placeholder line is shown.
  if (s.immediateHistoryMade && !s.immediateHistory.empty()) {
    for (const std::u16string& h : s.immediateHistory) lines.push_back(u"  " + h);
  } else {
    lines.push_back(u"  (No expressions evaluated yet. Click 'Eval Expr (?)' to evaluate an expression.)");
  }
  lines.push_back(equals);
  return lines;
}

}  // namespace classic
