#include "engine/sql/database_services.h"

namespace sql {

void InstallDatabaseServices() {}

}  // namespace sql
