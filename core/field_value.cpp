/*
 * Converts text to the value a column type takes, then hands it to the engine's statement
 * assignment. AssignFieldValue looks up the scale for a Decimal column and passes type, scale and
 * text to ColumnValueOfText, which settles null and blank text first and then parses by type code.
 * Conversion finishes before the field is touched, so a refused text raises without assigning
 * anything.
 */
#include "core/field_value.h"

#include <cmath>
#include <optional>
#include <string>

#include "automation/conv.h"
#include "automation/currency.h"
#include "automation/date.h"
#include "automation/decimal.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/sql/row_statements.h"

namespace core {

namespace {

constexpr std::u16string_view kSource = u"QuorindaleCore.AssignFieldValue";

// The ending starts with the closing quote of the quoted text. Since this never returns, callers
// may dereference their optional right after the check that calls it.
[[noreturn]] void RefuseConversion(std::u16string_view text, std::u16string_view ending) {
  rt::Raise(3421, kSource, u"Data type conversion error: '" + std::u16string(text) + std::u16string(ending));
}

// Drops the characters wherever they stand, without checking digit groups: 1,234 becomes 1234, and
// 1,5 becomes 15.
std::u16string Without(std::u16string_view text, std::u16string_view drop) {
  if (text.find_first_of(drop) == std::u16string_view::npos) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (drop.find(c) == std::u16string_view::npos) out += c;
  return out;
}

// The scale of a Decimal column of the field's recordset; -1 when the
// definition gives none.
int DecimalScale(const objects::Field& field) {
  // The field holds its recordset weakly, so the recordset may be gone; the scale then counts as
  // unknown.
  auto rs = field.Bound.lock();
  if (!rs) return -1;
  // A scale of 0 is ambiguous on its own: precision 18 with scale 0 means whole numbers and gives
  // 0, while both at 0 means nothing was defined and gives -1.
  for (const auto& column : rs->Descriptor().Columns)
    if (rt::TextEquals(column.Name, field.Name)) return column.Precision > 0 || column.Scale > 0 ? column.Scale : -1;
  return -1;
}

// The exact decimal value of a number text; forms the plain decimal reader
// does not know (parentheses, a trailing sign, "&H") go through their
// numeric value.
std::optional<rt::Decimal> ExactNumber(const std::u16string& cleaned) {
  // This parse decides whether the text is a number at all; its double is used only if the exact
  // reader fails, so ordinary decimals never pass through binary rounding.
  const std::optional<double> number = rt::TryParseNumberText(cleaned);
  if (!number) return std::nullopt;
  if (std::optional<rt::Decimal> exact = rt::Decimal::Parse(rt::Trim(cleaned))) return exact;
  return rt::Decimal::FromDouble(*number);
}

}  // namespace

rt::Variant ColumnValueOfText(int32_t type, int32_t decimalScale, std::u16string_view text, bool isString) {
  const std::u16string trimmed = rt::Trim(text);
  // Compares the untrimmed text, case included, so only a bare null matches; a quoted "null" goes
  // on as ordinary text.
  if (!isString && text == u"null") {
    return rt::Variant::Null();
  }
  // Yes/No (1) is left out on purpose, so that blank text reaches its case below and becomes False
  // instead of Null.
  const bool typed = type >= 2 && type <= 8;  // and 16, 20
  if (trimmed.empty() && (typed || type == 16 || type == 20)) {
    return rt::Variant::Null();  // a blank number or date is no value
  }
  switch (type) {
    case 1: {
      const std::u16string lower = rt::LowerCase(trimmed);
      if (lower.empty() || lower == u"false" || lower == u"0" || lower == u"no" || lower == u"off") {
        return rt::Variant(false);
      }
      if (lower == u"true" || lower == u"1" || lower == u"-1" || lower == u"yes" || lower == u"on") return rt::Variant(true);
      RefuseConversion(text, u"' is not a valid Yes/No value.");
    }
    case 8:
    case 20: {
      std::u16string dateText = trimmed;
      for (char16_t& c : dateText)
        if (c == u'T') c = u' ';
      const std::optional<double> serial = rt::TryParseDate(dateText);
      if (!serial) RefuseConversion(text, u"' is not a valid Date/Time value.");
      return rt::Variant::FromDate(*serial);
    }
    case 5:
    case 16: {
      // For example, $1,234.50 is read as 1234.50.
      const std::optional<rt::Decimal> exact = ExactNumber(Without(trimmed, u",$"));
      if (!exact) RefuseConversion(text, u"' is not a valid numeric/currency value.");
      if (type == 5) return rt::Variant(exact->ToCurrency());  // half to even to four decimals; out of range raises 6
      // With scale 2, 2.345 becomes 2.34 and 2.355 becomes 2.36; with scale -1 the value keeps all
      // its decimals.
      return rt::Variant(decimalScale >= 0 ? exact->RoundHalfEven(decimalScale) : *exact);
    }
    case 2:
    case 3:
    case 4: {
      const std::optional<double> number = rt::TryParseNumberText(Without(trimmed, u","));
      if (!number) RefuseConversion(text, u"' is not a valid integer value.");
      // The test is on the value, not the spelling: 12.0 passes and 12.5 is refused.
      if (std::floor(*number) != *number) RefuseConversion(text, u"' is not a whole integer.");
      if (type == 2 && (*number < 0 || *number > 255))
        rt::Raise(3421, kSource, u"Overflow: '" + std::u16string(text) + u"' is out of Byte range (0..255).");
      if (type == 3 && (*number < -32768 || *number > 32767))
        rt::Raise(3421, kSource, u"Overflow: '" + std::u16string(text) + u"' is out of Integer range.");
      // Must come before the cast, since converting a double outside the int32_t range is
      // undefined behaviour.
      if (*number < -2147483648.0 || *number > 2147483647.0) rt::Raise(6, kSource, u"Overflow");
      return rt::Variant(static_cast<int32_t>(*number));
    }
    case 6:
    case 7: {
      const std::optional<double> number = rt::TryParseNumberText(Without(trimmed, u","));
      if (!number) RefuseConversion(text, u"' is not a valid floating-point number.");
      return rt::Variant(*number);
    }
    default:
      // Uses the original text, not the trimmed copy; blank text stays text here and does not
      // become Null.
      return rt::Variant(std::u16string(text));
  }
}

void AssignFieldValue(objects::Field& field, std::u16string_view text, bool isString) {
  // A text longer than its Text column holds is refused, as a statement
  // refuses it, instead of being stored whole.
  sql::SetStatementValue(field,
                         ColumnValueOfText(field.Type, field.Type == 16 ? DecimalScale(field) : -1, text, isString));
}

}  // namespace core
