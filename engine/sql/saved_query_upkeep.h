// The catalog upkeep on an open database: the file-level upkeep of the
// catalog layer, and in addition the saved queries that have lost their
// MSysQueries rows are written again, which takes the statement layer.
#pragma once

#include <cstdint>
#include <exception>

namespace objects {
class Database;
}

namespace sql {

// The upkeep of catalog::EnsureTableCatalogAndACEs on db, and in addition the
// saved queries among the handled objects that have lost their MSysQueries
// rows are written again (PersistQueryDef; a select list "*" over one table
// first becomes that table's column list), and the cached definitions of
// MSysObjects and MSysACEs in TableDefs follow the rows written. Never
// raises; the first failed row write is kept in *failure when failure is not
// null.
void EnsureTableCatalogAndACEs(objects::Database& db, int32_t targetId, std::exception_ptr* failure = nullptr);

}  // namespace sql
