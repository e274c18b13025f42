// The scanners that cut argument and statement texts into pieces, for the
// macro runner and the other readers of plain texts (the interpreter itself
// reads tokens and trees). Only the double quote delimits a string (written twice inside
// one); square brackets and single quotes mean nothing here. Trimming removes
// U+0020 and U+3000 at both ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vba {

struct InterpreterScopes;

// The pieces of an argument list at its top-level commas (outside quotes and
// parentheses), each trimmed; quotes inside a piece are kept. A blank text
// gives no pieces; a trailing comma gives a last, empty piece. A ")" too many
// never makes the depth negative.
std::vector<std::u16string> SplitArgumentList(std::u16string_view text);

// The text of one argument: a text that is exactly one string literal (after
// trimming) gives its contents with doubled quotes made single; anything else
// is evaluated in the run's scopes, Null and Empty giving "" and other values
// their text. Errors of the evaluation and of the conversion pass on.
std::u16string EvalStringArgument(InterpreterScopes& run, std::u16string_view text);

// True when index lies within the pieces and that piece, trimmed, is not
// empty. The argument is not evaluated.
bool IsArgPresent(const std::vector<std::u16string>& args, int64_t index);

// True when the text (not trimmed) is exactly one string literal: a quote at
// both ends and every quote between them doubled. "" is one.
bool IsStringLiteral(std::u16string_view text);
// The contents of a literal: both ends dropped, doubled quotes made single;
// "" for a text of two characters or fewer.
std::u16string UnquoteStringLiteral(std::u16string_view text);
// The trimmed text without one enclosing pair of quotes (inner doubled
// quotes stay doubled).
std::u16string StripOuterQuotes(std::u16string_view text);

}  // namespace vba
