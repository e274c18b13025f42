// The operators of interpreted expressions on Variants, as users of the
// language expect them: numbers stay numbers (whole numbers in 64 bits, a
// result that leaves Long becomes a Double), + of two texts joins them, a
// text meeting a number is read as a number (13 when it is none), Dates add
// and subtract as Dates and compare by their serial, texts compare code
// unit by code unit (case ignored under Option Compare Text), Null
// propagates through arithmetic and comparisons, & joins the text forms.
#pragma once

#include <optional>
#include <string_view>

#include "automation/variant.h"
#include "vba/eval/expression_tree.h"

namespace vba {

// a op b for the two-operand operators (not Is, which needs the references).
// textCompare: Option Compare Text of the running module.
rt::Variant ApplyOperator(Op op, const rt::Variant& a, const rt::Variant& b, bool textCompare);
// -v and Not v.
rt::Variant ApplyUnary(Op op, const rt::Variant& v);
// The truth of a condition: Null and Empty are False; a text that is no
// Boolean or number raises 13.
bool Truth(const rt::Variant& v);
// -1, 0 or 1 as the comparison operators order two non-Null values.
int CompareForOrder(const rt::Variant& a, const rt::Variant& b, bool textCompare);
// Like with *, ?, # and [...] classes.
bool LikeMatch(std::u16string_view text, std::u16string_view pattern, bool textCompare);

// A date text as CDate reads it: the fixed month/day reading, and
// day/month where the first number cannot be a month ("31/12/2024").
std::optional<double> ReadDateText(std::u16string_view text);

// fallback when value is Null or Empty, else value (objects by reference).
inline rt::Variant CoalesceValue(const rt::Variant& value, const rt::Variant& fallback) {
  return rt::Coalesce(value, fallback);
}

}  // namespace vba
