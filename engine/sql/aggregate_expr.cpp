/*
 * Computes SQL aggregates by walking a row cursor once per call and feeding each row's argument
 * value into an accumulator that is asked for its result at the end. An expression that mixes
 * aggregates is handled as text: its calls are replaced one by one with their numbers, and what
 * remains goes to the row expression evaluator. A cursor of group totals is asked for the ready
 * total instead of being walked. A per-thread list of cursors under walk makes a nested aggregate
 * over the same cursor fail.
 */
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

// The aggregates by name; the first five are the calls an expression of
// aggregates is searched for.
constexpr struct {
  // The prefix ends in the parenthesis, so its length added to a match's start gives the first
  // character of the argument.
  std::u16string_view name, prefix;
  AggregateKind kind;
} kAggregateNames[] = {{u"SUM", u"SUM(", AggregateKind::Sum},       {u"COUNT", u"COUNT(", AggregateKind::Count},
                       {u"AVG", u"AVG(", AggregateKind::Avg},       {u"MIN", u"MIN(", AggregateKind::Min},
                       {u"MAX", u"MAX(", AggregateKind::Max},       {u"FIRST", u"FIRST(", AggregateKind::First},
                       {u"LAST", u"LAST(", AggregateKind::Last}};
// FIRST and LAST sit past this bound, so the text search never finds them; they are still resolved
// by name.
constexpr size_t kExpressionCalls = 5;

// Calls replaced in one expression before the rest is left to the row
// expression evaluator.
constexpr int kMaxAggregateRounds = 16;

// The cursors whose rows an aggregate is walking. An aggregate asked for
// over one of them (an aggregate inside an aggregate's argument) would move
// the cursor back to its first row under the outer walk, which then never
// ends; it is refused instead, and the refusal is not trapped as a missing
// value.
thread_local std::vector<const RowCursor*> g_walking;
// Stays set from the refusal until the outermost walk unwinds, so that each enclosing argument
// evaluation rethrows the error.
thread_local bool g_nestedRefused = false;

class WalkGuard {
 public:
  explicit WalkGuard(const RowCursor& rows) {
    // Raising here happens before the push, and a constructor that throws runs no destructor, so
    // the list keeps just the outer walks.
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
  // A copy would pop the list a second time and drop an outer walk's entry.
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;
};

}  // namespace

bool NestedAggregateRefused() { return g_nestedRefused; }

// Tries the direct column read first and evaluates the expression when that yields nothing. An
// evaluation error comes back as nullopt, which the accumulator treats like Null.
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

// The comparison is exact, so the name must already be in upper case. An unknown name gives None,
// whose result is Null.
AggregateKind AggregateKindOf(std::u16string_view upperName) {
  if (upperName == kExprAggMarker) return AggregateKind::Expression;
  for (const auto& a : kAggregateNames)
    if (a.name == upperName) return a.kind;
  return AggregateKind::None;
}

std::u16string_view AggregateName(AggregateKind kind) {
  if (kind == AggregateKind::Expression) return kExprAggMarker;
  for (const auto& a : kAggregateNames)
    if (a.kind == kind) return a.name;
  return {};
}

// COUNT(*) and COUNT() count rows, Nulls included; COUNT of a column has to look at each value.
bool CountsEveryRow(AggregateKind kind, std::u16string_view argument) {
  if (kind != AggregateKind::Count) return false;
  const std::u16string bare = GetBareName(argument);
  return bare == u"*" || bare.empty();
}

// For First and Last, count_ counts rows rather than values and minimum_ holds the answer. First
// over Null, 5 is therefore Null, because the Null row already brought count_ to 1.
void AggregateAccumulator::Add(const std::optional<rt::Variant>& value) {
  if (kind_ == AggregateKind::First || kind_ == AggregateKind::Last) {
    // The first and the last row's value, in the order the rows come.
    if (kind_ == AggregateKind::Last || count_ == 0) minimum_ = value && !value->isEmpty() ? *value : rt::Variant::Null();
    ++count_;
    return;
  }
  if (!value || rt::IsNullOrEmpty(*value)) return;
  const rt::Variant& v = *value;
  ++count_;
  // A value that is not numeric is left out of the sum but has been counted, so it still enlarges
  // the divisor of Avg.
  if (rt::IsNumeric(v)) sum_ = sum_ + rt::ToDecimal(v);
  // The extremes matter to MIN and MAX only; the others still compare the
  // values whose comparison may raise (numbers never do), so that they fail
  // where MIN would.
  if (kind_ != AggregateKind::Min && kind_ != AggregateKind::Max && v.isNumberKind()) return;
  if (count_ == 1) {
    minimum_ = v;
    maximum_ = v;
  } else {
    // Strict comparisons keep the earliest of values that compare equal.
    if (CompareValues(v, minimum_) < 0) minimum_ = v;
    if (CompareValues(v, maximum_) > 0) maximum_ = v;
  }
}

rt::Variant AggregateAccumulator::Result() const {
  switch (kind_) {
    case AggregateKind::Count: return rt::Variant(count_);
    // Over no value (only Nulls, or no rows) the sum is 0.
    case AggregateKind::Sum: return rt::Variant(sum_);
    // The test on count_ also keeps the division from meeting a zero divisor.
    case AggregateKind::Avg: return count_ ? rt::Variant(sum_ / rt::Decimal::FromInt64(count_)) : rt::Variant::Null();
    case AggregateKind::Min: return count_ ? minimum_ : rt::Variant::Null();
    case AggregateKind::Max: return count_ ? maximum_ : rt::Variant::Null();
    case AggregateKind::First:
    case AggregateKind::Last: return count_ ? minimum_ : rt::Variant::Null();
    case AggregateKind::None:
    case AggregateKind::Expression: break;
  }
  return rt::Variant::Null();
}

namespace {
[[noreturn]] void RaiseTotalNotTaken(AggregateKind kind, std::u16string_view argument) {
  rt::Raise(5, kRowExprSource,
            u"The total of " + std::u16string(AggregateName(kind)) + u"(" + std::u16string(argument) +
                u") was not taken.");
}
}  // namespace

rt::Variant GroupTotalsCursor::Total(AggregateKind kind, std::u16string_view argument) const {
  if (std::optional<rt::Variant> total = totalOf_(nullptr, kind, argument)) return std::move(*total);
  RaiseTotalNotTaken(kind, argument);
}

// Hands over the call node as well as its kind and argument, where the text form passes a null
// node. Either way a total that is not found raises instead of reading as Null.
rt::Variant GroupTotalsCursor::Total(const ExprNode::FunctionCall& call) const {
  if (std::optional<rt::Variant> total = totalOf_(&call, call.Aggregate, call.Inner)) return std::move(*total);
  RaiseTotalNotTaken(call.Aggregate, call.Inner);
}

// Returns the 1-based position of the leftmost call, or 0 when there is none, in which case the
// outputs are left untouched. In "MAX(b)-SUM(a)" SUM is found first at 8, then MAX at 1 replaces
// it, with prefixLength 4.
int32_t FindAggregateCall(std::u16string_view text, size_t& prefixLength, AggregateKind* kind) {
  int32_t best = 0;
  for (size_t i = 0; i < kExpressionCalls; ++i) {
    const int32_t p = FindFunctionPrefix(text, kAggregateNames[i].prefix);
    if (p && (!best || p < best)) {
      best = p;
      prefixLength = kAggregateNames[i].prefix.size();
      if (kind) *kind = kAggregateNames[i].kind;
    }
  }
  return best;
}

rt::Variant EvaluateAggregateExpr(RowCursor& rows, std::u16string_view function, std::u16string_view argument,
                                  const ExprContext& ctx) {
  return EvaluateAggregateExpr(rows, AggregateKindOf(rt::UpperCase(function)), argument, ctx);
}

rt::Variant EvaluateAggregateExpr(RowCursor& rows, AggregateKind kind, std::u16string_view argument,
                                  const ExprContext& ctx) {
  return EvaluateAggregate(rows, kind, argument, CountsEveryRow(kind, argument), ctx);
}

rt::Variant EvaluateAggregate(RowCursor& rows, AggregateKind kind, std::u16string_view argument, bool countsRows,
                              const ExprContext& ctx) {
  // With a sum of 12 over 4 rows, "SUM(a)/COUNT(*)" becomes "12/COUNT(*)", then "12/4", and the
  // row evaluator gives 3.
  if (kind == AggregateKind::Expression) {
    std::u16string text(argument);
    for (int round = 0; round < kMaxAggregateRounds; ++round) {
      size_t prefixLength = 0;
      AggregateKind call = AggregateKind::None;
      const int32_t p = FindAggregateCall(text, prefixLength, &call);
      if (!p) break;
      // In "2*SUM(a)" p is 3 and the prefix length 4, so open is 6, close is 7, and the six
      // characters from index 2 are replaced.
      const size_t open = static_cast<size_t>(p) - 1 + prefixLength;  // just after "("
      size_t close = open;
      int depth = 1;
      for (; close < text.size(); ++close) {
        if (text[close] == u'(') ++depth;
        if (text[close] == u')' && --depth == 0) break;
      }
      // An unclosed call is left in the text for the row evaluator to deal with.
      if (depth != 0) break;
      const rt::Variant v = EvaluateAggregateExpr(rows, call, rt::Trim(std::u16string_view(text).substr(open, close - open)), ctx);
      // An aggregate without a value enters the arithmetic as 0, so MAX over no rows does not turn
      // the whole expression Null.
      const std::u16string replacement =
          rt::IsNullOrEmpty(v) ? std::u16string(u"0") : rt::DoubleToText(rt::SqlNumber(ValueText(v)));
      text.replace(static_cast<size_t>(p) - 1, close + 1 - (static_cast<size_t>(p) - 1), replacement);
    }
    return EvaluateRowExpr(text, &rows, ctx);
  }

  // Stands before the row count and the walk, so COUNT(*) over a group also comes from its totals.
  // Calls inside an expression arrive here through the recursion above.
  if (const auto* group = dynamic_cast<const GroupTotalsCursor*>(&rows)) return group->Total(kind, argument);
  if (countsRows) return rt::Variant(rows.RecordCount());

  // Must be in place before MoveFirst, which would otherwise disturb an outer walk of the same
  // cursor.
  WalkGuard walk(rows);
  AggregateAccumulator total(kind);
  if (rows.RecordCount() >= 1) {
    // The column and the parsed expression are prepared once and reused for each row.
    const ColumnRef column = ColumnRef::ForOperand(argument);
    const ExprTree expression = CachedRowExpr(argument, ctx);
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
      // Outside the argument's try block, so an error raised here ends the walk instead of
      // counting as a missing value.
      ctx.CheckStop();
      total.Add(AggregateArgumentValue(rows, column, expression, ctx));
    }
    // Leaves the cursor on its first row, which is where column names left in a surrounding
    // expression are then read. An error during the walk skips this step.
    rows.MoveFirst();
  }
  return total.Result();
}

// Drops one leading "=" and gives Null for blank text, or for an aggregate when there are no rows
// to walk.
rt::Variant EvaluateSourceExpression(std::u16string_view text, RowCursor* rows, const ExprContext& ctx) {
  std::u16string s = rt::Trim(text);
  if (!s.empty() && s[0] == u'=') s = rt::Trim(std::u16string_view(s).substr(1));
  if (s.empty()) return rt::Variant::Null();
  size_t prefixLength = 0;
  if (FindAggregateCall(s, prefixLength)) {
    if (!rows) return rt::Variant::Null();
    // The marker passes through UpperCase on its way to the Expression kind, so it has to be
    // unchanged by upper-casing.
    return EvaluateAggregateExpr(*rows, kExprAggMarker, s, ctx);
  }
  return EvaluateRowExpr(s, rows, ctx);
}

}  // namespace sql
