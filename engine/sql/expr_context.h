// What the SQL evaluators need besides the row: the database's store of
// form and TempVars values, and a way to run a SELECT (for IN (SELECT ...)
// and the domain functions). The database object owns both and hands this
// context to every evaluation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/stop_check.h"
#include "engine/sql/form_references.h"
#include "engine/sql/row_context.h"

namespace sql {

// Opens the rows of a SELECT text, positioned on the first row; a null
// result stands for "no recordset". Errors of the statement pass through.
using OpenRecordsetFn = std::function<std::unique_ptr<RowCursor>(std::u16string_view selectText)>;

struct SubqueryCache;
struct CompiledTexts;

struct ExprContext {
  const ReferenceStore* references = nullptr;  // stored reference values; an empty store when null
  OpenRecordsetFn openRecordset;               // runs SELECT texts; unset when no executor is attached
  // Values of declared query parameters: a bare name that is no column but
  // equals a parameter's name (case ignored, brackets removed) takes its value.
  const std::vector<std::pair<std::u16string, rt::Variant>>* parameters = nullptr;
  // The rows of the IN (SELECT ...) subqueries run so far, by their text;
  // made on first use. A context serves one statement, so a subquery (which
  // never sees the outer row) runs once per statement.
  mutable std::shared_ptr<SubqueryCache> subqueries;
  // The trees of the texts evaluated so far (expr_tree.h), by their text:
  // a text evaluated on every row is compiled once per statement.
  mutable std::shared_ptr<CompiledTexts> compiled;
  // The stop signal of the statement's database (Database::Stop): loops
  // over rows look at it through CheckStop and raise 18 when it is up.
  const sys::StopSignal* stop = nullptr;
  void CheckStop() const { rt::CheckStop(stop); }

  const ReferenceStore& refs() const;
  // The value of the parameter that the name (brackets removed, trimmed)
  // names; nullptr when there is none.
  const rt::Variant* FindParameter(std::u16string_view name) const;
  // Runs a SELECT through openRecordset; raises 5 with `source` when no
  // executor is attached.
  std::unique_ptr<RowCursor> OpenRecordset(std::u16string_view selectText, std::u16string_view source) const;
};

}  // namespace sql
