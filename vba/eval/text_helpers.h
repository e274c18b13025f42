// The scanners that cut expression and statement texts into pieces. The
// interpreter keeps no tokens or trees: every text is scanned again each time
// it runs. Only the double quote delimits a string (written twice inside
// one); square brackets and single quotes mean nothing here. Trimming removes
// U+0020 and U+3000 at both ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vba {

// The pieces of an argument list at its top-level commas (outside quotes and
// parentheses), each trimmed; quotes inside a piece are kept. A blank text
// gives no pieces; a trailing comma gives a last, empty piece. A ")" too many
// never makes the depth negative.
std::vector<std::u16string> SplitArgumentList(std::u16string_view text);

// The text of one argument: a text that is exactly one string literal (after
// trimming) gives its contents with doubled quotes made single; anything else
// is evaluated, Null and Empty giving "" and other values their text. Errors
// of the evaluation and of the conversion pass on.
std::u16string EvalStringArgument(std::u16string_view text);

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

// True when a two-operand operator stands at the top level (outside quotes
// and parentheses): the spaced word and arithmetic operators (" Xor ", " Or ",
// " And ", " & ", " + ", " - ", " Mod ", " \ ", " * ", " / "), the comparisons
// and "^" spaced or not.
bool HasTopLevelOperator(std::u16string_view text);

// The call form name(arguments): a first "(" after the first character, a
// last character ")" that closes it (quotes skipped), and a name (the text
// before "(", trimmed, upper-cased) without a blank, quote, "&" or "+". The
// name is passed back whenever a "(" after the first character exists and
// the text ends with ")", also when the result is false; the argument text
// (not trimmed) only on success.
bool ParseCallForm(std::u16string_view text, std::u16string& name, std::u16string& argumentText);

}  // namespace vba
