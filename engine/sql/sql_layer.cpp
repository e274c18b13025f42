#include "engine/sql/sql_layer.h"

#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/sql/database_services.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/validation_services.h"

namespace sql {

namespace {

// A saved query written to the catalog changes what statement texts may
// name: the prepared statements of its database are dropped.
void PersistChangedQuery(objects::Database& db, objects::QueryDef& query) {
  db.DropPreparedStatements();
  PersistQueryDef(db, query);
}

}  // namespace

void InstallSqlLayer() {
  InstallSelectExecutor();
  InstallStatementExecutor();
  InstallQueryPersistence();
  objects::Database::InstallQueryDefWriter(&PersistChangedQuery);
  objects::QueryDef::InstallCatalogWriter(&PersistChangedQuery);
  InstallDatabaseServices();
  InstallValidationServices();
}

}  // namespace sql
