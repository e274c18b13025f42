// The expression method: expr.eval evaluates one VBA expression against the
// open database, the values of the current row (a flat JSON object) standing
// in for the bracketed names of the expression.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The expression with each "[name]" whose name (case ignored) is a key of the
// flat JSON object rowContext replaced by that key's value as VBA text: a
// string as a literal with its quotes doubled, null as Null, any other value
// as written. One pass over the expression: what a value brings in is never
// searched again. The first key of a name wins.
std::u16string SubstituteRowValues(std::u16string_view expression, std::u16string_view rowContext);

// One blank on each side of every *, /, + and - that is a binary operator;
// a sign (at the start, after an operator, an opening parenthesis or a
// comma) stays with its operand, and the sign of a number's exponent
// (1.5E-05) stays inside the number. Text in double quotes and bracketed
// names are copied unchanged. Runs of blanks outside them become one blank;
// the result is trimmed.
std::u16string NormalizeOperatorSpacing(std::u16string_view text);

}  // namespace core
