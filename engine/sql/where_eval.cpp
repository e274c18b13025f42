/*
 * Evaluates conditions on a row and picks out the parts of a condition that a caller can use
 * without evaluating the whole. Evaluation gets an expression tree for the text and runs it on the
 * cursor. The other functions work on the text alone: one cuts a condition into predicates that
 * must all hold, and one recognises a plain equality between two names.
 */
#include "engine/sql/where_eval.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"

namespace sql {

bool EvaluateCondition(std::u16string_view condition, RowCursor* row, const ExprContext& ctx) {
  return Evaluate(*CachedCondition(condition, ctx), row, ctx);
}

bool EvaluateWhereCondition(std::u16string_view predicate, RowCursor* row, const ExprContext& ctx) {
  return Evaluate(*CompilePredicate(predicate, ctx), row, ctx);
}

// The list may be incomplete but holds only necessary predicates: "a = 1 And (b = 2 Or c = 3)"
// gives just "a = 1", since the OR part yields nothing.
std::vector<std::u16string> RequiredPredicates(std::u16string_view condition) {
  const std::u16string s = StripOuterParens(condition);
  if (s.empty() || FindTopLevelKeyword(s, u"OR")) return {};
  if (int32_t p = FindTopLevelAnd(s)) {
    std::vector<std::u16string> out = RequiredPredicates(rt::Trim(std::u16string_view(s).substr(0, p - 1)));
    for (std::u16string& more : RequiredPredicates(rt::Trim(std::u16string_view(s).substr(p + 2))))
      out.push_back(std::move(more));
    return out;
  }
  return {s};
}

// Returns nothing for whatever is not clearly name = name, which leaves such a predicate to the
// evaluator.
std::optional<ColumnEquality> MatchColumnEquality(std::u16string_view predicate, const ExprContext& ctx) {
  const std::u16string s = StripOuterParens(predicate);
  const std::u16string u = rt::UpperCase(s);
  const std::u16string_view uv(u);
  // The forms EvaluateWhereCondition tries before a comparison.
  if (uv.starts_with(u"NOT ") || uv.starts_with(u"NOT(") || uv.ends_with(u"IS NULL") || uv.ends_with(u"IS NOT NULL"))
    return std::nullopt;
  for (std::u16string_view keyword : {u"BETWEEN", u"LIKE", u"IN"})
    if (FindTopLevelKeyword(s, keyword)) return std::nullopt;
  ComparisonParts parts;
  if (!CutComparison(s, parts) || parts.op != u"=") return std::nullopt;
  if (!IsSingleName(parts.leftText) || !IsSingleName(parts.rightText)) return std::nullopt;
  // An unresolved form or TempVars reference fails the predicate on every
  // row; the evaluator reports it.
  for (const std::u16string* op : {&parts.leftText, &parts.rightText})
    if (ctx.refs().IsUnresolvedParameterReference(*op)) return std::nullopt;
  // The right operand is read as a row expression: it must reach the
  // column step, past dates, stored references, keywords and numbers.
  const std::u16string& right = parts.rightText;
  const std::u16string upperRight = rt::UpperCase(right);
  if (right.front() == u'#' || rt::TryParseNumberText(right)) return std::nullopt;
  for (std::u16string_view keyword : {u"NULL", u"TRUE", u"FALSE", u"DATE", u"NOW"})
    if (upperRight == keyword) return std::nullopt;
  bool stored = false;
  ctx.refs().ResolveFormReference(right, stored);
  if (stored) return std::nullopt;
  ColumnEquality out;
  out.Left = parts.leftText;
  out.Right = right;
  out.NullRightKey = CaseBlindKey(right);
  return out;
}

// When the right name yields Null, its own text is compared instead: for "Code = Bob" a left value
// of "bob" holds, while a Null or empty left value never does.
bool ColumnEquality::HoldsWithNullRight(const rt::Variant& left) const {
  return !rt::IsNullOrEmpty(left) && CaseBlindKey(TextOf(left)) == NullRightKey;
}

}  // namespace sql
