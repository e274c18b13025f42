// The real indexes of a table as its definition describes them: key columns,
// flags and root page of every real-index block. The index upkeep, the keyed
// lookups, the calibration and the verifier all read them here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/index/index_store.h"

namespace idx {

struct RealIndexDefinition {
  int32_t number = 0;              // position of the real-index block
  int64_t blockOffset = 0;         // of its 52-byte block inside the definition
  std::vector<int16_t> keyColumns; // key column numbers, in slot order (unused slots left out)
  std::vector<uint8_t> keyFlags;   // one per key column: non-zero ascending
  uint8_t flags = 0;               // the real-index flags byte
  int32_t root = 0;                // first index page
};

// The definition of the table whose first definition page is tdefPage: that
// page, then bytes 8..4095 of each continuation page (at most 16, while they
// are definition pages). continuationPages, when given, receives their page
// numbers. Page read errors pass on.
Bytes ReadTableDefinition(IndexStore& store, int32_t tdefPage, std::vector<int32_t>* continuationPages = nullptr);
// The same definition to look at: the page's shared image when the definition
// has no continuation page, else a copy joined as above.
storage::PageRef HoldTableDefinition(IndexStore& store, int32_t tdefPage);

// The real-index blocks that lie wholly inside the definition, in block
// order; nullopt when the column names run past its end (nothing after them
// can be located).
std::optional<std::vector<RealIndexDefinition>> RealIndexDefinitions(const Bytes& definition);

// One real-index block as RealIndexDefinitions reads it, its key columns in
// the caller's view only while the visit lasts.
struct RealIndexBlock {
  int32_t number = 0;
  int64_t blockOffset = 0;
  std::span<const int16_t> keyColumns;
  std::span<const uint8_t> keyFlags;
  uint8_t flags = 0;
  int32_t root = 0;
};
// Calls visit(block) for each block RealIndexDefinitions lists, in order,
// until visit returns true; without allocating. False when the column names
// run past the definition's end.
bool VisitRealIndexBlocks(const Bytes& definition, const std::function<bool(const RealIndexBlock&)>& visit);

}  // namespace idx
