/*
 * Tests a Select value against the clauses of one Case line, from left to right. EvalCaseTest cuts
 * out and trims each clause, and ClauseMatches picks the comparison by the clause's opening
 * characters. Clauses without a known "Is" operator go through EvalExpr to EqualValues.
 */
#include "vba/exec/select_case.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/operators.h"

namespace vba {

namespace {

std::u16string TextOf(const rt::Variant& v) { return rt::ToText(CoalesceValue(v, rt::Variant(u""))); }

// Equality as the variant comparison without a locale: numbers by value,
// texts code unit by code unit, a text against a number by its numeric
// reading when it has one.
bool EqualValues(const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull() || b.isNull()) return false;
  const bool aText = a.isString(), bText = b.isString();
  if (aText && bText) return a.str() == b.str();
  // Just one side is a text: "5" matches 5, while "abc" has no numeric reading and matches no
  // number.
  if (aText != bText) {
    const std::u16string& text = aText ? a.str() : b.str();
    const std::optional<double> n = rt::TryParseNumberText(text);
    if (!n) return false;
    return *n == rt::ToDouble(aText ? b : a);
  }
  if (a.isEmpty() && b.isEmpty()) return true;
  // Two non-text values reach this point; objects and arrays are ruled out before the conversion
  // to a number.
  if (a.isObject() || b.isObject() || a.isArray() || b.isArray()) return false;
  return rt::ToDouble(a) == rt::ToDouble(b);
}

bool ClauseMatches(const rt::Variant& value, const std::u16string& clause) {
  const std::u16string u = rt::UpperCase(clause);
  auto operandAfter = [&](char16_t c) { return EvalExpr(std::u16string_view(clause).substr(clause.find(c) + 1)); };
  // The two-character operators come first: "Is >= 5" also starts with "IS >", and that branch
  // would take "= 5" as its operand.
  if (u.starts_with(u"IS >=")) return NumericValue(value) >= NumericValue(operandAfter(u'='));
  if (u.starts_with(u"IS <=")) return NumericValue(value) <= NumericValue(operandAfter(u'='));
  if (u.starts_with(u"IS <>")) return TextOf(value) != TextOf(operandAfter(u'>'));
  if (u.starts_with(u"IS >")) return NumericValue(value) > NumericValue(operandAfter(u'>'));
  if (u.starts_with(u"IS <")) return NumericValue(value) < NumericValue(operandAfter(u'<'));
  return EqualValues(value, EvalExpr(clause));
}

}  // namespace

bool EvalCaseTest(const rt::Variant& value, std::u16string_view clauseList) {
  size_t start = 0;
  while (true) {
    const size_t comma = clauseList.find(u',', start);
    // For "1, 2" the comma is at 1, so the clauses are "1" and, from position 2, "2". An empty
    // list still tests one empty clause.
    const std::u16string clause =
        rt::Trim(clauseList.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
    if (ClauseMatches(value, clause)) return true;
    if (comma == std::u16string_view::npos) return false;
    start = comma + 1;
  }
}

}  // namespace vba
