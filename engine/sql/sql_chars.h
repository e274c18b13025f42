// Character and keyword tests shared by the SQL text scanners and parsers.
// Internal to engine/sql: callers outside the folder use the scanners.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sql::detail {

inline constexpr size_t npos = std::u16string_view::npos;

// The full-width form of a character, or the ideographic blank, mapped to its
// plain form (the width part of the shared fold); other characters unchanged.
char16_t WidthFoldedUnit(char16_t c);

// The character as the top-level scanners see it: full-width quotes,
// brackets, parentheses, commas, "#" and the ideographic blank act like the
// plain ones.
inline char16_t ScanUnit(char16_t c) { return c < 0x3000 ? c : WidthFoldedUnit(c); }

// Characters that may stand before and after a keyword for it to count as a
// word (the start and the end of the text count as blanks).
inline bool IsBreakBefore(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u')'; }
inline bool IsBreakAfter(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'('; }

// The keyword stands at index i (0-based) of text, compared without regard to
// case, character width and kana type. False when it does not fit.
bool MatchesAt(std::u16string_view text, size_t i, std::u16string_view keyword);

// The keyword at index i is delimited as a word. `plain` compares the
// neighbours as they are; otherwise through ScanUnit.
bool IsDelimitedAt(std::u16string_view text, size_t i, size_t len, bool plain);

// A blank, ideographic blank, tab, carriage return or line feed: the space
// that separates words of a statement.
inline bool IsSqlSpace(char16_t c) {
  return c == u' ' || c == u'\u3000' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The text without blanks, ideographic blanks, tabs, carriage returns and
// line feeds at both ends: the edges of statements and clause texts, which
// keywords delimited by line ends cut out of text written over several lines.
std::u16string TrimSqlSpace(std::u16string_view s);

// The start of text, upper-cased, equals prefix (given in upper case) exactly.
bool StartsWithUpper(std::u16string_view text, std::u16string_view prefix);

// The text holds word somewhere, compared exactly.
inline bool Contains(const std::u16string& text, std::u16string_view word) {
  return text.find(word) != std::u16string::npos;
}

}  // namespace sql::detail
