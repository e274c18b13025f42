/*
 * Evaluates one expression text by cutting it at a single operator and evaluating both sides
 * recursively. EvalBinaryExpr tries the operators from the loosest binding to the tightest; the
 * first one found decides the cut, SplitAt trims the two sides, and EvalExpr brings each side to a
 * value, so tighter operators are handled deeper in the recursion. The finder functions feed a
 * TopLevelScan character by character and report 1-based positions, which leaves 0 free to mean
 * not found. Changing the order of the steps in EvalBinaryExpr changes the precedence of the
 * language.
 */
#include "vba/eval/operators.h"

#include <cmath>
#include <limits>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/text_limits.h"

namespace vba {

namespace {

constexpr std::u16string_view kSource = u"VbaInterpreter";

// A Double result of an operator; one beyond the Double range overflows.
rt::Variant CheckedDouble(double d) {
  // Infinity alone is caught here; a NaN would pass, so the power step tests for NaN before it
  // calls this.
  if (std::isinf(d)) rt::Raise(6, {});
  return rt::Variant(d);
}

struct Split {
  std::u16string left, right;
};
// pos must be a position that a finder returned, not 0. For "1 + 2" with " + " found at 2 and
// opLength 3, i is 1, the left side is "1" and the right side starts at index 4, giving "2".
Split SplitAt(std::u16string_view text, int32_t pos, size_t opLength) {
  const size_t i = static_cast<size_t>(pos - 1);
  return {rt::Trim(text.substr(0, i)), rt::Trim(text.substr(i + opLength))};
}

// UpperChar equality, with the plain letters and signs compared directly:
// the scanners test every position of a text against every operator.
bool SameIgnoringCase(char16_t a, char16_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) {
    // Only a to z move, by 0x20: 'x' (0x78) becomes 'X' (0x58). A pair with a character from 0x80
    // up takes the UpperChar path below.
    const auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c; };
    return fold(a) == fold(b);
  }
  return rt::UpperChar(a) == rt::UpperChar(b);
}

// A text is refused even when it reads as a number, so "05" = 5 compares the texts "05" and "5"
// and is False.
bool IsNumericNonText(const rt::Variant& v) { return !v.isString() && rt::IsNumeric(v); }

rt::Variant Compare(std::u16string_view op, const std::u16string& leftText, const std::u16string& rightText) {
  if (op == u"=" || op == u"<>") {
    const rt::Variant l = EvalExpr(leftText);
    const rt::Variant r = EvalExpr(rightText);
    bool equal;
    if (IsNumericNonText(l) && IsNumericNonText(r)) {
      equal = rt::ToDouble(l) == rt::ToDouble(r);
    } else {
      // Null and Empty both read as "" here, which makes Null = "" True, while Null = 0 compares
      // "" with "0" and is False.
      equal = rt::TextOrDefault(l, u"") == rt::TextOrDefault(r, u"");
    }
    return rt::Variant(op == u"=" ? equal : !equal);
  }
  // The ordering comparisons read the right side first.
  const double r = NumericValue(EvalExpr(rightText));
  const double l = NumericValue(EvalExpr(leftText));
  if (op == u"<") return rt::Variant(l < r);
  if (op == u"<=") return rt::Variant(l <= r);
  if (op == u">") return rt::Variant(l > r);
  return rt::Variant(l >= r);
}

// Mod and \: the divisor (read first) and the dividend rounded half to even
// to 32-bit integers.
rt::Variant IntegerDivision(const Split& s, bool remainder) {
  const int32_t divisor = rt::RoundToLong(NumericValue(EvalExpr(s.right)));
  if (divisor == 0) rt::Raise(11, kSource, remainder ? u"Division by zero (Mod)" : u"Division by zero (\\)");
  const int32_t dividend = rt::RoundToLong(NumericValue(EvalExpr(s.left)));
  // The quotient 2147483648 does not fit 32 bits, and C++ leaves both / and % undefined for this
  // pair, so Mod raises as well.
  if (dividend == std::numeric_limits<int32_t>::min() && divisor == -1) rt::Raise(6, {});
  return rt::Variant(remainder ? int32_t(dividend % divisor) : int32_t(dividend / divisor));
}

}  // namespace

// Every character must be passed once and in order from the start of the text, as the state is
// built up from them. A doubled quote inside a string toggles twice and leaves the state as it
// was.
bool TopLevelScan::TestsAt(char16_t c) {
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

bool OperatorAt(std::u16string_view text, size_t i, std::u16string_view op) {
  if (op.empty() || i + op.size() > text.size()) return false;
  for (size_t k = 0; k < op.size(); ++k)
    if (!SameIgnoringCase(text[i + k], op[k])) return false;
  return true;
}

int32_t FindComparisonOperator(std::u16string_view text, std::u16string_view op) {
  // Without this test the unsigned subtraction below would wrap for a text shorter than the
  // operator.
  if (text.size() < op.size()) return 0;
  TopLevelScan scan;
  const size_t lastStart = text.size() - op.size();
  for (size_t i = 0; i <= lastStart; ++i)
    if (scan.TestsAt(text[i]) && OperatorAt(text, i, op)) return static_cast<int32_t>(i + 1);
  return 0;
}

int32_t FindTopLevelOperator(std::u16string_view text, std::u16string_view op) {
  if (text.size() < op.size()) return 0;
  TopLevelScan scan;
  // Each match overwrites the earlier one, so the last stays and equal operators group from the
  // left: 2 ^ 3 ^ 2 is cut at the second "^" and gives 8 ^ 2 = 64.
  int32_t found = 0;
  const size_t lastStart = text.size() - op.size();
  for (size_t i = 0; i <= lastStart; ++i)
    if (scan.TestsAt(text[i]) && OperatorAt(text, i, op)) found = static_cast<int32_t>(i + 1);
  return found;
}

int32_t FindLastOfTwoOperators(std::u16string_view text, std::u16string_view op1, std::u16string_view op2,
                               std::u16string& matched) {
  matched.clear();
  TopLevelScan scan;
  int32_t found = 0;
  // The loop runs to the end of the text because the two operators may differ in length;
  // OperatorAt does the bounds check.
  for (size_t i = 0; i < text.size(); ++i) {
    if (!scan.TestsAt(text[i])) continue;
    if (OperatorAt(text, i, op1)) {
      found = static_cast<int32_t>(i + 1);
      matched.assign(op1);
    } else if (OperatorAt(text, i, op2)) {
      found = static_cast<int32_t>(i + 1);
      matched.assign(op2);
    }
  }
  return found;
}

double NumericValue(const rt::Variant& v) { return rt::NumericReading(v); }

rt::Variant ApplyLogicalOperator(const rt::Variant& left, const rt::Variant& right, std::u16string_view op) {
  if (op != u"AND" && op != u"OR" && op != u"XOR") return {};
  if (left.isBoolean() && right.isBoolean()) {
    const bool l = left.boolean(), r = right.boolean();
    return rt::Variant(op == u"AND" ? (l && r) : op == u"OR" ? (l || r) : (l != r));
  }
  if (IsNumericNonText(left) && IsNumericNonText(right)) {
    // A Boolean paired with a number lands here with True as -1, so True And 5 is -1 & 5 = 5.
    const int32_t l = rt::ToLong(left), r = rt::ToLong(right);
    return rt::Variant(int32_t(op == u"AND" ? (l & r) : op == u"OR" ? (l | r) : (l ^ r)));
  }
  const bool l = rt::ToBoolean(rt::Coalesce(left, rt::Variant(false)));
  const bool r = rt::ToBoolean(rt::Coalesce(right, rt::Variant(false)));
  return rt::Variant(op == u"AND" ? (l && r) : op == u"OR" ? (l || r) : (l != r));
}

rt::Variant NegateValue(const rt::Variant& v) {
  if (v.isBoolean()) return rt::Variant(!v.boolean());
  if (IsNumericNonText(v)) return rt::Variant(int32_t(~rt::ToLong(v)));
  return rt::Variant(!rt::ToBoolean(rt::Coalesce(v, rt::Variant(false))));
}

rt::Variant EvalBinaryExpr(std::u16string_view text) {
  // 1-3: the logical operators, last occurrence.
  static constexpr struct {
    std::u16string_view spaced, name;
  } kLogical[] = {{u" Xor ", u"XOR"}, {u" Or ", u"OR"}, {u" And ", u"AND"}};
  // Both sides are evaluated whatever the left one gives; there is no short circuit, and an error
  // on the right is raised even after True Or.
  for (const auto& op : kLogical) {
    if (int32_t p = FindTopLevelOperator(text, op.spaced)) {
      const Split s = SplitAt(text, p, op.spaced.size());
      const rt::Variant l = EvalExpr(s.left);
      const rt::Variant r = EvalExpr(s.right);
      return ApplyLogicalOperator(l, r, op.name);
    }
  }

  // 4: Not of the rest.
  const std::u16string trimmed = rt::Trim(text);
  // Standing between the logical operators and the comparisons, Not takes a whole comparison but
  // stops at an And: Not 1 = 2 negates (1 = 2).
  if (trimmed.size() >= 4 && rt::UpperEquals(std::u16string_view(trimmed).substr(0, 4), u"NOT ")) {
    return NegateValue(EvalExpr(rt::Trim(std::u16string_view(trimmed).substr(4))));
  }

  // 5: the comparisons, first occurrence, spaced form before the bare one.
  static constexpr std::u16string_view kComparisons[] = {u"<>", u"<=", u">=", u"=", u"<", u">"};
  // The two-character operators come first, or "2<=3" would be cut at its "=" and leave "2<" as
  // the left side.
  for (std::u16string_view op : kComparisons) {
    const std::u16string spaced = u" " + std::u16string(op) + u" ";
    int32_t p = FindComparisonOperator(text, spaced);
    size_t length = spaced.size();
    if (!p) {
      p = FindComparisonOperator(text, op);
      length = op.size();
    }
    if (p) {
      const Split s = SplitAt(text, p, length);
      return Compare(op, s.left, s.right);
    }
  }

  // 6: concatenation of the text forms.
  if (int32_t p = FindTopLevelOperator(text, u" & ")) {
    const Split s = SplitAt(text, p, 3);
    std::u16string l = rt::TextOrDefault(EvalExpr(s.left), u"");
    const std::u16string r = rt::TextOrDefault(EvalExpr(s.right), u"");
    // The joined length is checked before the left text grows.
    CheckTextLength(l.size() + r.size());
    l += r;
    return rt::Variant(std::move(l));
  }

  // 7: + and -, the last of either; "+" never joins texts.
  std::u16string matched;
  if (int32_t p = FindLastOfTwoOperators(text, u" + ", u" - ", matched)) {
    const Split s = SplitAt(text, p, 3);
    const double l = NumericValue(EvalExpr(s.left));
    const double r = NumericValue(EvalExpr(s.right));
    return CheckedDouble(matched == u" + " ? l + r : l - r);
  }

  // 8, 9: Mod and \ (the divisor is read first).
  if (int32_t p = FindTopLevelOperator(text, u" Mod ")) return IntegerDivision(SplitAt(text, p, 5), true);
  if (int32_t p = FindTopLevelOperator(text, u" \\ ")) return IntegerDivision(SplitAt(text, p, 3), false);

  // 10: * and /, the last of either.
  if (int32_t p = FindLastOfTwoOperators(text, u" * ", u" / ", matched)) {
    const Split s = SplitAt(text, p, 3);
    const double l = NumericValue(EvalExpr(s.left));
    const double r = NumericValue(EvalExpr(s.right));
    if (matched == u" * ") return CheckedDouble(l * r);
    // Unlike Mod and \, both operands have been evaluated by now, so an error in the left one
    // comes before this.
    if (r == 0) rt::Raise(11, kSource, u"Division by zero (/)");
    return CheckedDouble(l / r);
  }

  // 11: unary minus.
  if (trimmed.size() > 1 && trimmed.front() == u'-') {
    // Tried before the power, so -2 ^ 2 is -(2 ^ 2) = -4. Subtracting from 0.0 turns a zero
    // operand into plain 0 rather than negative zero.
    return CheckedDouble(0.0 - NumericValue(EvalExpr(rt::Trim(std::u16string_view(trimmed).substr(1)))));
  }

  // 12: power, the last spaced "^", else the last bare one.
  int32_t p = FindTopLevelOperator(text, u" ^ ");
  size_t opLength = 3;
  if (!p) {
    p = FindTopLevelOperator(text, u"^");
    opLength = 1;
  }
  if (p) {
    const Split s = SplitAt(text, p, opLength);
    const double base = NumericValue(EvalExpr(s.left));
    const double exponent = NumericValue(EvalExpr(s.right));
    const double result = std::pow(base, exponent);
    // A negative base with a fractional exponent has no real power.
    if (std::isnan(result)) rt::Raise(5, kSource);
    return CheckedDouble(result);
  }

  // Reached when no step found an operator; "1+2" without spaces comes back as that text.
  return rt::Variant(std::u16string(text));
}

}  // namespace vba
