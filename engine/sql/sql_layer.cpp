#include "engine/sql/sql_layer.h"

#include "engine/objects/database.h"
#include "engine/sql/database_services.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/tdef_writer.h"

namespace sql {

void InstallSqlLayer() {
  // Overload set: pick the form the object layer's pointer type names.
  objects::Database::RebuildTableTdefFn writer = &RebuildTableTdef;
  objects::Database::InstallTableDefinitionWriter(writer);
  InstallSelectExecutor();
  InstallStatementExecutor();
  InstallQueryPersistence();
  InstallDatabaseServices();
}

}  // namespace sql
