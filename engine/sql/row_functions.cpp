#include "engine/sql/row_functions.h"

#include <cmath>
#include <vector>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/domain_functions.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

// One call being evaluated: its argument text and what it runs against.
struct Call {
  std::u16string_view s;  // the whole call text
  const std::u16string& inner;
  RowCursor* row;
  const ExprContext& ctx;

  rt::Variant Eval(std::u16string_view text) const { return EvaluateRowExpr(text, row, ctx); }
  // The arguments of a function that splits its argument list; a call with
  // nothing between its parentheses has no first argument (error 9).
  std::vector<std::u16string> Args() const {
    std::vector<std::u16string> args = SplitTopLevelCommas(inner);
    if (args.empty()) rt::Raise(9, kRowExprSource);
    return args;
  }
};

using Builtin = rt::Variant (*)(const Call&);

rt::Variant Nz(const Call& c) {
  const auto args = c.Args();
  rt::Variant v = c.Eval(args[0]);
  if (rt::IsNullOrEmpty(v) || (v.isString() && v.str().empty()))
    return args.size() > 1 ? c.Eval(args[1]) : rt::Variant(std::u16string());
  return v;
}

rt::Variant Round(const Call& c) {
  const auto args = c.Args();
  rt::Variant v = c.Eval(args[0]);
  int32_t digits = 0;
  if (args.size() > 1) digits = rt::RoundToLong(rt::SqlNumber(ValueText(c.Eval(args[1]))));
  if (!rt::IsNumeric(v)) return v;
  if (digits < 0) rt::Raise(5, kRowExprSource);
  return rt::Variant(rt::RoundDigits(rt::ToDouble(v), digits));
}

rt::Variant Format(const Call& c) {
  const auto args = c.Args();
  rt::Variant v = c.Eval(args[0]);
  if (rt::IsNullOrEmpty(v)) return rt::Variant(std::u16string());
  if (args.size() == 1) return rt::Variant(ValueText(v));
  const std::u16string format = ValueText(c.Eval(args[1]));
  try {
    return rt::Variant(rt::FormatValue(v, format));
  } catch (const rt::Error&) {
    return rt::Variant(ValueText(v));
  }
}

rt::Variant DateValue(const Call& c) {
  rt::Variant v = c.Eval(c.inner);
  if (!rt::IsDateValue(v)) return v;
  return rt::Variant::FromDate(std::trunc(rt::ToDate(v)));
}

template <int rt::DateTimeParts::*Member>
rt::Variant DatePart(const Call& c) {
  rt::Variant v = c.Eval(c.inner);
  if (!rt::IsDateValue(v)) return rt::Variant::Null();
  return rt::Variant(static_cast<int16_t>(rt::DateParts(rt::ToDate(v)).*Member));
}

rt::Variant Iif(const Call& c) {
  const auto args = c.Args();
  if (args.size() < 3) return rt::Variant::Null();
  return EvaluateCondition(args[0], c.row, c.ctx) ? c.Eval(args[1]) : c.Eval(args[2]);
}

rt::Variant Val(const Call& c) { return rt::Variant(rt::SqlNumber(ValueText(c.Eval(c.inner)))); }
rt::Variant TrimText(const Call& c) { return rt::Variant(rt::Trim(ValueText(c.Eval(c.inner)))); }

template <const char16_t* Name>
rt::Variant Aggregate(const Call& c) {
  if (!c.row) rt::Raise(91, kRowExprSource);
  return EvaluateAggregateExpr(*c.row, Name, c.inner, c.ctx);
}
constexpr char16_t kSum[] = u"SUM";
constexpr char16_t kCount[] = u"COUNT";
constexpr char16_t kAvg[] = u"AVG";
constexpr char16_t kMin[] = u"MIN";
constexpr char16_t kMax[] = u"MAX";

rt::Variant Domain(const Call& c) {
  const auto args = c.Args();
  if (args.size() < 2) return rt::Variant::Null();
  const std::u16string expr = ValueText(c.Eval(args[0]));
  const std::u16string domain = ValueText(c.Eval(args[1]));
  const std::u16string criteria = args.size() > 2 ? ValueText(c.Eval(args[2])) : std::u16string();
  const std::u16string head = rt::UpperCase(c.s.substr(0, 5));
  if (head == u"DLOOK") return DLookup(c.ctx, expr, domain, criteria);
  if (head == u"DSUM(") return DSum(c.ctx, expr, domain, criteria);
  if (head == u"DCOUN") return DCount(c.ctx, expr, domain, criteria);
  if (head == u"DMIN(") return DMin(c.ctx, expr, domain, criteria);
  return DMax(c.ctx, expr, domain, criteria);
}

struct Entry {
  std::u16string_view prefix;
  Builtin fn;
};

// Tried in this order; the whole expression must be one call.
constexpr Entry kBuiltins[] = {
    {u"NZ(", Nz},
    {u"ROUND(", Round},
    {u"FORMAT(", Format},
    {u"DATEVALUE(", DateValue},
    {u"YEAR(", DatePart<&rt::DateTimeParts::year>},
    {u"MONTH(", DatePart<&rt::DateTimeParts::month>},
    {u"DAY(", DatePart<&rt::DateTimeParts::day>},
    {u"IIF(", Iif},
    {u"VAL(", Val},
    {u"TRIM(", TrimText},
    {u"TRIM$(", TrimText},
    {u"SUM(", Aggregate<kSum>},
    {u"COUNT(", Aggregate<kCount>},
    {u"AVG(", Aggregate<kAvg>},
    {u"MIN(", Aggregate<kMin>},
    {u"FIRST(", Aggregate<kMin>},
    {u"MAX(", Aggregate<kMax>},
    {u"LAST(", Aggregate<kMax>},
    {u"DLOOKUP(", Domain},
    {u"DSUM(", Domain},
    {u"DCOUNT(", Domain},
    {u"DMIN(", Domain},
    {u"DMAX(", Domain},
};

}  // namespace

bool EvaluateRowFunction(std::u16string_view s, RowCursor* row, const ExprContext& ctx, rt::Variant& result) {
  std::u16string inner;
  for (const Entry& e : kBuiltins) {
    if (MatchFunctionCall(s, e.prefix, inner)) {
      result = e.fn(Call{s, inner, row, ctx});
      return true;
    }
  }
  return false;
}

}  // namespace sql
