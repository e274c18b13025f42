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

// The argument's value on the current row: the column it names, else its
// value as an expression; nullopt when it cannot be read.
std::optional<rt::Variant> RowValue(RowCursor& rows, const ColumnRef& column, const ExprTree& expression,
                                    const ExprContext& ctx) {
  try {
    if (auto v = column.Read(rows)) return v;
    return Evaluate(*expression, &rows, ctx);
  } catch (const rt::Error&) {
    if (g_nestedRefused) throw;
    return std::nullopt;
  }
}

}  // namespace

bool NestedAggregateRefused() { return g_nestedRefused; }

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

  const std::u16string bare = GetBareName(argument);
  if (name == u"COUNT" && (bare == u"*" || bare.empty())) return rt::Variant(rows.RecordCount());

  WalkGuard walk(rows);
  int32_t count = 0;
  rt::Decimal sum;
  rt::Variant minimum, maximum;
  if (rows.RecordCount() >= 1) {
    const ColumnRef column = ColumnRef::ForOperand(argument);
    const ExprTree expression = CachedRowExpr(argument, ctx);
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
      std::optional<rt::Variant> v = RowValue(rows, column, expression, ctx);
      if (!v || rt::IsNullOrEmpty(*v)) continue;
      ++count;
      if (rt::IsNumeric(*v)) sum = sum + rt::ToDecimal(*v);
      if (count == 1) {
        minimum = *v;
        maximum = *v;
      } else {
        if (CompareValues(*v, minimum) < 0) minimum = *v;
        if (CompareValues(*v, maximum) > 0) maximum = *v;
      }
    }
    rows.MoveFirst();
  }

  if (name == u"COUNT") return rt::Variant(count);
  if (name == u"SUM") return rt::Variant(sum);
  if (name == u"AVG") return count ? rt::Variant(sum / rt::Decimal::FromInt64(count)) : rt::Variant::Null();
  if (name == u"MIN") return count ? minimum : rt::Variant::Null();
  if (name == u"MAX") return count ? maximum : rt::Variant::Null();
  return rt::Variant::Null();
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
