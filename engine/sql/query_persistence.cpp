#include "engine/sql/query_persistence.h"

namespace sql {

void InstallQueryPersistence() {}

}  // namespace sql
