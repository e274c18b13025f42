#include "engine/sql/row_functions.h"

#include <cmath>
#include <iterator>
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

namespace sql {
namespace {

// One call being evaluated: the compiled call and what it runs against.
struct Call {
  const ExprNode::FunctionCall& f;
  RowCursor* row;
  const ExprContext& ctx;

  // The number of arguments of a function that splits its argument list; a
  // call with nothing between its parentheses has no first argument (error 9).
  size_t ArgCount() const {
    if (f.Args.empty()) rt::Raise(9, kRowExprSource);
    return f.Args.size();
  }
  rt::Variant Arg(size_t i) const { return Evaluate(*f.Args[i], row, ctx); }
  // The whole argument text as one expression.
  rt::Variant Inner() const { return Evaluate(*f.InnerExpr, row, ctx); }
};

using Builtin = rt::Variant (*)(const Call&);

rt::Variant Nz(const Call& c) {
  const size_t count = c.ArgCount();
  rt::Variant v = c.Arg(0);
  if (rt::IsNullOrEmpty(v) || (v.isString() && v.str().empty()))
    return count > 1 ? c.Arg(1) : rt::Variant(std::u16string());
  return v;
}

rt::Variant Round(const Call& c) {
  const size_t count = c.ArgCount();
  rt::Variant v = c.Arg(0);
  int32_t digits = 0;
  if (count > 1) digits = rt::RoundToLong(rt::SqlNumber(ValueText(c.Arg(1))));
  if (!rt::IsNumeric(v)) return v;
  if (digits < 0) rt::Raise(5, kRowExprSource);
  return rt::Variant(rt::RoundDigits(rt::ToDouble(v), digits));
}

rt::Variant Format(const Call& c) {
  const size_t count = c.ArgCount();
  rt::Variant v = c.Arg(0);
  if (rt::IsNullOrEmpty(v)) return rt::Variant(std::u16string());
  if (count == 1) return rt::Variant(ValueText(v));
  const std::u16string format = ValueText(c.Arg(1));
  try {
    return rt::Variant(rt::FormatValue(v, format));
  } catch (const rt::Error&) {
    return rt::Variant(ValueText(v));
  }
}

rt::Variant DateValue(const Call& c) {
  rt::Variant v = c.Inner();
  if (!rt::IsDateValue(v)) return v;
  return rt::Variant::FromDate(std::trunc(rt::ToDate(v)));
}

template <int rt::DateTimeParts::*Member>
rt::Variant DatePart(const Call& c) {
  rt::Variant v = c.Inner();
  if (!rt::IsDateValue(v)) return rt::Variant::Null();
  return rt::Variant(static_cast<int16_t>(rt::DateParts(rt::ToDate(v)).*Member));
}

rt::Variant Iif(const Call& c) {
  if (c.ArgCount() < 3) return rt::Variant::Null();
  return Evaluate(*c.f.FirstCondition, c.row, c.ctx) ? c.Arg(1) : c.Arg(2);
}

rt::Variant Val(const Call& c) { return rt::Variant(rt::SqlNumber(ValueText(c.Inner()))); }
rt::Variant TrimText(const Call& c) { return rt::Variant(rt::Trim(ValueText(c.Inner()))); }

// The call's aggregate, decided when it was compiled.
rt::Variant Aggregate(const Call& c) {
  if (!c.row) rt::Raise(91, kRowExprSource);
  // A group read by its totals gives the one kept for this call.
  if (const auto* group = dynamic_cast<const GroupTotalsCursor*>(c.row)) return group->Total(c.f);
  return EvaluateAggregate(*c.row, c.f.Aggregate, c.f.Inner, c.f.CountsRows, c.ctx);
}

// A domain function, its kind fixed by its entry.
template <DomainKind Kind>
rt::Variant Domain(const Call& c) {
  const size_t count = c.ArgCount();
  if (count < 2) return rt::Variant::Null();
  const std::u16string expr = ValueText(c.Arg(0));
  const std::u16string domain = ValueText(c.Arg(1));
  const std::u16string criteria = count > 2 ? ValueText(c.Arg(2)) : std::u16string();
  return RunDomainAggregate(c.ctx, Kind, expr, domain, criteria);
}

// How a function reads its argument text: split at top-level commas, as
// one expression, or left as text (the aggregates read it per group).
enum class Shape { ArgList, Inner, Text };

struct Entry {
  std::u16string_view prefix;
  Builtin fn;
  Shape shape;
  AggregateKind aggregate = AggregateKind::None;
};

// Tried in this order; the whole expression must be one call.
constexpr Entry kBuiltins[] = {
    {u"NZ(", Nz, Shape::ArgList},
    {u"ROUND(", Round, Shape::ArgList},
    {u"FORMAT(", Format, Shape::ArgList},
    {u"DATEVALUE(", DateValue, Shape::Inner},
    {u"YEAR(", DatePart<&rt::DateTimeParts::year>, Shape::Inner},
    {u"MONTH(", DatePart<&rt::DateTimeParts::month>, Shape::Inner},
    {u"DAY(", DatePart<&rt::DateTimeParts::day>, Shape::Inner},
    {u"IIF(", Iif, Shape::ArgList},
    {u"VAL(", Val, Shape::Inner},
    {u"TRIM(", TrimText, Shape::Inner},
    {u"TRIM$(", TrimText, Shape::Inner},
    {u"SUM(", Aggregate, Shape::Text, AggregateKind::Sum},
    {u"COUNT(", Aggregate, Shape::Text, AggregateKind::Count},
    {u"AVG(", Aggregate, Shape::Text, AggregateKind::Avg},
    {u"MIN(", Aggregate, Shape::Text, AggregateKind::Min},
    {u"FIRST(", Aggregate, Shape::Text, AggregateKind::First},
    {u"MAX(", Aggregate, Shape::Text, AggregateKind::Max},
    {u"LAST(", Aggregate, Shape::Text, AggregateKind::Last},
    {u"DLOOKUP(", Domain<DomainKind::Lookup>, Shape::ArgList},
    {u"DSUM(", Domain<DomainKind::Sum>, Shape::ArgList},
    {u"DCOUNT(", Domain<DomainKind::Count>, Shape::ArgList},
    {u"DMIN(", Domain<DomainKind::Min>, Shape::ArgList},
    {u"DMAX(", Domain<DomainKind::Max>, Shape::ArgList},
};

}  // namespace

bool CompileRowFunction(std::u16string_view s, const ExprContext& ctx, ExprNode::FunctionCall& call) {
  std::u16string inner;
  for (size_t i = 0; i < std::size(kBuiltins); ++i) {
    const Entry& e = kBuiltins[i];
    if (!MatchFunctionCall(s, e.prefix, inner)) continue;
    call.Entry = static_cast<int32_t>(i);
    call.Text = std::u16string(s);
    if (e.shape == Shape::ArgList) {
      // Empty parentheses leave the first argument out (error 9 where the
      // call runs); an argument left out between commas is a syntax error.
      std::vector<std::u16string> args;
      if (!inner.empty()) args = SplitEveryTopLevelComma(inner);
      for (const std::u16string& a : args)
        if (a.empty()) RaiseMissingOperand(s, kRowExprSource);
      for (const std::u16string& a : args) call.Args.push_back(CompileRowExpr(a, ctx));
      if (e.fn == Iif && args.size() >= 3) call.FirstCondition = CompileCondition(args[0], ctx);
    } else if (e.shape == Shape::Inner) {
      call.InnerExpr = CompileRowExpr(inner, ctx);
    } else {
      call.Aggregate = e.aggregate;
      // The argument is read per group where the call runs; a fault in its
      // text refuses the statement now. "*" counts rows and reads nothing.
      const std::u16string bare = GetBareName(inner);
      call.CountsRows = e.aggregate == AggregateKind::Count && (bare.empty() || bare == u"*");
      if (!bare.empty() && bare != u"*") CompileRowExpr(inner, ctx);
    }
    call.Inner = std::move(inner);
    return true;
  }
  return false;
}

rt::Variant EvaluateRowFunction(const ExprNode::FunctionCall& call, RowCursor* row, const ExprContext& ctx) {
  return kBuiltins[call.Entry].fn(Call{call, row, ctx});
}

}  // namespace sql
