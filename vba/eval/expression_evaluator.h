// The expression evaluator: the text of one VBA expression to its value.
//
// The interpreter keeps no syntax tree. Every condition, argument and
// assignment source reaches EvalExpr as text each time it runs, and EvalExpr
// decides what the text is by trying a fixed sequence of forms, the first
// match winning:
//    1  the With prefix (a text beginning with "." or "!" gets the innermost
//       With target in front), then trimming; an empty text is Empty
//    3  wrapping parentheses: the inside is evaluated
//    5  a top-level two-operand operator: EvalBinaryExpr (operators.h)
//    6  "Not " and  7  a leading "-" (unary minus of a non-number)
//    8  one string literal     9  a keyword or named constant
//   10  "&H" literals         11  "... Is Nothing"
//   12  CurrentDb             13  Err, Err.Number, Err.Description
//   14  numbers               15  [bracketed] names
//   16-22 names outside the expression: Forms!, TempVars!, Me, controls of
//       the current form, variables, rs!Field, obj.Member, calls
//       (object_references.h, function_calls.h)
//   23  anything else: the text itself as a String, so a name that is not
//       defined (or a variable holding Empty) evaluates to its own name.
//
// Errors of operators, conversions, built-ins, user procedures and
// late-bound members pass to the caller; a name that is not defined is no
// error. Nesting is bounded: more than kMaxExpressionDepth evaluations open
// at once (deep parentheses, long operator chains, calls within calls)
// raise 28 "Out of stack space" instead of exhausting the process's stack.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/variant.h"

namespace vba {

inline constexpr int32_t kMaxExpressionDepth = 500;

rt::Variant EvalExpr(std::u16string_view text);

// True when the upper-cased text names a keyword or named constant of the
// evaluator; value receives its value.
bool LookupNamedConstant(std::u16string_view upperText, rt::Variant& value);

}  // namespace vba
