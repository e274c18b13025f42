// Row expressions: the value of an expression text for one row. The text is
// read by a fixed order of recognisers (literals, stored references,
// keywords, numbers, "&", "+"/"-", "*"/"/", built-in functions, columns),
// compiled once per statement into a tree (expr_tree.h) that is evaluated
// per row. Errors carry the source "ExprEngine.EvaluateRowExpr".
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"

namespace sql {

inline constexpr std::u16string_view kRowExprSource = u"ExprEngine.EvaluateRowExpr";

// The value of expression for the current row of `row` (which may be null:
// then only names fail). A name that is no stored reference, keyword,
// function or column raises 3085 "Undefined function or expression '<s>'.".
// Sums and products beyond the Double range raise 6; nesting deeper than
// the evaluator allows raises 28.
rt::Variant EvaluateRowExpr(std::u16string_view expression, RowCursor* row, const ExprContext& ctx);

// Texts joined with "&": each part a quoted text, SPACE(n), or a row
// expression whose value's text is appended (Null and Empty add nothing).
std::u16string EvaluateConcatenation(std::u16string_view expression, RowCursor* row, const ExprContext& ctx);

// A value's text as the evaluators join it: Null and Empty give "", other
// values their text form.
std::u16string ValueText(const rt::Variant& v);

// Guards the nesting of the recursive evaluators (row expressions and
// conditions); raises 28 "Out of stack space" beyond the limit.
// Inline: every node evaluated takes one.
class EvalDepthGuard {
 public:
  explicit EvalDepthGuard(std::u16string_view source) {
    if (depth_ >= kMaxDepth) RaiseTooDeep(source);
    ++depth_;
  }
  ~EvalDepthGuard() { --depth_; }
  EvalDepthGuard(const EvalDepthGuard&) = delete;
  EvalDepthGuard& operator=(const EvalDepthGuard&) = delete;

 private:
  // Deepest nesting evaluated at once; every level works on a shorter
  // text, so only very long texts reach it.
  static constexpr int kMaxDepth = 600;
  [[noreturn]] static void RaiseTooDeep(std::u16string_view source);
  static inline thread_local int depth_ = 0;  // this thread's nesting now
};

}  // namespace sql
