#pragma once

namespace sql {

// Installs Database.OpenRecordset's SELECT executor into the object layer.
void InstallSelectExecutor();

}  // namespace sql
