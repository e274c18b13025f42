#pragma once

namespace sql {

// Installs the expression and catalog services the object layer calls back into.
void InstallDatabaseServices();

}  // namespace sql
