// The SQL layer's services behind the Database object: the store of form,
// TempVars and parameter values, source expressions, the domain functions,
// the catalog upkeep after a new object.
#pragma once

#include "engine/sql/expr_context.h"
#include "engine/sql/form_references.h"

namespace objects {
class Database;
class Recordset;
}

namespace sql {

// A source text (optionally beginning with "=") over the rows of `rows` (may
// be null), in db's evaluation context.
rt::Variant EvaluateDatabaseSourceExpression(objects::Database& db, std::u16string_view text,
                                            objects::Recordset* rows);

// The database's reference store, made on first use; never null. It lives as
// long as the Database; ClearReferenceValues empties it in place, so the
// pointer stays valid.
const ReferenceStore* DatabaseReferenceStore(objects::Database& db);
ReferenceStore& DatabaseReferences(objects::Database& db);

// An evaluation context over db: its reference store, and SELECT texts run
// through db.OpenRecordset (the cursor owns the recordset it walks). db must
// outlive the context.
ExprContext DatabaseExprContext(objects::Database& db);
// The same with the database's kept trees (its statements' RuleTexts): a
// text evaluated again on another row (a validation rule, a default value)
// is compiled once while the references it reads stand.
ExprContext KeptTextsContext(objects::Database& db);

}  // namespace sql
