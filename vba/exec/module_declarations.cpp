/*
 * Turns declaration text into interpreter state and parameter text into names and defaults. The
 * scan matches upper-cased copies of each line but cuts names and values from the original, then
 * files them under lower-case keys in two dictionaries shared through Scopes(). The two parameter
 * functions keep no state and each read the same raw parameter text.
 */
#include "vba/exec/module_declarations.h"

#include "automation/dictionary.h"
#include "platform/win_pal.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/operators.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/dim_statements.h"
#include "vba/exec/statement_text.h"

namespace vba {

void ScanModuleDeclarations(const std::vector<std::u16string>& lines) {
  InterpreterScopes& s = Scopes();
  if (!s.ModuleVariableNames) s.ModuleVariableNames = platform::NewDictionary();
  if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
  struct Prefix {
    std::u16string_view upper;
    bool constant;
  };
  // First match wins, so the Const forms must precede the bare ones: otherwise "Private Const A =
  // 1" would match "PRIVATE " and be read as a variable.
  static constexpr Prefix kPrefixes[] = {{u"PRIVATE CONST ", true}, {u"PUBLIC CONST ", true}, {u"CONST ", true},
                                         {u"PRIVATE ", false},      {u"PUBLIC ", false},      {u"DIM ", false}};
  static constexpr std::u16string_view kHeaders[] = {u"SUB ",        u"FUNCTION ",        u"PRIVATE SUB",
                                                     u"PUBLIC SUB", u"PRIVATE FUNCTION", u"PUBLIC FUNCTION"};
  for (const std::u16string& line : lines) {
    const std::u16string t = rt::Trim(line);
    const std::u16string u = rt::UpperCase(t);
    // Tested before the prefixes, since "Private Sub X" also starts with "PRIVATE ".
    for (std::u16string_view h : kHeaders)
      if (u.starts_with(h)) return;
    std::u16string rest;
    bool constant = false;
    for (const Prefix& p : kPrefixes) {
      if (u.starts_with(p.upper)) {
        rest = rt::Trim(std::u16string_view(t).substr(p.upper.size()));
        constant = p.constant;
        break;
      }
    }
    // Also drops lines without a listed prefix, such as "Option Explicit".
    if (rest.empty()) continue;
    const std::u16string restUpper = rt::UpperCase(rest);
    if (restUpper.starts_with(u"DECLARE ") || restUpper.starts_with(u"TYPE ") || restUpper.starts_with(u"ENUM ")) {
      continue;
    }
    for (const std::u16string& item : SplitArgumentList(rest)) {
      const DeclaredItem d = ReadDeclaredItem(item);
      if (d.name.empty()) continue;
      const rt::Variant key(rt::LowerCase(d.name));
      s.ModuleVariableNames->SetItem(key, rt::Variant(true));
      if (constant && !d.valueText.empty()) {
        // Overwrites what is stored, unlike the variable branch below, which evaluates array
        // bounds only for a missing key.
        s.GlobalVariables->SetItem(key, EvalExpr(d.valueText));
      } else if (!s.GlobalVariables->Exists(key)) {
        s.GlobalVariables->SetItem(key, d.boundsText.empty() ? rt::Variant()
                                                             : BuildArrayValue(d.boundsText, rt::Variant(), false));
      }
    }
  }
}

std::u16string ParseParameter(std::u16string_view text) {
  std::u16string p = rt::Trim(text);
  static constexpr std::u16string_view kWords[] = {u"optional ", u"byval ", u"byref "};
  // Restarts after each removal, so "Optional ByVal x" loses "Optional " in one pass and "ByVal "
  // in the next.
  for (bool removed = true; removed;) {
    removed = false;
    const std::u16string lower = rt::LowerCase(p);
    for (std::u16string_view w : kWords) {
      if (lower.starts_with(w)) {
        p = rt::Trim(std::u16string_view(p).substr(w.size()));
        removed = true;
        break;
      }
    }
  }
  // "[Qty] As Long = 5" becomes "[Qty] As Long" here, then "[Qty]", and finally "qty".
  if (const size_t eq = p.find(u'='); eq != std::u16string::npos) p = rt::Trim(std::u16string_view(p).substr(0, eq));
  if (const size_t as = FindNoCase(p, u" As "); as != std::u16string::npos) {
    p = rt::Trim(std::u16string_view(p).substr(0, as));
  }
  if (p.size() >= 2 && p.front() == u'[' && p.back() == u']') p = rt::Trim(std::u16string_view(p).substr(1, p.size() - 2));
  return rt::LowerCase(rt::Trim(p));
}

std::u16string ParamDefaultText(std::u16string_view text) {
  const int32_t p = FindComparisonOperator(text, u"=");
  if (p <= 0) return {};
  // The position counts from 1, so as a zero-based offset it lands just past "=": "x = 5" gives 3,
  // leaving "5" after trimming.
  return rt::Trim(text.substr(static_cast<size_t>(p)));
}

}  // namespace vba
