// Text helpers. Every string value of the system is UTF-16 (std::u16string):
// lengths and positions count UTF-16 code units. UTF-8 appears only at the
// edges (files, frames, logs, Qt).
#pragma once

#include <string>
#include <string_view>

namespace rt {

// Malformed input (bad sequences, lone surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Short spelling for literals and tests: U("abc") == u"abc" as std::u16string.
inline std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }

}  // namespace rt
