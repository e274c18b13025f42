#include "engine/sql/where_eval.h"

#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

[[noreturn]] void Fail(std::u16string_view description) { rt::Raise(3061, kWhereSource, description); }

void RequireResolved(const ExprContext& ctx, std::initializer_list<std::u16string_view> operands) {
  for (std::u16string_view op : operands)
    if (ctx.refs().IsUnresolvedParameterReference(op)) Fail(u"Too few parameters. Expected 1.");
}

// The value of a left operand: the column named by the text (or, for one
// name, by its bare name), or else the text as a row expression. A value
// that cannot be read is Empty, so the predicate decides False.
rt::Variant LookupOperand(std::u16string_view operand, RowCursor* row, const ExprContext& ctx) {
  try {
    if (row)
      if (auto v = LookupColumnValue(*row, operand)) return *v;
    return EvaluateRowExpr(operand, row, ctx);
  } catch (const rt::Error&) {
    if (NestedAggregateRefused()) throw;
    return {};
  }
}

// The text of a value for text comparisons: a String as it is, anything
// else its text form.
std::u16string TextOf(const rt::Variant& v) { return v.isString() ? v.str() : rt::ToText(v); }

std::u16string CaseBlindKey(std::u16string_view text) { return rt::FoldArabicText(rt::UpperCase(rt::Trim(text))); }

bool ApplyOperator(std::u16string_view op, int c) {
  if (op == u"=") return c == 0;
  if (op == u"<>") return c != 0;
  if (op == u"<") return c < 0;
  if (op == u">") return c > 0;
  if (op == u"<=") return c <= 0;
  return c >= 0;
}

// Position (1-based) and length of the first of two keywords found, the
// negated form first; 0 when neither stands at the top level.
struct KeywordHit {
  int32_t pos = 0;
  size_t len = 0;
  bool negated = false;
};
KeywordHit FindKeywordPair(std::u16string_view s, std::u16string_view negated, std::u16string_view plain) {
  if (int32_t p = FindTopLevelKeyword(s, negated)) return {p, negated.size(), true};
  if (int32_t p = FindTopLevelKeyword(s, plain)) return {p, plain.size(), false};
  return {};
}

std::optional<bool> TryBetween(const std::u16string& s, RowCursor* row, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT BETWEEN", u"BETWEEN");
  if (!hit.pos) return std::nullopt;
  const std::u16string operand = rt::Trim(std::u16string_view(s).substr(0, hit.pos - 1));
  const std::u16string rest = rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len));
  const int32_t andPos = FindTopLevelKeyword(rest, u"AND");
  if (!andPos) return std::nullopt;
  const std::u16string low = rt::Trim(std::u16string_view(rest).substr(0, andPos - 1));
  const std::u16string high = rt::Trim(std::u16string_view(rest).substr(andPos + 2));
  RequireResolved(ctx, {operand, low, high});
  const rt::Variant v = EvaluateRowExpr(operand, row, ctx);
  const rt::Variant lo = EvaluateRowExpr(low, row, ctx);
  const rt::Variant hi = EvaluateRowExpr(high, row, ctx);
  if (rt::IsNullOrEmpty(v) || rt::IsNullOrEmpty(lo) || rt::IsNullOrEmpty(hi)) return false;
  const bool inside = CompareValues(v, lo) >= 0 && CompareValues(v, hi) <= 0;
  return hit.negated ? !inside : inside;
}

std::optional<bool> TryLike(const std::u16string& s, RowCursor* row, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT LIKE", u"LIKE");
  if (!hit.pos) return std::nullopt;
  const std::u16string operand = StripOuterParens(std::u16string_view(s).substr(0, hit.pos - 1));
  std::u16string pattern = StripOuterParens(rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len)));
  RequireResolved(ctx, {operand, pattern});
  if (!pattern.empty() && (pattern[0] == u'\'' || pattern[0] == u'"') && pattern.back() == pattern[0]) {
    if (pattern.size() < 2) rt::Raise(5, kWhereSource);
    pattern = pattern.substr(1, pattern.size() - 2);
  }
  const rt::Variant v = EvaluateRowExpr(operand, row, ctx);
  if (rt::IsNullOrEmpty(v)) return false;
  // The SQL dialect's options turn "%" and "_" into "*" and "?", and
  // compare upper-cased, folded texts.
  const bool match = rt::LikeMatch(TextOf(v), pattern, rt::kLikeSql);
  return hit.negated ? !match : match;
}

bool SubqueryValueMatches(const rt::Variant& v, const rt::Variant& item) {
  if (v.isString() || item.isString())
    return rt::TextEquals(rt::FoldArabicText(TextOf(v)), rt::FoldArabicText(TextOf(item)));
  if (rt::IsNumeric(v) && rt::IsNumeric(item)) return rt::ToDouble(v) == rt::ToDouble(item);
  return CompareValues(v, item) == 0;
}

// The first-column values of one IN subquery's rows, hashed by the keys
// under which a value can match one of them.
struct SubqueryValues {
  std::vector<rt::Variant> values;  // the values that are not Null or Empty, in row order
  std::unordered_map<std::u16string, std::vector<size_t>> byKey;
  bool hashed = true;     // false when a value has no key: Matches then scans
  bool heldNull = false;  // a row's value was Null or Empty

  bool Matches(const rt::Variant& v) const {
    if (hashed) {
      std::vector<std::u16string> keys;
      try {
        MatchKeys(v, keys);
      } catch (const rt::Error&) {
        keys.clear();
      }
      if (!keys.empty()) {
        for (const std::u16string& k : keys) {
          auto it = byKey.find(k);
          if (it == byKey.end()) continue;
          for (size_t i : it->second)
            if (SubqueryValueMatches(v, values[i])) return true;
        }
        return false;
      }
    }
    for (const rt::Variant& item : values)
      if (SubqueryValueMatches(v, item)) return true;
    return false;
  }

  // Keys shared by every two values that SubqueryValueMatches pairs: the
  // comparison's own keys and the folded text of the Arabic-folded text.
  static void MatchKeys(const rt::Variant& v, std::vector<std::u16string>& keys) {
    AppendEqualityKeys(v, keys);
    keys.push_back(u"A" + rt::FoldText(rt::FoldArabicText(TextOf(v))));
  }
};

}  // namespace

// The IN subqueries that one statement ran, by their text.
struct SubqueryCache : std::unordered_map<std::u16string, std::shared_ptr<const SubqueryValues>> {};

namespace {

// The subquery's values. Its text is run on its own and never sees the
// outer row, so its rows are the same for every row of the statement: the
// first test runs it (before an UPDATE or DELETE changes any row) and the
// later ones reuse its values.
const SubqueryValues& SubqueryOf(const std::u16string& text, const ExprContext& ctx) {
  if (!ctx.subqueries) ctx.subqueries = std::make_shared<SubqueryCache>();
  auto found = ctx.subqueries->find(text);
  if (found != ctx.subqueries->end()) return *found->second;
  auto sub = std::make_shared<SubqueryValues>();
  if (std::unique_ptr<RowCursor> rs = ctx.OpenRecordset(text, kWhereSource)) {
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      rt::Variant item = rs->FieldValueAt(0);
      if (rt::IsNullOrEmpty(item)) {
        sub->heldNull = true;
        continue;
      }
      if (sub->hashed) {
        std::vector<std::u16string> keys;
        try {
          SubqueryValues::MatchKeys(item, keys);
          for (const std::u16string& k : keys) sub->byKey[k].push_back(sub->values.size());
        } catch (const rt::Error&) {
          sub->hashed = false;
          sub->byKey.clear();
        }
      }
      sub->values.push_back(std::move(item));
    }
  }
  return *ctx.subqueries->emplace(text, std::move(sub)).first->second;
}

std::optional<bool> TryIn(const std::u16string& s, RowCursor* row, const ExprContext& ctx) {
  const KeywordHit hit = FindKeywordPair(s, u"NOT IN", u"IN");
  if (!hit.pos) return std::nullopt;
  const std::u16string after = rt::Trim(std::u16string_view(s).substr(hit.pos - 1 + hit.len));
  if (after.size() < 2 || after.front() != u'(' || after.back() != u')') return std::nullopt;
  const std::u16string operand = StripOuterParens(rt::Trim(std::u16string_view(s).substr(0, hit.pos - 1)));
  const rt::Variant v = LookupOperand(operand, row, ctx);
  if (rt::IsNullOrEmpty(v)) return false;
  const std::u16string list = rt::Trim(std::u16string_view(after).substr(1, after.size() - 2));

  if (rt::UpperCase(std::u16string_view(list).substr(0, 7)) == u"SELECT ") {
    const SubqueryValues& sub = SubqueryOf(list, ctx);
    const bool matched = sub.Matches(v);
    return hit.negated ? (!matched && !sub.heldNull) : matched;
  }

  const std::vector<std::u16string> items = SplitTopLevelCommas(list);
  if (items.empty()) rt::Raise(9, kWhereSource);
  bool matched = false;
  for (const std::u16string& item : items) {
    if (CompareValues(v, ParseSqlLiteral(item)) == 0) {
      matched = true;
      break;
    }
  }
  return hit.negated ? !matched : matched;
}

// A comparison predicate cut at its operator: the first of "<>", "<=",
// ">=", "<", ">", "=" that stands outside quotes, dates, brackets and
// parentheses. False when there is none.
struct ComparisonParts {
  std::u16string_view op;
  std::u16string leftText;
  std::u16string rightText;
};
bool CutComparison(const std::u16string& s, ComparisonParts& out) {
  for (std::u16string_view candidate : {u"<>", u"<=", u">=", u"<", u">", u"="}) {
    if (int32_t pos = FindSqlComparisonOperator(s, candidate)) {
      out.op = candidate;
      out.leftText = StripOuterParens(std::u16string_view(s).substr(0, pos - 1));
      out.rightText = StripOuterParens(rt::Trim(std::u16string_view(s).substr(pos - 1 + candidate.size())));
      return true;
    }
  }
  return false;
}

bool Comparison(const std::u16string& s, RowCursor* row, const ExprContext& ctx) {
  ComparisonParts parts;
  if (!CutComparison(s, parts)) Fail(u"Unsupported WHERE predicate: " + s);
  const std::u16string_view op = parts.op;
  const std::u16string& leftText = parts.leftText;
  const std::u16string& rightText = parts.rightText;
  RequireResolved(ctx, {leftText, rightText});

  const rt::Variant left = LookupOperand(leftText, row, ctx);
  if (rt::IsNullOrEmpty(left)) return false;

  if (IsQuotedLiteral(rightText)) {
    const char16_t quote = rightText[0];
    std::u16string literal;
    const std::u16string_view inner = std::u16string_view(rightText).substr(1, rightText.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      literal.push_back(inner[i]);
      if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
    }
    std::u16string leftValue = TextOf(left);
    if (!leftValue.empty() && leftValue[0] == u'\u0003') leftValue.erase(0, 1);
    return ApplyOperator(op, rt::TextCompare(rt::FoldArabicText(leftValue), rt::FoldArabicText(literal)));
  }

  if (rt::TryParseNumberText(rightText)) {
    try {
      const double rightNumber = rt::SqlNumber(rightText);
      const double leftNumber = rt::ToDouble(left);
      return ApplyOperator(op, leftNumber < rightNumber ? -1 : (leftNumber > rightNumber ? 1 : 0));
    } catch (const rt::Error&) {
      // A left value without a number is compared the general way.
    }
  }

  const rt::Variant right = EvaluateRowExpr(rightText, row, ctx);
  if (!rt::IsNullOrEmpty(right)) return ApplyOperator(op, CompareValues(left, right));
  if (op != u"=" && op != u"<>") Fail(u"Unsupported comparison operator: " + std::u16string(op));
  const bool equal = CaseBlindKey(TextOf(left)) == CaseBlindKey(rightText);
  return op == u"=" ? equal : !equal;
}

}  // namespace

bool EvaluateCondition(std::u16string_view condition, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kWhereSource);
  const std::u16string s = StripOuterParens(condition);
  if (s.empty()) return true;
  const std::u16string_view sv(s);
  if (int32_t p = FindTopLevelKeyword(s, u"OR")) {
    const bool a = EvaluateCondition(rt::Trim(sv.substr(0, p - 1)), row, ctx);
    const bool b = EvaluateCondition(rt::Trim(sv.substr(p + 1)), row, ctx);
    return a || b;
  }
  if (int32_t p = FindTopLevelAnd(s)) {
    const bool a = EvaluateCondition(rt::Trim(sv.substr(0, p - 1)), row, ctx);
    const bool b = EvaluateCondition(rt::Trim(sv.substr(p + 2)), row, ctx);
    return a && b;
  }
  return EvaluateWhereCondition(s, row, ctx);
}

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

bool ColumnEquality::HoldsWithNullRight(const rt::Variant& left) const {
  return !rt::IsNullOrEmpty(left) && CaseBlindKey(TextOf(left)) == NullRightKey;
}

bool EvaluateWhereCondition(std::u16string_view predicate, RowCursor* row, const ExprContext& ctx) {
  EvalDepthGuard guard(kWhereSource);
  const std::u16string s = StripOuterParens(predicate);
  const std::u16string u = rt::UpperCase(s);
  const std::u16string_view uv(u);

  if (uv.starts_with(u"NOT ") || uv.starts_with(u"NOT(")) return !EvaluateCondition(rt::Trim(std::u16string_view(s).substr(3)), row, ctx);

  for (auto [suffix, isNull] : {std::pair{std::u16string_view(u"IS NOT NULL"), false}, std::pair{std::u16string_view(u"IS NULL"), true}}) {
    if (!uv.ends_with(suffix)) continue;
    const std::u16string operand = rt::Trim(std::u16string_view(s).substr(0, s.size() - suffix.size()));
    if (ctx.refs().IsUnresolvedParameterReference(operand)) return isNull;
    const bool null = rt::IsNullOrEmpty(EvaluateRowExpr(operand, row, ctx));
    return isNull ? null : !null;
  }

  if (auto r = TryBetween(s, row, ctx)) return *r;
  if (auto r = TryLike(s, row, ctx)) return *r;
  if (auto r = TryIn(s, row, ctx)) return *r;
  return Comparison(s, row, ctx);
}

}  // namespace sql
