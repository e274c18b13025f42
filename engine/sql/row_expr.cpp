/*
 * Evaluates expression texts by fetching their compiled form from a cache and running it against
 * the given row. The ExprContext lookups here supply what lies outside the row: stored references,
 * parameters and SELECT recordsets, each with a defined result when the context has none attached.
 */
#include "engine/sql/row_expr.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/expr_tree.h"

namespace sql {
void EvalDepthGuard::RaiseTooDeep(std::u16string_view source) { rt::Raise(28, source); }

std::u16string ValueText(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return {};
  return rt::ToText(v);
}

rt::Variant EvaluateRowExpr(std::u16string_view expression, RowCursor* row, const ExprContext& ctx) {
  return Evaluate(*CachedRowExpr(expression, ctx), row, ctx);
}

std::u16string EvaluateConcatenation(std::u16string_view expression, RowCursor* row, const ExprContext& ctx) {
  return EvaluateConcat(*CachedConcatenation(expression, ctx), row, ctx);
}

const ReferenceStore& ExprContext::refs() const {
  static const ReferenceStore kEmpty;
  return references ? *references : kEmpty;
}

const rt::Variant* ExprContext::FindParameter(std::u16string_view name) const {
  if (!parameters || parameters->empty()) return nullptr;
  std::u16string key;
  // Brackets are dropped wherever they stand, on both sides of the comparison, so "[From Date]"
  // finds a parameter declared as "From Date".
  for (char16_t c : name)
    if (c != u'[' && c != u']') key += c;
  key = rt::Trim(key);
  // A name made only of brackets or blanks matches nothing, not even a parameter whose own name
  // strips to nothing.
  if (key.empty()) return nullptr;
  for (const auto& [parameterName, value] : *parameters) {
    std::u16string candidate;
    for (char16_t c : parameterName)
      if (c != u'[' && c != u']') candidate += c;
    if (rt::TextEquals(rt::Trim(candidate), key)) return &value;
  }
  return nullptr;
}

std::unique_ptr<RowCursor> ExprContext::OpenRecordset(std::u16string_view selectText,
                                                      std::u16string_view source) const {
  if (!openRecordset) rt::Raise(5, source, u"No SELECT executor is attached to this database.");
  return openRecordset(selectText);
}

}  // namespace sql
