// A check of the shape of a stamp, a key or a file name in tests.
#pragma once

#include <string_view>

namespace sys::testing {

// True when text has the shape given character for character: '#' stands for
// a decimal digit, 'x' for a lower-case and 'X' for an upper-case hexadecimal
// digit, a '*' at the end for any run of base-64 characters, and every other
// character for itself. A plain scan where a regular expression would serve,
// which is much cheaper to compile.
inline bool HasShape(std::string_view text, std::string_view shape) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  for (size_t k = 0; k < shape.size(); ++k) {
    const char s = shape[k];
    if (s == '*' && k + 1 == shape.size()) {
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!(digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '/' || c == '=')) {
          return false;
        }
      }
      return true;
    }
    if (i == text.size()) return false;
    const char c = text[i++];
    const bool ok = s == '#'   ? digit(c)
                    : s == 'x' ? digit(c) || (c >= 'a' && c <= 'f')
                    : s == 'X' ? digit(c) || (c >= 'A' && c <= 'F')
                               : c == s;
    if (!ok) return false;
  }
  return i == text.size();
}

}  // namespace sys::testing
