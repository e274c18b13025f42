/*
 * Stateless helpers for scanning SQL text: keyword matches at a position, checks of the
 * neighbouring units, trimming and prefix tests.
 */
#include "engine/sql/sql_chars.h"

#include <string>

#include "automation/text.h"

namespace sql::detail {

char16_t WidthFoldedUnit(char16_t c) {
  std::u16string f = rt::FoldText(std::u16string_view(&c, 1));
  // A fold to several units doesn't fit one char16_t, so c is kept.
  return f.size() == 1 ? f[0] : c;
}

bool MatchesAt(std::u16string_view text, size_t i, std::u16string_view keyword) {
  // Testing i first stops the unsigned subtraction wrapping: size 6, i 7 would pass and make
  // substr throw.
  if (i > text.size() || text.size() - i < keyword.size()) return false;
  return rt::TextEquals(text.substr(i, keyword.size()), keyword);
}

bool IsDelimitedAt(std::u16string_view text, size_t i, size_t len, bool plain) {
  // Text edges count as blanks; i must not exceed text.size().
  char16_t before = i == 0 ? u' ' : text[i - 1];
  char16_t after = i + len >= text.size() ? u' ' : text[i + len];
  if (!plain) {
    before = ScanUnit(before);
    after = ScanUnit(after);
  }
  return IsBreakBefore(before) && IsBreakAfter(after);
}

std::u16string TrimSqlSpace(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSqlSpace(s[b])) ++b;
  while (e > b && IsSqlSpace(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

bool StartsWithUpper(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only text is upper-cased, so prefix must already be upper case.
  return rt::UpperCase(text.substr(0, prefix.size())) == prefix;
}

}  // namespace sql::detail
