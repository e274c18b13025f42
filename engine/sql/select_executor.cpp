#include "engine/sql/select_executor.h"

namespace sql {

void InstallSelectExecutor() {}

}  // namespace sql
