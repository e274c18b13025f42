#include "engine/sql/sql_layer.h"

#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/catalog_lookups.h"
#include "engine/sql/database_services.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/table_persistence.h"
#include "engine/sql/tdef_writer.h"
#include "engine/sql/validation_services.h"

namespace sql {

namespace {

// TableDefs.Append of a new local table: its definition pages and catalog
// rows, with the same name checks as CREATE TABLE.
void PersistAppendedTable(objects::Database& db, storage::TableDescriptor& descriptor) {
  db.DropPreparedStatements();
  PersistNewTableDef(db.FileNumber, db.TotalPages, descriptor, DatabaseNameLookups(db));
}

// A saved query written to the catalog changes what statement texts may
// name: the prepared statements of its database are dropped.
void PersistChangedQuery(objects::Database& db, objects::QueryDef& query) {
  db.DropPreparedStatements();
  PersistQueryDef(db, query);
}

}  // namespace

void InstallSqlLayer() {
  // Overload set: pick the form the object layer's pointer type names.
  objects::Database::RebuildTableTdefFn writer = &RebuildTableTdef;
  objects::Database::InstallTableDefinitionWriter(writer);
  objects::TableDefs::InstallTablePersistence(&PersistAppendedTable);
  InstallSelectExecutor();
  InstallStatementExecutor();
  InstallQueryPersistence();
  objects::Database::InstallQueryDefWriter(&PersistChangedQuery);
  objects::QueryDef::InstallCatalogWriter(&PersistChangedQuery);
  InstallDatabaseServices();
  InstallValidationServices();
}

}  // namespace sql
