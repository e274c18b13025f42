// Small text helpers of the statement runner: keyword tests on upper-cased
// copies and searches that ignore case. Upper-casing maps one code unit to
// one code unit, so positions found in an upper-cased copy are positions in
// the text itself.
#pragma once

#include <string>
#include <string_view>

#include "automation/text.h"

namespace vba {

// 0-based position of needle in text at or after from, letter case ignored;
// npos when there is none.
inline size_t FindNoCase(std::u16string_view text, std::u16string_view needle, size_t from = 0) {
  return rt::UpperCase(text).find(rt::UpperCase(needle), from);
}

// The text from the 1-based position pos on (empty beyond the end), as the
// statement forms count characters.
inline std::u16string_view FromChar(std::u16string_view text, size_t pos) {
  return pos - 1 >= text.size() ? std::u16string_view() : text.substr(pos - 1);
}

inline bool StartsUpper(std::u16string_view upper, std::u16string_view prefix) { return upper.starts_with(prefix); }

}  // namespace vba
