// The table definition writer: the only code that writes table definition
// (TDEF) page chains and creates index root pages. The reader of what it
// writes is storage::CatalogReader::ParseTableDef.
//
// Guarantees:
//  D1  Every page goes through PageWriter::WritePageBytes, so it joins the
//      transaction open on the file; the writer opens none itself.
//  D2  A rewrite checks every unique and primary key over the table's rows
//      before it writes a single page: a duplicate raises 3022, a Null in a
//      primary key 3058 (both on the object-error base) and nothing is kept.
//  D3  A row scan or an index entry that fails aborts the write with that
//      error; the owner of the transaction rolls the pages back.
//  D4  A column whose descriptor says IsRequired is written without the
//      "may hold Null" bit (0x02) of its column flags; every other column
//      keeps it. The reader turns that bit back into IsRequired.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"
#include "engine/storage/tdef_format.h"

namespace catalog {

// Column flag bit that the writer sets on every column that may hold Null.
inline constexpr uint8_t kColumnFlagNullable = 0x02;

// The format values a definition copies from the catalog's own definition
// (page 2): the table marker V, the text sort order S and version R, and F,
// set when the catalog's fixed columns carry the variable column count.
struct TdefFormat {
  int32_t V = storage::tdef::kDefaultTableMarker;
  uint16_t S = storage::tdef::column::kDefaultSortOrder;
  uint16_t R = storage::tdef::column::kDefaultSortVersion;
  bool F = false;
};
// The file's values, or the defaults above when page 2 offers none.
TdefFormat ReadTdefFormat(storage::FileEngine& file, int32_t totalPages);

// Where one real index lives: its root page and its usage-map row pointer.
struct RealIndexPages {
  int32_t Root = 0;
  int32_t MapRow = 0;
};

// The definition image of a table, built in memory only (header bytes 2 to
// 7, free bytes and next page, are left 0 for the page writer): the same
// bytes WriteTableTdefPages writes, with the same defaults applied to the
// descriptor (table type, autonumber, normalised lengths, index numbers).
// indexPages holds one entry per real index in real-index order; another
// count raises 5. An image above 65536 bytes raises 9.
storage::Bytes BuildTdefImage(storage::TableDescriptor& descriptor, const TdefFormat& format, int32_t usedMap,
                              int32_t freeMap, const std::vector<RealIndexPages>& indexPages);

// Writes the definition of a new table (isNew: allocates the definition
// page, the first data page, the two map rows and the index roots, and stores
// the page numbers in the descriptor) or rewrites an existing one in place,
// building every index afresh from the table's rows. A rewrite of a page that
// is not a definition page raises 3219 on the base and writes nothing. A
// definition image above 65536 bytes raises 9.
void WriteTableTdefPages(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor, bool isNew);

// Rewrites an existing table's definition and empties the engine caches. A
// definition page outside 1..totalPages-1 (a table that has no definition of
// its own in this file, such as a linked table) raises 3219 on the base.
// Unless givenCounters, the row count and the next autonumber written are
// those of the stored definition (the next autonumber never below the
// descriptor's), read here inside the caller's unit of work: a descriptor
// loaded before another process's writes does not count over them. A caller
// that empties the table and stores its rows again passes its own.
void RebuildTableTdef(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor,
                      bool givenCounters = false);

// The definition image (header page and continuation bytes joined) of the
// chain at tdefPage, as a reader sees it.
storage::Bytes ReadTdefImage(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage);

}  // namespace catalog
