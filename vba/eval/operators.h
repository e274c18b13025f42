// Two-operand operators of interpreted expressions. EvalBinaryExpr picks one
// top-level operator occurrence as the split point, evaluates both sides with
// EvalExpr and combines the values. Precedence is the order in which the
// operators are looked for (lowest first); associativity is whether the
// first or the last occurrence is taken. No tokens and no tree are built.
//
// Precedence, lowest first: Xor; Or; And; Not; the comparisons; &; + and -;
// Mod; \; * and /; unary -; ^. Word and arithmetic operators count only
// spaced (" Mod "); the comparisons and "^" also unspaced. There is no Like,
// Eqv, Imp or general Is operator. Operands are read through their text:
// arithmetic and ordering take Val of the text form (Null and Empty as "0",
// so "abc" + "def" is 0 and True + 1 is 1); = and <> compare numbers when
// both sides are numeric non-texts, else the texts exactly; no operator
// propagates Null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// The value of text at its lowest-precedence top-level operator; text itself
// as a String when it holds none. Division by zero raises 11 (source
// "VbaInterpreter"); overflow 6; logical operands that cannot become Boolean
// 13; errors of the operands pass on.
rt::Variant EvalBinaryExpr(std::u16string_view text);

// The quote and parenthesis state of the top-level scan. TestsAt takes the
// next character and tells whether an operator may start there: a quote
// toggles the quoted state, "(" and ")" change the depth (never below 0),
// and only other characters outside quotes at depth 0 are tested. Square
// brackets are not special.
struct TopLevelScan {
  bool inQuotes = false;
  int32_t depth = 0;
  bool TestsAt(char16_t c);
};

// True when op (compared without regard to case) stands at position i
// (0-based) of text.
bool OperatorAt(std::u16string_view text, size_t i, std::u16string_view op);

// 1-based position of the first top-level occurrence of op, 0 when none.
int32_t FindComparisonOperator(std::u16string_view text, std::u16string_view op);
// 1-based position of the last top-level occurrence of op, 0 when none.
int32_t FindTopLevelOperator(std::u16string_view text, std::u16string_view op);
// 1-based position of the last top-level occurrence of op1 or op2 (op1
// tested first at each position); matched receives the operator found there.
int32_t FindLastOfTwoOperators(std::u16string_view text, std::u16string_view op1, std::u16string_view op2,
                               std::u16string& matched);

// op is "AND", "OR" or "XOR": Booleans combine as Booleans; numeric
// non-texts as the bitwise operation of their Long values; anything else as
// Booleans, Null and Empty counting as False. Another op gives Empty.
rt::Variant ApplyLogicalOperator(const rt::Variant& left, const rt::Variant& right, std::u16string_view op);

// Not of a value: a Boolean's negation; the bitwise Not of a numeric
// non-text's Long value; else the negation of its Boolean value, Null and
// Empty counting as False.
rt::Variant NegateValue(const rt::Variant& v);

// fallback when value is Null or Empty, else value (objects by reference).
inline rt::Variant CoalesceValue(const rt::Variant& value, const rt::Variant& fallback) {
  return rt::Coalesce(value, fallback);
}

// The numeric reading of a value: Val of its text form, Null and Empty
// counting as "0".
double NumericValue(const rt::Variant& v);

}  // namespace vba
