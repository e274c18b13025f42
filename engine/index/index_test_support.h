// Helpers shared by the index tests: a table definition page built by hand,
// stored rows and data pages in the row format, and a checker that walks an
// index tree and verifies every page against the layout and the tree's
// invariants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/index/index_page.h"
#include "engine/index/index_store.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"
#include "engine/storage/table_def.h"

namespace idx::testing {

// Bytes from hexadecimal pairs separated by single blanks ("7F 80 01").
Bytes Hex(const std::string& s);

struct ColumnDef {
  std::u16string name;
  int32_t type;
  bool fixed;
  int16_t length;  // bytes in the fixed area
};

struct RealIndexDef {
  std::vector<int16_t> columns;
  std::vector<uint8_t> ascending;
  uint8_t flags = 0;
  int32_t root = 0;
};

// A table of the given columns: column numbers and variable indexes in order,
// fixed offsets packed from 0.
storage::TableDescriptor MakeTable(const std::u16string& name, int32_t tdefPage, const std::vector<ColumnDef>& cols);

// The definition bytes (first page followed by the continuation payloads)
// laid out for the table and its real indexes; names of nameLength
// characters pad the column names so that the index blocks can be pushed
// past the first page.
Bytes BuildDefinition(const storage::TableDescriptor& table, const std::vector<RealIndexDef>& indexes,
                      int32_t extraNameLength = 0);
// Writes a definition over TDEF page tdefPage and as many continuation pages
// as it needs (allocated in the store); returns the first page image.
Bytes StoreDefinition(MemoryIndexStore& store, int32_t tdefPage, const Bytes& definition);
// Offset of real-index block i inside a definition.
int64_t RealIndexBlockOffset(const Bytes& definition, int32_t i);
// Reassembles the whole definition of a TDEF chain from the store.
Bytes ReadDefinition(IndexStore& store, int32_t tdefPage, const Bytes* firstPage = nullptr);

// A stored row of the table for the given values (fixed Long/Integer/Byte,
// variable Text; Null clears the mask bit).
Bytes PackRow(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values);
// A data page owned by tdefPage holding the rows in slots 0..n-1, each slot
// word ORed with flags[i] when given.
Bytes MakeDataPage(int32_t tdefPage, const std::vector<Bytes>& rows, const std::vector<uint16_t>& flags = {});

// An empty leaf as the database object resets an index.
Bytes EmptyLeaf(int32_t owner);

struct TreeReport {
  std::string error;      // empty when every check passed
  EntryList entries;      // leaf entries in walk order
  int depth = 0;          // levels, a leaf root being 1
  int32_t pages = 0;      // pages of the tree
};
// Walks the tree under root: page layout (type, bitmask, prefix, free space,
// zeroed tail of the entry area), entry order inside leaves, separator
// bounds, uniform depth, the leaf chain, and key order across the walk.
TreeReport CheckIndexTree(IndexStore& store, int32_t root);

}  // namespace idx::testing
