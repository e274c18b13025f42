// The SQL layer's services behind the Database object: the store of form,
// TempVars and parameter values, source expressions, the domain functions,
// the catalog upkeep after a new object and the scanner and evaluator
// members that callers reach by name on a Database.
#pragma once

#include "engine/sql/expr_context.h"
#include "engine/sql/form_references.h"

namespace objects {
class Database;
}

namespace sql {

// Installs the services into the object layer (Database::InstallSqlServices)
// and the expression evaluator of Recordset.EvaluateExpression.
void InstallDatabaseServices();

// The database's reference store, made on first use; never null. It lives as
// long as the Database; ClearReferenceValues empties it in place, so the
// pointer stays valid.
const ReferenceStore* DatabaseReferenceStore(objects::Database& db);
ReferenceStore& DatabaseReferences(objects::Database& db);

// An evaluation context over db: its reference store, and SELECT texts run
// through db.OpenRecordset (the cursor owns the recordset it walks). db must
// outlive the context.
ExprContext DatabaseExprContext(objects::Database& db);

}  // namespace sql
