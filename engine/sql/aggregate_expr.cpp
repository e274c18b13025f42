#include "engine/sql/aggregate_expr.h"

#include <optional>

#include "automation/conv.h"
#include "automation/decimal.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

constexpr std::u16string_view kAggregatePrefixes[] = {u"SUM(", u"COUNT(", u"AVG(", u"MIN(", u"MAX("};

// Calls replaced in one expression before the rest is left to the row
// expression evaluator.
constexpr int kMaxAggregateRounds = 16;

// The cursors whose rows an aggregate is walking. An aggregate asked for
// over one of them (an aggregate inside an aggregate's argument) would move
// the cursor back to its first row under the outer walk, which then never
// ends; it is refused instead, and the refusal is not trapped as a missing
// value.
thread_local std::vector<const RowCursor*> g_walking;
thread_local bool g_nestedRefused = false;

class WalkGuard {
 public:
  explicit WalkGuard(const RowCursor& rows) {
    for (const RowCursor* c : g_walking) {
      if (c == &rows) {
        g_nestedRefused = true;
        rt::Raise(5, kRowExprSource, u"An aggregate function cannot stand inside another aggregate function.");
      }
    }
    g_walking.push_back(&rows);
  }
  ~WalkGuard() {
    g_walking.pop_back();
    if (g_walking.empty()) g_nestedRefused = false;
  }
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;
};

}  // namespace

bool NestedAggregateRefused() { return g_nestedRefused; }

std::optional<rt::Variant> AggregateArgumentValue(RowCursor& rows, const ColumnRef& column,
                                                  const ExprTree& expression, const ExprContext& ctx) {
  try {
    if (auto v = column.Read(rows)) return v;
    const NullsPropagateScope nulls;
    return Evaluate(*expression, &rows, ctx);
  } catch (const rt::Error& e) {
    // A damaged row is no missing value: counting it as Null would answer
    // from the damage.
    if (g_nestedRefused || rt::IsError(e, 3343)) throw;
    return std::nullopt;
  }
}

AggregateAccumulator::AggregateAccumulator(std::u16string_view function) {
  if (function == u"COUNT") kind_ = Kind::Count;
  else if (function == u"SUM") kind_ = Kind::Sum;
  else if (function == u"AVG") kind_ = Kind::Avg;
  else if (function == u"MIN") kind_ = Kind::Min;
  else if (function == u"MAX") kind_ = Kind::Max;
  else if (function == u"FIRST") kind_ = Kind::First;
  else if (function == u"LAST") kind_ = Kind::Last;
  else kind_ = Kind::Other;
}

void AggregateAccumulator::Add(const std::optional<rt::Variant>& value) {
  if (kind_ == Kind::First || kind_ == Kind::Last) {
    // The first and the last row's value, in the order the rows come.
    if (kind_ == Kind::Last || count_ == 0) minimum_ = value && !value->isEmpty() ? *value : rt::Variant::Null();
    ++count_;
    return;
  }
  if (!value || rt::IsNullOrEmpty(*value)) return;
  const rt::Variant& v = *value;
  ++count_;
  if (rt::IsNumeric(v)) sum_ = sum_ + rt::ToDecimal(v);
  // The extremes matter to MIN and MAX only; the others still compare the
  // values whose comparison may raise (numbers never do), so that they fail
  // where MIN would.
  if (kind_ != Kind::Min && kind_ != Kind::Max && v.isNumberKind()) return;
  if (count_ == 1) {
    minimum_ = v;
    maximum_ = v;
  } else {
    if (CompareValues(v, minimum_) < 0) minimum_ = v;
    if (CompareValues(v, maximum_) > 0) maximum_ = v;
  }
}

rt::Variant AggregateAccumulator::Result() const {
  switch (kind_) {
    case Kind::Count: return rt::Variant(count_);
    // Over no value (only Nulls, or no rows) the sum is 0.
    case Kind::Sum: return rt::Variant(sum_);
    case Kind::Avg: return count_ ? rt::Variant(sum_ / rt::Decimal::FromInt64(count_)) : rt::Variant::Null();
    case Kind::Min: return count_ ? minimum_ : rt::Variant::Null();
    case Kind::Max: return count_ ? maximum_ : rt::Variant::Null();
    case Kind::First:
    case Kind::Last: return count_ ? minimum_ : rt::Variant::Null();
    case Kind::Other: break;
  }
  return rt::Variant::Null();
}

rt::Variant GroupTotalsCursor::Total(std::u16string_view function, std::u16string_view argument) const {
  if (std::optional<rt::Variant> total = totalOf_(function, argument)) return std::move(*total);
  rt::Raise(5, kRowExprSource,
            u"The total of " + std::u16string(function) + u"(" + std::u16string(argument) + u") was not taken.");
}

int32_t FindAggregateCall(std::u16string_view text, size_t& prefixLength) {
  int32_t best = 0;
  for (std::u16string_view prefix : kAggregatePrefixes) {
    const int32_t p = FindFunctionPrefix(text, prefix);
    if (p && (!best || p < best)) {
      best = p;
      prefixLength = prefix.size();
    }
  }
  return best;
}

rt::Variant EvaluateAggregateExpr(RowCursor& rows, std::u16string_view function, std::u16string_view argument,
                                  const ExprContext& ctx) {
  const std::u16string name = rt::UpperCase(function);
  if (name == kExprAggMarker) {
    std::u16string text(argument);
    for (int round = 0; round < kMaxAggregateRounds; ++round) {
      size_t prefixLength = 0;
      const int32_t p = FindAggregateCall(text, prefixLength);
      if (!p) break;
      const size_t open = static_cast<size_t>(p) - 1 + prefixLength;  // just after "("
      size_t close = open;
      int depth = 1;
      for (; close < text.size(); ++close) {
        if (text[close] == u'(') ++depth;
        if (text[close] == u')' && --depth == 0) break;
      }
      if (depth != 0) break;
      const std::u16string fn = rt::UpperCase(std::u16string_view(text).substr(p - 1, prefixLength - 1));
      const rt::Variant v = EvaluateAggregateExpr(rows, fn, rt::Trim(std::u16string_view(text).substr(open, close - open)), ctx);
      const std::u16string replacement =
          rt::IsNullOrEmpty(v) ? std::u16string(u"0") : rt::DoubleToText(rt::SqlNumber(ValueText(v)));
      text.replace(static_cast<size_t>(p) - 1, close + 1 - (static_cast<size_t>(p) - 1), replacement);
    }
    return EvaluateRowExpr(text, &rows, ctx);
  }

  if (const auto* group = dynamic_cast<const GroupTotalsCursor*>(&rows)) return group->Total(name, argument);
  const std::u16string bare = GetBareName(argument);
  if (name == u"COUNT" && (bare == u"*" || bare.empty())) return rt::Variant(rows.RecordCount());

  WalkGuard walk(rows);
  AggregateAccumulator total(name);
  if (rows.RecordCount() >= 1) {
    const ColumnRef column = ColumnRef::ForOperand(argument);
    const ExprTree expression = CachedRowExpr(argument, ctx);
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
      ctx.CheckStop();
      total.Add(AggregateArgumentValue(rows, column, expression, ctx));
    }
    rows.MoveFirst();
  }
  return total.Result();
}

rt::Variant EvaluateSourceExpression(std::u16string_view text, RowCursor* rows, const ExprContext& ctx) {
  std::u16string s = rt::Trim(text);
  if (!s.empty() && s[0] == u'=') s = rt::Trim(std::u16string_view(s).substr(1));
  if (s.empty()) return rt::Variant::Null();
  size_t prefixLength = 0;
  if (FindAggregateCall(s, prefixLength)) {
    if (!rows) return rt::Variant::Null();
    return EvaluateAggregateExpr(*rows, kExprAggMarker, s, ctx);
  }
  return EvaluateRowExpr(s, rows, ctx);
}

}  // namespace sql
