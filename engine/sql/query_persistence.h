#pragma once

namespace sql {

// Installs the saved-query writer into the object layer.
void InstallQueryPersistence();

}  // namespace sql
