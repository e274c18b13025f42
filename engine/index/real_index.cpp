/*
 * Joins the page chain of a table definition into one run of bytes and locates the real-index
 * blocks in it. Readers get the bytes as their own copy or, for a single page, as the store's held
 * image. The block walk has to step over counters, column blocks and column names first, because
 * the blocks have no stored offset. The list form runs on that same walk and copies each block out
 * of it.
 */
#include "engine/index/real_index.h"

#include <algorithm>


#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace idx {

namespace {
namespace td = storage::tdef;
constexpr int32_t kEmptySlotFrom = 256;  // a key column number of 256 or more marks an unused slot
}  // namespace

Bytes ReadTableDefinition(IndexStore& store, int32_t tdefPage, std::vector<int32_t>* continuationPages) {
  Bytes def = store.ReadPage(tdefPage);
  if (def[0] != storage::page::kTypeTableDef) return def;
  int32_t next = storage::Le32(def.data() + td::kNextPage);
  // The count bound also ends a chain whose next pointers form a loop.
  for (int count = 0; next > 0 && next < store.TotalPages() && count < td::kMaxContinuationPages; ++count) {
    const Bytes& more = store.PeekPage(next);
    if (more[0] != storage::page::kTypeTableDef) break;
    if (continuationPages) continuationPages->push_back(next);
    const int32_t following = storage::Le32(more.data() + td::kNextPage);
    // Dropping each continuation header keeps offsets continuous across pages: two continuations
    // give 4096 + 2 * 4088 = 12272 bytes.
    def.insert(def.end(), more.begin() + td::kPageHeaderSize, more.end());
    next = following;
  }
  return def;
}

storage::PageRef HoldTableDefinition(IndexStore& store, int32_t tdefPage) {
  storage::PageRef first = store.HoldPage(tdefPage);
  const int32_t next = storage::Le32(first->data() + td::kNextPage);
  // The range test matches the loop in ReadTableDefinition, so a pointer that loop would not
  // follow costs no copy.
  if ((*first)[0] != storage::page::kTypeTableDef || next <= 0 || next >= store.TotalPages()) return first;
  return std::make_shared<const Bytes>(ReadTableDefinition(store, tdefPage));
}

bool VisitRealIndexBlocks(const Bytes& def, const std::function<bool(const RealIndexBlock&)>& visit) {
  const int64_t L = static_cast<int64_t>(def.size());
  if (L < td::kRealIndexCounters) return true;
  const int32_t columns = storage::Le16(def.data() + td::kColumnCount);
  // Read as unsigned and kept in 64 bits, so a huge count pushes pos past the end instead of
  // turning negative.
  const int64_t realIndexes = static_cast<uint32_t>(storage::Le32(def.data() + td::kRealIndexCount));
  if (columns <= 0 || realIndexes <= 0) return true;
  int64_t pos = td::kRealIndexCounters + td::kRealIndexCounterSize * realIndexes + td::kColumnBlockSize * int64_t{columns};
  // Names vary in length, so they must be walked one by one: a 10-byte name moves pos by 12.
  for (int32_t c = 0; c < columns; ++c) {
    if (pos + 2 > L) return false;
    pos += 2 + storage::Le16(def.data() + pos);
  }
  int16_t keyColumns[td::realindex::kMaxKeyColumns];
  uint8_t keyFlags[td::realindex::kMaxKeyColumns];
  for (int64_t i = 0; i < realIndexes; ++i) {
    const int64_t d = pos + td::kRealIndexBlockSize * i;
    if (d + td::kRealIndexBlockSize > L) break;
    size_t used = 0;
    for (int k = 0; k < td::realindex::kMaxKeyColumns; ++k) {
      const int32_t number = storage::Le16(def.data() + d + td::realindex::kKeyColumns + 3 * k);
      // Used slots close up: numbers 3, 256, 7 give key columns {3, 7}, with each flag kept beside
      // its column.
      if (number >= kEmptySlotFrom) continue;
      keyColumns[used] = static_cast<int16_t>(number);
      keyFlags[used] = def[d + td::realindex::kKeyColumns + 3 * k + 2];
      ++used;
    }
    RealIndexBlock b;
    b.number = static_cast<int32_t>(i);
    b.blockOffset = d;
    // Both views point into arrays that the next block overwrites.
    b.keyColumns = {keyColumns, used};
    b.keyFlags = {keyFlags, used};
    b.flags = def[d + td::realindex::kFlags];
    b.root = storage::Le32(def.data() + d + td::realindex::kRootPage);
    // A visitor that stops early still yields true, since the result only tells whether the blocks
    // could be located.
    if (visit(b)) break;
  }
  return true;
}

std::optional<std::vector<RealIndexDefinition>> RealIndexDefinitions(const Bytes& def) {
  std::vector<RealIndexDefinition> out;
  if (def.size() >= static_cast<size_t>(td::kRealIndexCount) + 4) {
    // Room for the usual few blocks at once.
    out.reserve(std::min<uint32_t>(static_cast<uint32_t>(storage::Le32(def.data() + td::kRealIndexCount)), 8));
  }
  const bool located = VisitRealIndexBlocks(def, [&](const RealIndexBlock& b) {
    RealIndexDefinition r;
    r.number = b.number;
    r.blockOffset = b.blockOffset;
    r.keyColumns.assign(b.keyColumns.begin(), b.keyColumns.end());
    r.keyFlags.assign(b.keyFlags.begin(), b.keyFlags.end());
    r.flags = b.flags;
    r.root = b.root;
    out.push_back(std::move(r));
    return false;
  });
  // A definition too short for its counters gives an empty list, not nullopt.
  if (!located) return std::nullopt;
  return out;
}

}  // namespace idx
