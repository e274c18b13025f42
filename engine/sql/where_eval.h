// WHERE and HAVING conditions evaluated against one row. A condition is split
// at its first top-level OR, then at its first joining AND (so AND binds
// tighter), down to simple predicates: NOT, IS [NOT] NULL, [NOT] BETWEEN,
// [NOT] LIKE, [NOT] IN (list or SELECT) and the six comparisons. The result
// is never Null: a predicate that meets a Null decides False, except IS NULL.
// Errors raised here are 3061 with the source
// "ExprEngine.EvaluateWhereCondition".
#pragma once

#include <string_view>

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

}  // namespace sql
