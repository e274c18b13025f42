#include "engine/index/index_upkeep.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/real_index.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace idx {

namespace {

namespace td = storage::tdef;
using storage::page::kPageSize;
constexpr int32_t kContinuationBytes = kPageSize - td::kPageHeaderSize;

struct DefinitionPage {
  int32_t page;
  Bytes image;
};

bool ValuesAgree(const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull() != b.isNull() || a.isEmpty() != b.isEmpty()) return false;
  if (rt::IsNullOrEmpty(a)) return true;
  if (a.isString() && b.isString() && a.str() == b.str()) return true;  // the same text: no conversion needed
  try {
    if (rt::IsNumeric(a) && rt::IsNumeric(b)) return rt::ToDouble(a) == rt::ToDouble(b);
    return rt::TextEquals(rt::ToText(a), rt::ToText(b));
  } catch (const rt::Error&) {
    return false;
  }
}

}  // namespace

bool KeyValuesUnchanged(const storage::TableDescriptor& table, std::span<const int16_t> keyColumnNumbers,
                        const RowValues& oldValues, const RowValues& newValues) {
  for (int16_t number : keyColumnNumbers) {
    const int32_t position = KeyColumnPosition(table, number);
    if (position < 0 || static_cast<size_t>(position) >= oldValues.size() ||
        static_cast<size_t>(position) >= newValues.size()) {
      return false;
    }
    if (!ValuesAgree(oldValues[position], newValues[position])) return false;
  }
  return true;
}

namespace {

// What the first definition page tells of an update that keeps a row's
// place, before its key values are compared.
struct UpdateLayout {
  storage::PageRef of;  // the image read (held, so that its address names it)
  int32_t rowCount = 0;
  enum { kChanges, kLeaves, kKeys } verdict = kChanges;
  std::vector<std::vector<int16_t>> keys;  // kKeys: each real index's key columns
};

void ReadUpdateLayout(const storage::TableDescriptor& table, const storage::PageRef& page, UpdateLayout& out) {
  out.of = page;
  out.rowCount = table.RowCount;
  out.verdict = UpdateLayout::kChanges;
  out.keys.clear();
  const Bytes& tdef = *page;
  // (The upkeep leaves MSysAccessStorage alone; false for it only costs the
  // caller the upkeep's own early return.)
  // A definition over several pages is left to the whole upkeep.
  if (tdef.size() != static_cast<size_t>(kPageSize) || storage::Le32(tdef.data() + td::kNextPage) != 0) return;
  const int64_t realIndexes = static_cast<uint32_t>(storage::Le32(tdef.data() + td::kRealIndexCount));
  if (storage::Le16(tdef.data() + td::kColumnCount) <= 0 || realIndexes <= 0) {
    out.verdict = UpdateLayout::kLeaves;
    return;
  }
  const bool located = VisitRealIndexBlocks(tdef, [&](const RealIndexBlock& r) {
    if (r.root > 0 && !r.keyColumns.empty()) out.keys.emplace_back(r.keyColumns.begin(), r.keyColumns.end());
    return false;  // a block without a root or keys is one the upkeep passes over
  });
  if (!located) return;
  for (int64_t i = 0; i < realIndexes; ++i) {
    const int64_t counter = td::kRealIndexCounters + td::kRealIndexCounterSize * i;
    if (counter + 8 > static_cast<int64_t>(tdef.size())) break;
    const int32_t first = storage::Le32(tdef.data() + counter);
    if (storage::Le32(tdef.data() + counter + 4) != table.RowCount ||
        (first > 0 && first < 1000 && first != table.RowCount))
      return;
  }
  out.verdict = UpdateLayout::kKeys;
}

}  // namespace

bool UpdateLeavesIndexes(const storage::TableDescriptor& table, const storage::PageRef& tdef,
                         const RowValues& oldValues, const RowValues& newValues) {
  if (!tdef) return false;
  thread_local UpdateLayout layout;
  if (layout.of != tdef || layout.rowCount != table.RowCount) ReadUpdateLayout(table, tdef, layout);
  if (layout.verdict != UpdateLayout::kKeys) return layout.verdict == UpdateLayout::kLeaves;
  for (const std::vector<int16_t>& key : layout.keys)
    if (!KeyValuesUnchanged(table, key, oldValues, newValues)) return false;
  return true;
}

namespace {

// The upkeep of every real index of the table after row writes, over the
// table's whole definition: update(block, newRoot) brings the tree of each
// index block it can locate up to date (newRoot in the root, out a moved
// one); then every index's row count takes the table's and the moved roots
// go into their blocks. tdefBuffer: the first definition page as the caller
// holds it and writes afterwards.
template <class UpdateTree>
void UpkeepRealIndexes(IndexStore& store, const storage::TableDescriptor& table, Bytes& tdefBuffer,
                       UpdateTree update) {
  // (A shorter name cannot be that one, trimmed or not.)
  constexpr std::u16string_view kStorageTable = u"MSYSACCESSSTORAGE";
  if (table.Name.size() >= kStorageTable.size() && rt::TextEquals(rt::Trim(table.Name), kStorageTable)) return;
  if (tdefBuffer.size() < static_cast<size_t>(kPageSize)) rt::Raise(9, u"");

  // The definition pages after the first, as the store holds them.
  std::vector<DefinitionPage> continuation;
  for (int32_t next = storage::Le32(tdefBuffer.data() + td::kNextPage);
       next > 0 && next < store.TotalPages() && continuation.size() < td::kMaxContinuationPages;) {
    Bytes image = store.ReadPage(next);
    if (image[0] != storage::page::kTypeTableDef) break;
    const int32_t following = storage::Le32(image.data() + td::kNextPage);
    continuation.push_back({next, std::move(image)});
    next = following;
  }
  // The whole definition: the first page as the caller holds it, then bytes
  // 8..4095 of each continuation page. A definition of one page is read
  // where the caller holds it.
  Bytes joined;
  const bool onePage = continuation.empty() && tdefBuffer.size() == static_cast<size_t>(kPageSize);
  if (!onePage) {
    joined.reserve(kPageSize + continuation.size() * kContinuationBytes);
    joined.assign(tdefBuffer.begin(), tdefBuffer.begin() + kPageSize);
    for (const DefinitionPage& c : continuation) joined.insert(joined.end(), c.image.begin() + td::kPageHeaderSize, c.image.end());
  }
  Bytes& def = onePage ? tdefBuffer : joined;
  const int64_t L = static_cast<int64_t>(def.size());

  const int64_t realIndexes = static_cast<uint32_t>(storage::Le32(def.data() + td::kRealIndexCount));
  if (storage::Le16(def.data() + td::kColumnCount) <= 0 || realIndexes <= 0) return;

  // Each block is read before its tree is updated. The definition itself is
  // changed only once every tree is: an error of a tree update leaves it
  // (and the caller's buffer) as it was. Blocks that cannot be located are
  // not visited at all, and the definition then stays as it is.
  struct MovedRoot {
    int64_t blockOffset;
    int32_t root;
  };
  struct Visit {
    IndexStore& store;
    UpdateTree& update;
    std::vector<MovedRoot> moved;
  } change{store, update, {}};
  const bool located = VisitRealIndexBlocks(def, [c = &change](const RealIndexBlock& r) {
    if (r.root >= c->store.TotalPages() || r.keyColumns.empty() || r.root <= 0) return false;
    int32_t newRoot = r.root;
    c->update(r, newRoot);
    if (newRoot > 0 && newRoot < c->store.TotalPages() && newRoot != r.root) c->moved.push_back({r.blockOffset, newRoot});
    return false;
  });
  if (!located) return;

  // The row counts of every real index, also of those skipped above, then
  // the moved roots, each into its own block.
  for (int64_t i = 0; i < realIndexes; ++i) {
    const int64_t counter = td::kRealIndexCounters + td::kRealIndexCounterSize * i;
    if (counter + 8 > L) break;
    storage::PutLe32(def.data() + counter + 4, static_cast<uint32_t>(table.RowCount));
    const int32_t first = storage::Le32(def.data() + counter);
    if (first > 0 && first < 1000) storage::PutLe32(def.data() + counter, static_cast<uint32_t>(table.RowCount));
  }
  for (const MovedRoot& m : change.moved) {
    storage::PutLe32(def.data() + m.blockOffset + td::realindex::kRootPage, static_cast<uint32_t>(m.root));
  }
  if (onePage) return;

  std::copy(def.begin(), def.begin() + kPageSize, tdefBuffer.begin());
  for (size_t j = 0; j < continuation.size(); ++j) {
    DefinitionPage& c = continuation[j];
    const auto from = def.begin() + kPageSize + static_cast<int64_t>(j) * kContinuationBytes;
    if (!std::equal(from, from + kContinuationBytes, c.image.begin() + td::kPageHeaderSize)) {
      std::copy(from, from + kContinuationBytes, c.image.begin() + td::kPageHeaderSize);
      store.WritePage(c.page, c.image);
    }
  }
}

}  // namespace

void SyncTableRealIndexes(IndexStore& store, const storage::TableDescriptor& table, Bytes& tdefBuffer,
                          int32_t operation, const RowValues* newValues, int32_t newDataPage, int16_t newRowNumber,
                          int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues,
                          std::span<const int16_t> uniqueColumns) {
  UpkeepRealIndexes(store, table, tdefBuffer, [&](const RealIndexBlock& r, int32_t& newRoot) {
    if (operation == kIndexUpdate && newDataPage == oldDataPage && newRowNumber == oldRowNumber &&
        newValues != nullptr && oldValues != nullptr && KeyValuesUnchanged(table, r.keyColumns, *oldValues, *newValues))
      return;
    const bool refuseEqualKey =
        operation == kIndexInsert && r.keyColumns.size() == 1 &&
        std::find(uniqueColumns.begin(), uniqueColumns.end(), r.keyColumns[0]) != uniqueColumns.end();
    RecordWriter::UpdateLeafIndexPage(store, table, r.root, r.keyColumns, r.keyFlags,
                                      static_cast<int32_t>(r.keyColumns.size()), r.flags, operation, newValues,
                                      newDataPage, newRowNumber, oldDataPage, oldRowNumber, oldValues, newRoot,
                                      refuseEqualKey);
  });
}

void RemoveRowsFromTableIndexes(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                                Bytes& tdefBuffer, std::span<const RecordWriter::RemovedRow> rows) {
  StorageIndexStore store(file, totalPages);
  UpkeepRealIndexes(store, table, tdefBuffer, [&](const RealIndexBlock& r, int32_t& newRoot) {
    RecordWriter::RemoveRowsFromLeafIndex(store, table, r.root, r.keyColumns, r.keyFlags,
                                          static_cast<int32_t>(r.keyColumns.size()), r.flags, rows, newRoot);
  });
}

void SyncTableRealIndexes(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                          Bytes& tdefBuffer, int32_t operation, const RowValues* newValues, int32_t newDataPage,
                          int16_t newRowNumber, int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues,
                          std::span<const int16_t> uniqueColumns) {
  StorageIndexStore store(file, totalPages);
  SyncTableRealIndexes(store, table, tdefBuffer, operation, newValues, newDataPage, newRowNumber, oldDataPage,
                       oldRowNumber, oldValues, uniqueColumns);
}

}  // namespace idx
