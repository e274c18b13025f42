// Built-in functions that handle Null, choose between values, test the kind
// of a value, convert values and do one-argument arithmetic.
//
// The numeric ones read their argument through its text (Args::Number: Val
// of the text, Null and Empty as "0"), which makes them lenient (text that
// is no number gives 0) and makes a Boolean count as 0.
#include <cmath>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "vba/eval/builtins.h"
#include "vba/eval/value_operators.h"

namespace vba {

namespace {

using rt::Variant;

// What the tests judge: an object by the value of its default member (an
// object without one, and Nothing, by itself).
Variant Judged(const Variant& v) {
  if (!v.isObject() || v.isNothing()) return v;
  rt::ErrState ignored;
  return rt::StepOr(ignored, v, [&] { return rt::DefaultValueOf(v.object()); });
}

Variant Nz(const CallArgs& a) {
  const Variant v = a.Value(0);
  if (a.Count() == 1) return CoalesceValue(v, Variant(u""));
  return CoalesceValue(v, a.Value(1));
}

Variant IIf(const CallArgs& a) { return a.Bool(0) ? a.Value(1) : a.Value(2); }

Variant Choose(const CallArgs& a) {
  const int32_t n = a.Long(0);
  if (n < 1 || n > a.Count() - 1) return Variant::Null();
  return a.Value(n);
}

Variant Switch(const CallArgs& a) {
  for (int32_t i = 0; i <= a.Count() - 2; i += 2) {
    const Variant condition = a.Value(i);
    if (!condition.isNull() && rt::ToBoolean(condition)) return a.Value(i + 1);
  }
  return Variant::Null();
}

Variant Sqr(const CallArgs& a) {
  const double x = a.Number(0);
  if (x < 0) rt::Raise(5, {});
  return Variant(std::sqrt(x));
}

Variant Round(const CallArgs& a) {
  const double x = a.Number(0);
  const int32_t places = a.Count() >= 2 ? rt::RoundToLong(a.Number(1)) : 0;
  return Variant(rt::RoundDigits(x, places));
}

Variant Sgn(const CallArgs& a) {
  const double x = a.Number(0);
  return Variant(int16_t(x < 0 ? -1 : x > 0 ? 1 : 0));
}

constexpr Builtin kValueBuiltins[] = {
    {u"NZ", Nz, 2},
    {u"IIF", IIf, 3},
    {u"CHOOSE", Choose},
    {u"SWITCH", Switch},
    {u"ISNULL", [](const CallArgs& a) { return Variant(Judged(a.Value(0)).isNull()); }, 1},
    {u"ISEMPTY", [](const CallArgs& a) { return Variant(Judged(a.Value(0)).isEmpty()); }, 1},
    {u"ISNUMERIC", [](const CallArgs& a) { return Variant(rt::IsNumeric(a.Value(0))); }, 1},
    {u"ISARRAY", [](const CallArgs& a) { return Variant(Judged(a.Value(0)).isArray()); }, 1},
    {u"ISDATE", [](const CallArgs& a) {
       const Variant v = a.Value(0);
       return Variant(v.isString() ? ReadDateText(v.str()).has_value() : rt::IsDateValue(v));
     }, 1},
    {u"ISOBJECT", [](const CallArgs& a) { return Variant(a.Value(0).isObject()); }, 1},
    {u"TYPENAME", [](const CallArgs& a) { return Variant(rt::ClassNameOf(a.Value(0))); }, 1},
    {u"CSTR", [](const CallArgs& a) { return Variant(a.Text(0, u"")); }, 1},
    {u"CLNG", [](const CallArgs& a) { return Variant(rt::CLng(a.Number(0))); }, 1},
    {u"CINT", [](const CallArgs& a) { return Variant(rt::CInt(a.Number(0))); }, 1},
    {u"CBYTE", [](const CallArgs& a) { return Variant(rt::CByte(a.Number(0))); }, 1},
    {u"CSNG", [](const CallArgs& a) { return Variant(rt::CSng(a.Number(0))); }, 1},
    {u"CDBL", [](const CallArgs& a) { return Variant(a.Number(0)); }, 1},
    {u"VAL", [](const CallArgs& a) { return Variant(a.Number(0)); }, 1},
    {u"CCUR", [](const CallArgs& a) { return Variant(rt::CCur(a.Number(0))); }, 1},
    {u"CBOOL", [](const CallArgs& a) { return Variant(rt::CBool(a.Value(0))); }, 1},
    {u"CDATE", [](const CallArgs& a) { return Variant::FromDate(a.Date(0)); }, 1},
    {u"ROUND", Round, 2},
    {u"ABS", [](const CallArgs& a) { return Variant(std::fabs(a.Number(0))); }, 1},
    {u"INT", [](const CallArgs& a) { return Variant(std::floor(a.Number(0))); }, 1},
    {u"FIX", [](const CallArgs& a) { return Variant(std::trunc(a.Number(0))); }, 1},
    {u"SGN", Sgn, 1},
    {u"SQR", Sqr, 1},
};

}  // namespace

std::span<const Builtin> ValueBuiltins() { return kValueBuiltins; }

}  // namespace vba
