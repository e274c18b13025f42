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
//  D4  A column marked required is written without the "may hold Null" bit
//      (0x02) of its column flags; every other column keeps it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace sql {

// Column flag bit that the writer sets on every column that may hold Null.
inline constexpr uint8_t kColumnFlagNullable = 0x02;

// What the descriptor itself cannot carry. Required: one entry per column in
// column order (missing entries mean not required). A rewrite given no marks
// at all keeps the marks the stored definition holds, column by column name.
struct TdefWriteOptions {
  std::vector<bool> Required;
};

// Writes the definition of a new table (isNew: allocates the definition
// page, the first data page, the two map rows and the index roots, and stores
// the page numbers in the descriptor) or rewrites an existing one in place,
// building every index afresh from the table's rows. A rewrite of a page that
// is not a definition page raises 3219 on the base and writes nothing. A
// definition image above 65536 bytes raises 9.
void WriteTableTdefPages(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& descriptor, bool isNew,
                         const TdefWriteOptions& options = {});

// Rewrites an existing table's definition and empties the engine caches. A
// definition page outside 1..totalPages-1 (a table that has no definition of
// its own in this file, such as a linked table) raises 3219 on the base.
void RebuildTableTdef(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& descriptor,
                      const TdefWriteOptions& options);
// The same without marks (the stored required marks are kept); its address
// fits objects::Database::RebuildTableTdefFn.
void RebuildTableTdef(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& descriptor);

// The required marks of a table's columns as the definition chain stores
// them (D4), in column order. Raises as ParseTableDef does.
std::vector<bool> ReadRequiredColumns(int16_t fileNumber, int32_t totalPages, int32_t tdefPage);

// The definition image (header page and continuation bytes joined) of the
// chain at tdefPage, as a reader sees it.
storage::Bytes ReadTdefImage(int16_t fileNumber, int32_t totalPages, int32_t tdefPage);

}  // namespace sql
