// What the SQL evaluators need besides the row: the database's store of
// form and TempVars values, and a way to run a SELECT (for IN (SELECT ...)
// and the domain functions). The database object owns both and hands this
// context to every evaluation.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "engine/sql/form_references.h"
#include "engine/sql/row_context.h"

namespace sql {

// Opens the rows of a SELECT text, positioned on the first row; a null
// result stands for "no recordset". Errors of the statement pass through.
using OpenRecordsetFn = std::function<std::unique_ptr<RowCursor>(std::u16string_view selectText)>;

struct ExprContext {
  const ReferenceStore* references = nullptr;  // stored reference values; an empty store when null
  OpenRecordsetFn openRecordset;               // runs SELECT texts; unset when no executor is attached

  const ReferenceStore& refs() const;
  // Runs a SELECT through openRecordset; raises 5 with `source` when no
  // executor is attached.
  std::unique_ptr<RowCursor> OpenRecordset(std::u16string_view selectText, std::u16string_view source) const;
};

}  // namespace sql
