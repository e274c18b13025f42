// WHERE and HAVING conditions evaluated against one row. A condition is split
// at its first top-level OR, then at its first joining AND (so AND binds
// tighter), down to simple predicates: NOT, IS [NOT] NULL, [NOT] BETWEEN,
// [NOT] LIKE, [NOT] IN (list or SELECT) and the six comparisons; OR and AND
// stop once their left side decides. A condition is compiled once per
// statement into a tree (expr_tree.h) that is evaluated per row. The result
// is never Null: a predicate that meets a Null decides False, except IS NULL.
// Errors raised here are 3061 with the source
// "ExprEngine.EvaluateWhereCondition".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"

namespace sql {

inline constexpr std::u16string_view kWhereSource = u"ExprEngine.EvaluateWhereCondition";

// An empty condition (or one of only parentheses) is True.
bool EvaluateCondition(std::u16string_view condition, RowCursor* row, const ExprContext& ctx);
// One simple predicate. Raises "Unsupported WHERE predicate: <text>" when no
// form applies and "Too few parameters. Expected 1." for a form or TempVars
// reference without a stored value.
bool EvaluateWhereCondition(std::u16string_view predicate, RowCursor* row, const ExprContext& ctx);

// ---- What a condition requires of every row it keeps (for join plans) -------

// The predicates that the condition joins with AND at its top level, split
// as EvaluateCondition splits them: a row the condition keeps satisfies
// each. A part with OR requires nothing on its own and is left out.
std::vector<std::u16string> RequiredPredicates(std::u16string_view condition);

// A predicate "x = y" whose two operands are each one name that
// EvaluateWhereCondition reads as a column (LookupColumnValue) when the row
// has such a column. On a row where both are columns it holds exactly when:
// the left value is not Null or Empty, and either the right value is not
// Null or Empty and CompareValues finds the two equal, or the right value is
// Null or Empty and HoldsWithNullRight(left value).
struct ColumnEquality {
  std::u16string Left;   // operand texts as written
  std::u16string Right;
  // The comparison with a Null right value compares the left value's text
  // with the right operand's text as written.
  bool HoldsWithNullRight(const rt::Variant& left) const;
  std::u16string NullRightKey;  // the right text, trimmed, upper-cased, folded
};
// The equality, or nullopt when the predicate is no such "x = y" (or names
// a form or TempVars reference without a stored value).
std::optional<ColumnEquality> MatchColumnEquality(std::u16string_view predicate, const ExprContext& ctx);

}  // namespace sql
