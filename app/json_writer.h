// Writing JSON texts: answers are built by joining literal fragments with
// values made safe by these two operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace app {

// The text escaped for use between the double quotes of a JSON string:
// backslash, quote, CR, LF and tab as two-character escapes, every other
// character below U+0020 as \u00XX (upper-case hex). Nothing from U+0020 up
// is escaped.
std::u16string JsonEscape(std::u16string_view text);

// A JSON boolean literal.
inline std::u16string JsonBool(bool value) { return value ? u"true" : u"false"; }

// A JSON string: the text escaped, in double quotes.
inline std::u16string JsonQuoted(std::u16string_view text) { return u"\"" + JsonEscape(text) + u"\""; }

// Field type codes that ValueToJson distinguishes.
namespace fieldtype {
inline constexpr int32_t kBoolean = 1;
inline constexpr int32_t kCurrency = 5;
inline constexpr int32_t kDateTime = 8;
inline constexpr int32_t kBinary = 9;
inline constexpr int32_t kOle = 11;
inline constexpr int32_t kMemo = 12;
inline constexpr int32_t kDecimal = 16;
inline constexpr int32_t kBigInt = 19;
inline constexpr int32_t kDateTimeExtended = 20;
}  // namespace fieldtype

// Memo texts longer than this become a blob reference.
inline constexpr size_t kMemoInlineChars = 4096;
inline constexpr size_t kMemoPreviewChars = 256;

// One field value as JSON text, the first matching rule deciding:
//   Null, Empty                          null
//   type 9 or 11                         {"$blobRef":"src:row:col","byteLength":n}
//   type 12 with more than 4096 chars    the same with the character count and
//                                        "preview" (the first 256, escaped)
//   Boolean value or type 1              true / false
//   Date value or type 8                 "yyyy-mm-ddTHH:nn:ss"
//   Currency, Decimal, LongLong values,
//   or type 5, 16, 19, 20                the value's text in quotes
//   other numbers                        the value's text (non-finite: null)
//   anything else                        the value's text, escaped, in quotes
// Callers outside a table pass type 0 and a source of their own ("__expr",
// "__mod", "__evt") with row and column 0. Conversion errors of a rule
// (a text in a DateTime column) reach the caller.
std::u16string ValueToJson(const rt::Variant& value, int32_t columnType, std::u16string_view blobSource,
                           int32_t blobRow, int32_t blobColumn);

}  // namespace app
