#include "engine/sql/sql_layer.h"

#include "engine/objects/database.h"
#include "engine/sql/tdef_writer.h"

namespace sql {

void InstallSqlLayer() {
  // Overload set: pick the form the object layer's pointer type names.
  objects::Database::RebuildTableTdefFn writer = &RebuildTableTdef;
  objects::Database::InstallTableDefinitionWriter(writer);
}

}  // namespace sql
