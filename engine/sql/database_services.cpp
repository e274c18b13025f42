/*
 * Builds the contexts in which source expressions are evaluated against a Database, and runs such
 * expressions. Both kinds of context read the database's single reference store, so a value stored
 * there reaches later evaluations. Text evaluated without rows goes through a context that also
 * keeps compiled trees, while text over a recordset gets a plain context and a cursor on that
 * recordset.
 */
#include "engine/sql/database_services.h"

#include <memory>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/domain_functions.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/msys_queries.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/recordset_cursor.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/saved_query_upkeep.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/where_eval.h"

namespace sql {

ReferenceStore& DatabaseReferences(objects::Database& db) {
  // The cast below is unchecked, so this slot must hold nothing but a ReferenceStore.
  if (!db.ReferenceStore) db.ReferenceStore = std::make_shared<ReferenceStore>();
  return *static_cast<ReferenceStore*>(db.ReferenceStore.get());
}

const ReferenceStore* DatabaseReferenceStore(objects::Database& db) { return &DatabaseReferences(db); }

ExprContext DatabaseExprContext(objects::Database& db) {
  ExprContext ctx;
  ctx.references = DatabaseReferenceStore(db);
  ctx.stop = db.Stop.get();
  objects::Database* target = &db;
  // The lambda keeps a bare pointer to the database. It answers null when the result is not an
  // object, is Nothing or is not a Recordset, so callers must test the cursor before walking it.
  ctx.openRecordset = [target](std::u16string_view selectText) -> std::unique_ptr<RowCursor> {
    rt::Arg args[1] = {rt::Variant(std::u16string(selectText))};
    const rt::Variant v = target->OpenRecordset(rt::Args(args, 1));
    if (!v.isObject() || v.isNothing()) return nullptr;
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(v.object());
    if (!rs) return nullptr;
    return std::make_unique<OwnedRecordsetCursor>(std::move(rs));
  };
  return ctx;
}

ExprContext KeptTextsContext(objects::Database& db) {
  ExprContext ctx = DatabaseExprContext(db);
  // Taken by reference so that the assignment below fills the database's own slot; with a copy,
  // each call would start again with no kept trees.
  std::shared_ptr<CompiledTexts>& kept = DatabaseStatementCache(db).RuleTexts();
  if (!kept) kept = NewCompiledTexts();
  ctx.compiled = kept;
  return ctx;
}

rt::Variant EvaluateDatabaseSourceExpression(objects::Database& db, std::u16string_view text,
                                            objects::Recordset* rows) {
  // Without rows (a default value) the text's tree is kept for the next
  // evaluation.
  if (!rows) return EvaluateSourceExpression(text, nullptr, KeptTextsContext(db));
  const ExprContext ctx = DatabaseExprContext(db);
  RecordsetCursor cursor(*rows);
  return EvaluateSourceExpression(text, &cursor, ctx);
}

}  // namespace sql
