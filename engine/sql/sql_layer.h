// The SQL layer's side of the object layer's interface to it
// (objects::SqlLayer, engine/objects/sql_layer.h): one implementation, made
// once per process. The program's assembly point installs it at start; tests
// that open databases call InstallSqlLayer first. Installing it again is
// harmless.
#pragma once

namespace objects {
class SqlLayer;
}

namespace sql {

// The one implementation of objects::SqlLayer.
objects::SqlLayer& TheSqlLayer();

// Installs TheSqlLayer() into the object layer.
void InstallSqlLayer();

}  // namespace sql
