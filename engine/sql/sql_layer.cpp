#include "engine/sql/sql_layer.h"

#include "engine/sql/database_services.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/statement_executors.h"
#include "engine/sql/validation_services.h"

namespace sql {

void InstallSqlLayer() {
  InstallSelectExecutor();
  InstallStatementExecutor();
  InstallQueryPersistence();
  InstallDatabaseServices();
  InstallValidationServices();
}

}  // namespace sql
