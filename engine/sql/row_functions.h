// The built-in functions of row expressions (NZ, ROUND, FORMAT, DATEVALUE,
// YEAR, MONTH, DAY, IIF, VAL, TRIM, the aggregates and the domain
// functions), kept in one table tried in order.
#pragma once

#include <string_view>

#include "automation/variant.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_context.h"

namespace sql {

// When the whole of s (already stripped of enclosing parentheses) is one
// call of a built-in function, compiles it into call and returns true.
bool CompileRowFunction(std::u16string_view s, const ExprContext& ctx, ExprNode::FunctionCall& call);
// The value of a compiled call for the current row.
rt::Variant EvaluateRowFunction(const ExprNode::FunctionCall& call, RowCursor* row, const ExprContext& ctx);

}  // namespace sql
