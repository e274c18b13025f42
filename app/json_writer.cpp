/*
 * Turns one field value into JSON text through a chain of rules in which the first match returns.
 * The column type can override the value's own kind, so the order of the tests decides the result.
 * Large or binary content is replaced by a reference naming source, row and column, and the small
 * helpers above the chain build the pieces it joins.
 */
#include "app/json_writer.h"

#include <cmath>
#include <cstdio>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/text.h"

namespace app {

std::u16string JsonEscape(std::u16string_view text) { return rt::EscapeJsonText(text, false); }

namespace {

// JSON allows only a period as decimal mark, so a number text such as 12,5 becomes 12.5.
std::u16string PeriodDecimals(std::u16string s) {
  for (char16_t& c : s)
    if (c == u',') c = u'.';
  return s;
}

// Leaves the object open, so the caller must add the closing brace, after a preview if there is
// one. Source Pics, row 3, column 2 gives the reference Pics:3:2.
std::u16string BlobRefHead(std::u16string_view source, int32_t row, int32_t column, int64_t count) {
  std::u16string out = u"{\"$blobRef\":\"";
  out += JsonEscape(source);
  out += u':';
  out += rt::IntToText(row);
  out += u':';
  out += rt::IntToText(column);
  out += u"\",\"byteLength\":";
  out += rt::IntToText(count);
  return out;
}

int64_t ByteCount(const rt::Variant& v) {
  if (v.isByteArray()) return static_cast<int64_t>(v.bytes().bytes.size());
  if (v.isArray() && v.array().sized()) return v.array().bounds.front().count();
  return 0;  // not an array: no bytes
}

std::u16string DateText(double serial) {
  rt::DateTimeParts p = rt::DateParts(serial);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return rt::U(buf);
}

}  // namespace

std::u16string ValueToJson(const rt::Variant& value, int32_t columnType, std::u16string_view blobSource,
                           int32_t blobRow, int32_t blobColumn) {
  using namespace fieldtype;
  // Must come first: the column type would otherwise send a Null to a conversion or a blob
  // reference.
  if (rt::IsNullOrEmpty(value)) return u"null";

  if (columnType == kBinary || columnType == kOle) return BlobRefHead(blobSource, blobRow, blobColumn, ByteCount(value)) + u"}";

  if (columnType == kMemo) {
    std::u16string text = value.isString() ? value.str() : rt::ToText(value);
    // Exactly 4096 UTF-16 units still stay inline. Above that, byteLength carries the count of
    // those units, not of bytes.
    if (text.size() > kMemoInlineChars) {
      std::u16string out = BlobRefHead(blobSource, blobRow, blobColumn, static_cast<int64_t>(text.size()));
      out += u",\"preview\":\"";
      // The cut never splits a surrogate pair: a pair that would straddle it
      // is left out whole.
      size_t cut = kMemoPreviewChars;
      if (cut < text.size() && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF && text[cut] >= 0xDC00 &&
          text[cut] <= 0xDFFF)
        --cut;
      out += JsonEscape(std::u16string_view(text).substr(0, cut));
      out += u"\"}";
      return out;
    }
  }

  // Comes before the number rules, so -1 in a Boolean column gives true and not -1.
  if (value.isBoolean() || columnType == kBoolean) return rt::ToBoolean(value) ? u"true" : u"false";

  if (value.isDate() || columnType == kDateTime) return u"\"" + DateText(rt::ToDate(value)) + u"\"";

  // Exact numbers travel as quoted decimal text: a JSON number would lose
  // digits in the page's 64-bit floating point.
  bool exactKind = !value.isArray() && (value.type() == rt::VarType::Currency ||
                                        value.type() == rt::VarType::Decimal || value.type() == rt::VarType::LongLong);
  if (exactKind || columnType == kCurrency || columnType == kDecimal || columnType == kBigInt ||
      columnType == kDateTimeExtended)
    return u"\"" + JsonEscape(PeriodDecimals(rt::ToText(value))) + u"\"";

  if (value.isNumberKind()) {
    // JSON has no notation for infinity or NaN.
    if ((value.type() == rt::VarType::Double && !std::isfinite(value.double_())) ||
        (value.type() == rt::VarType::Single && !std::isfinite(value.single())))
      return u"null";
    return PeriodDecimals(rt::ToText(value));
  }

  return u"\"" + JsonEscape(rt::ToText(value)) + u"\"";
}

}  // namespace app
