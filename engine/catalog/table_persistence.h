// New table persistence: a table definition built in memory becomes a table
// of the open file, with its definition pages, its MSysObjects row and the
// catalog upkeep for it.
//
// Guarantees:
//  P1  A name that a table or a saved query already has is refused, whatever
//      the name (system-looking names included), before anything is written.
//  P2  The definition pages, the MSysObjects row and the upkeep run in one
//      transaction (a statement savepoint inside the caller's transaction
//      when the caller holds one): a failure leaves the file as it was and
//      the descriptor's page fields as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/catalog/tdef_writer.h"
#include "engine/storage/table_def.h"

namespace catalog {

// Name lookups of the open database. A missing lookup is answered from the
// MSysObjects rows of the file: tables are rows of Type 1 or 6, saved queries
// rows of Type 5, names compared ignoring case, kana type and width.
struct CatalogNameLookups {
  std::function<bool(const std::u16string&)> HasTableName;
  std::function<bool(const std::u16string&)> HasQueryName;
};

// True when MSysObjects holds a row of one of the given types whose trimmed
// name equals name ignoring case, kana type and width.
bool CatalogHasObject(storage::FileEngine& file, int32_t totalPages, const std::u16string& name, bool tables);

// Writes the new table's definition pages (WriteTableTdefPages with isNew)
// inside an automatic transaction when the file has none, rolled back on
// failure; errors pass on unchanged.
void CreateTableTdefPage(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor);

// Registers the definition as a new local table: refuses a taken name (3010
// "Table '<name>' already exists.", 3012 "You can't give a table and a query
// the same name ('<name>')."), writes the definition pages, inserts the
// MSysObjects row (Id = the first definition page, Type 1, Flags 0, the
// container's Id as ParentId) and runs EnsureTableCatalogAndACEs for it.
// Every error's source is "PersistNewTableDef [step] -> <inner source>". A
// definition already written (definition page > 0) or without columns is left
// alone.
void PersistNewTableDef(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor,
                        const CatalogNameLookups& lookups = {});

// One unit of work on a file: a transaction of its own when the file has
// none open, else a statement savepoint inside the caller's transaction.
// Commit ends it; Rollback (or destruction without Commit) puts back every
// page written since it began, the page count included.
class WriteUnit {
 public:
  WriteUnit(storage::FileEngine& file, int32_t& totalPages);
  WriteUnit(const WriteUnit&) = delete;
  WriteUnit& operator=(const WriteUnit&) = delete;
  ~WriteUnit();
  void Commit();
  void Rollback() noexcept;

 private:
  storage::FileEngine& file_;
  int32_t& totalPages_;  // the caller's page count, restored on rollback
  bool started_ = false;
  bool statement_ = false;
};

}  // namespace catalog
