// SQL text scanners. The engine keeps no parse tree: clauses, conditions and
// expressions are handled as text, and these scanners find keywords,
// operators, commas and parentheses at the top level of a text, strip
// enclosing parentheses, cut qualified names apart and read SQL literals.
// They keep no state between calls and never raise on malformed text: an
// unbalanced quote, bracket or parenthesis leaves its state open to the end
// of the text, so nothing is found at the top level after it.
//
// Conventions of every function here:
// - positions are 1-based; 0 means not found;
// - "top level" is outside single- and double-quoted texts, square brackets
//   and parentheses, as the tokens of sql_lexer.h tell; a doubled quote
//   inside a quoted text leaves it open, and a doubled "]" inside brackets
//   is one "]" of the name;
// - keywords are compared without regard to case, character width and kana
//   type, and the full-width forms of the quote, bracket, parenthesis, comma
//   and "#" characters act like the plain ones;
// - a keyword counts as a word when the character before it is a blank, tab,
//   carriage return, line feed or ")" (or the text starts) and the character
//   after it a blank, tab, carriage return, line feed or "(" (or the text
//   ends): "ORDER" never matches "OR", "[A]OR[B]" holds no OR;
// - trimming removes U+0020 and U+3000 at both ends only (rt::Trim).
//
// The numeric reading of SQL text (blanks anywhere ignored, the longest
// leading number, 0 when none, never an error) is rt::SqlNumber.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/decimal.h"
#include "automation/variant.h"

namespace sql {

// Statement texts far beyond what anyone writes are refused before any
// reader cuts them up (those readers work in proportion to a text's length
// times its nesting): more than kMaxStatementLength characters, parentheses
// nested more than kMaxNestingDepth deep, or more than kMaxChainLength
// operators (+ - * / \ ^ & = < > and the words AND, OR, NOT, XOR, MOD) in
// one parenthesised group or comma-separated item, counted outside quoted
// texts, #dates# and bracketed names, raise 28 with the limit in the
// description. One pass over the text.
inline constexpr size_t kMaxStatementLength = 1000000;
inline constexpr int32_t kMaxNestingDepth = 500;
inline constexpr int32_t kMaxChainLength = 1000;
void RefuseRunawayStatement(std::u16string_view text, std::u16string_view source);

// Position of the first top-level, word-delimited occurrence of keyword.
// Keywords with inner blanks ("NOT BETWEEN") compare their blanks literally.
int32_t FindTopLevelKeyword(std::u16string_view text, std::u16string_view keyword);

// Position of the first top-level AND that joins two conditions: the AND that
// closes a BETWEEN is skipped, so "a BETWEEN 1 AND 5 AND b = 2" gives the
// second AND.
int32_t FindTopLevelAnd(std::u16string_view text);

// Position of the first occurrence of op outside quotes, #date# literals,
// square brackets and parentheses. No word delimiting: callers try the
// two-character operators first ("<>", "<=", ">=" before "<", ">", "=").
int32_t FindSqlComparisonOperator(std::u16string_view text, std::u16string_view op);

// The top-level comma-separated items, each trimmed. An empty text gives no
// items, a trailing comma adds no empty last item, a leading comma gives an
// empty first item.
std::vector<std::u16string> SplitTopLevelCommas(std::u16string_view text);
// The same items with none left out: n top-level commas give n + 1 items,
// so an item missing between two commas, or after the last, is an empty one.
std::vector<std::u16string> SplitEveryTopLevelComma(std::u16string_view text);

// The trimmed text with every pair of parentheses that encloses all of it
// removed: "((a = 1))" gives "a = 1", "(a) OR (b)" stays. Parentheses inside
// quoted texts and bracketed names are not counted.
std::u16string StripOuterParens(std::u16string_view text);

// True when the trimmed expression is one whole call of the function whose
// prefix ends with its opening parenthesis ("NZ("; case ignored): inner then
// receives the trimmed argument text. "NZ(a) & NZ(b)" is no single call.
// On False inner is left untouched.
bool MatchFunctionCall(std::u16string_view expression, std::u16string_view prefix, std::u16string& inner);

// The name without brackets, the part after its last ".", trimmed:
// "[Orders].[Order ID]" gives "Order ID", "[O'Brien]]s]" gives "O'Brien]s".
std::u16string GetBareName(std::u16string_view name);

// The name without brackets, the trimmed part before its last "."; the empty
// text when it has no qualifier ("[o].[x]" gives "o"; ".x" and "x" give "").
std::u16string GetNameQualifier(std::u16string_view name);

// True when the column, written bare or qualified, can be one of the table
// of that name or alias: its qualifier is empty or names either.
bool NamesTheTable(std::u16string_view column, const std::u16string& name, const std::u16string& alias);

// True when the text holds " JOIN " (case ignored).
bool ContainsJoinWord(std::u16string_view text);

// True when the trimmed text is one name, optionally qualified: parts joined
// by ".", each a bracketed name ("[Order ID]") or a run of characters
// without operators, parentheses, brackets, quotes, commas and "!".
// "t.x", "[t].[x]" and "x" are names; "a + t.x", "-x" and "f(x)" are not.
// Only such a text may be read as the column of its bare name.
bool IsSingleName(std::u16string_view text);

// True for one quoted text literal: at least 2 characters, the same quote
// ("'" or a double quote) first and last, and every such quote between them
// doubled ("'O''Neil'" is one; "'a'b'" and "'abc" are not).
bool IsQuotedLiteral(std::u16string_view text);

// The value of a SQL literal, tried in this order on the trimmed text:
// empty or NULL gives Null; TRUE/YES and FALSE/NO a Boolean; a text that
// begins and ends with the same quote the String between them with "''" and
// doubled double quotes undoubled; #...# the Date of its inner text (or the
// inner text as a String when it is no date); a number (IsSqlNumberLiteral)
// its numeric reading, a Double when the text holds "." or the reading is not
// whole, else a Long (a LongLong beyond the Long range); a fraction of more
// digits than a Double holds is a Decimal (ReadLongDecimalLiteral); anything
// else the trimmed text as a String. Raises 6 for a whole number beyond the
// LongLong range, 5 for a text that is one quote character alone and 3075
// for a #...# literal that is no date.
rt::Variant ParseSqlLiteral(std::u16string_view text);
// The exact value of a number literal (an optional sign, digits with at
// most one ".", no exponent) with more significant digits than a Double
// holds (more than 15), as a Decimal: 922337203685477.5807 keeps its last
// digit. nullopt for any other text; beyond the Decimal range raises 6.
std::optional<rt::Decimal> ReadLongDecimalLiteral(std::u16string_view text);
// The exact value of any such plain number literal, however few its digits
// (0.00035 is 0.00035, not the Double nearest it); nullopt for any other
// text or beyond the Decimal range.
std::optional<rt::Decimal> ReadExactNumberLiteral(std::u16string_view text);
// True for a number as the dialect writes one (blanks around trimmed): an
// optional sign, digits with at most one ".", an optional exponent, or a
// whole "&H"/"&O" literal. Texts the general number test also takes, such
// as "(2)", "5-", "$5" or "1,000", are expressions, not numbers.
bool IsSqlNumberLiteral(std::u16string_view text);
// The common literals of ParseSqlLiteral read without its general readers,
// giving the same values: up to nine digits after an optional minus (a
// Long), such a number with a fraction of up to fifteen digits in all (a
// Double), and a text in single quotes without other quotes inside. False
// for anything else (text is taken as it stands, untrimmed).
bool ReadPlainSqlLiteral(std::u16string_view text, rt::Variant& value);

// True when the condition is one equality of a column of the table (an
// unqualified column, or one qualified by tableName, case ignored) with a
// literal: a single-quoted text (a String), a #date# (a Date) or a number (a
// Double). Conditions with AND, OR, NOT, LIKE, IN, IS or another comparison
// operator at the top level fail. On success column and value are set.
bool TokenizePredicate(std::u16string_view condition, std::u16string_view tableName, std::u16string& column,
                       rt::Variant& value);

// The date conversion of the inner text of a #...# literal: a date text in
// the fixed locale, or a plain number taken as a date serial; nullopt when
// the text is neither.
std::optional<double> ParseSqlDateText(std::u16string_view inner);

// ---- Syntax errors ---------------------------------------------------------

// 3075 "Syntax error (missing operand) in query expression '<text>'.": an
// operator, a condition joined by AND or OR, a list item or a pair of
// parentheses with nothing where an operand must stand.
[[noreturn]] void RaiseMissingOperand(std::u16string_view text, std::u16string_view source);
// 3075 "Syntax error in date in query expression '<literal>'.": a #...#
// literal whose inner text is no date (#2024-02-30#).
[[noreturn]] void RaiseBadDateLiteral(std::u16string_view literal, std::u16string_view source);

// ---- Identifier helpers ----------------------------------------------------

// A letter or digit of any script, or "_": the characters of a name.
bool IsSqlIdentifierChar(char16_t c);

// Position of the first occurrence, at or after position start, of a function
// prefix such as "COUNT(" (case ignored) that begins a whole identifier: the
// character before it is no identifier character, so "COUNT(" is not found
// inside "DCOUNT(". Quotes and brackets are not considered; 0 when none.
int32_t FindFunctionPrefix(std::u16string_view text, std::u16string_view prefix, int32_t start = 1);

}  // namespace sql
