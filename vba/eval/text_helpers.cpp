/*
 * Cuts plain texts into arguments, and tests and unwraps string literals. SplitArgumentList feeds
 * its text through TopLevelScan to find the commas that divide; EvalStringArgument asks
 * IsStringLiteral first and turns to the evaluator only when the text is not one whole literal.
 * The functions share no state, and the texts they return are copies of their own.
 */
#include "vba/eval/text_helpers.h"

#include <array>

#include "automation/conv.h"
#include "automation/text.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/value_operators.h"

namespace vba {

namespace {

// The quote and parenthesis state of a scan at the top level of a text.
struct TopLevelScan {
  bool inQuotes = false;
  int32_t depth = 0;
  // Must see each character once and in order. A doubled quote flips inQuotes twice, so the scan
  // is inside the string again after it.
  bool TestsAt(char16_t c) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      return false;
    }
    if (inQuotes) return false;
    if (c == u'(') {
      ++depth;
      return false;
    }
    if (c == u')') {
      if (depth > 0) --depth;
      return false;
    }
    return depth == 0;
  }
};

}  // namespace

std::vector<std::u16string> SplitArgumentList(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  const std::u16string t = rt::Trim(text);
  if (t.empty()) return pieces;
  pieces.reserve(8);
  size_t start = 0;
  TopLevelScan scan;
  for (size_t i = 0; i < t.size(); ++i) {
    if (scan.TestsAt(t[i]) && t[i] == u',') {
      pieces.push_back(rt::Trim(std::u16string_view(t).substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last piece has no comma after it; for "a," it is empty but still counts.
  pieces.push_back(rt::Trim(std::u16string_view(t).substr(start)));
  return pieces;
}

std::u16string EvalStringArgument(InterpreterScopes& run, std::u16string_view text) {
  const std::u16string t = rt::Trim(text);
  if (IsStringLiteral(t)) return UnquoteStringLiteral(t);
  return rt::TextOrDefault(EvalExpr(run, t), u"");
}

bool IsArgPresent(const std::vector<std::u16string>& args, int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(args.size()) && !rt::Trim(args[static_cast<size_t>(index)]).empty();
}

bool IsStringLiteral(std::u16string_view text) {
  if (text.size() < 2 || text.front() != u'"' || text.back() != u'"') return false;
  const size_t last = text.size() - 1;
  for (size_t i = 1; i < last; ++i) {
    if (text[i] != u'"') continue;
    // The pair must end before the closing quote: in "a"" the inner quote has only the closing one
    // to pair with, so the text is no literal.
    if (i + 1 < last && text[i + 1] == u'"') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

std::u16string UnquoteStringLiteral(std::u16string_view text) {
  if (text.size() <= 2) return {};
  std::u16string out;
  const std::u16string_view inner = text.substr(1, text.size() - 2);
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second quote of a pair, so a""b gives a"b.
    if (inner[i] == u'"' && i + 1 < inner.size() && inner[i + 1] == u'"') ++i;
  }
  return out;
}

std::u16string StripOuterQuotes(std::u16string_view text) {
  std::u16string t = rt::Trim(text);
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') return t.substr(1, t.size() - 2);
  return t;
}

}  // namespace vba
