// Index trees: putting one row's entry into a tree, moving it or taking it
// out, with page splits at every level.
//
// Invariants of a tree this engine keeps (readers of any depth rely on them):
//  T1  Every page obeys the index page layout: entries in key order, each
//      stored after the shared prefix, the entry-end bitmask marks exactly
//      the entry ends, free space = 3616 - bytes used.
//  T2  Leaf entries are the full keys of their rows (key columns, then the
//      row pointer); within a leaf they stand in ascending byte order.
//  T3  An intermediate entry is a separator key and a child page: every key
//      under the child compares (key parts, row pointers left out) lower than
//      or equal to the separator and not lower than the separator before it;
//      keys above the last separator live under the tail page, which is never
//      0 on a page the engine writes.
//  T4  All leaves lie at the same depth and are chained by previous and next
//      page in key order; the first has previous 0, the last next 0.
//  T5  The root keeps its page number when it splits: its content moves to
//      new pages and it becomes the intermediate page over them. Only a
//      removal that leaves the root with nothing but its tail moves the root
//      (the caller stores the new root).
//  T6  A search that meets a child pointer outside the file or a page of the
//      wrong type raises 3197 before anything is written, so the caller's
//      transaction rolls the row write back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "automation/variant.h"
#include "engine/index/index_page.h"
#include "engine/index/index_store.h"
#include "engine/storage/table_def.h"

namespace idx {

// Operation codes passed from the record writer to the index upkeep.
inline constexpr int32_t kIndexInsert = 1;
inline constexpr int32_t kIndexUpdate = 2;
inline constexpr int32_t kIndexDelete = 3;

// One row's values, one per column of the table in Columns order; a null
// pointer stands for "no values" (what a delete passes).
using RowValues = std::vector<rt::Variant>;

// A run of pages at one level that replaced one page: pages[0] is the page
// that was split, separators[i] bounds the keys of pages[i] from above (one
// fewer separator than pages; the last page keeps the old upper bound).
struct SplitPieces {
  std::vector<int32_t> pages;
  std::vector<Bytes> separators;
};

namespace RecordWriter {

// Puts the entry of (newDataPage, newRowNumber) into the tree under rootPage
// (operation 1), moves the row's entry from the old pointer to the new one
// (2), or removes the old pointer's entry (3). oldValues, when given, lets the
// removal find the row's leaf by a search instead of a walk over the leaves.
// newRoot: in the root as the caller knows it, out a replacement root when a
// removal collapsed the root. Raises 3197 (plain) when one entry cannot fit a
// page or a search meets a broken tree; page errors pass on. With
// refuseEqualKey an insert whose key part an entry of the tree already holds
// raises 3022 before anything is written: the descent that places the key
// answers whether it is unique.
void UpdateLeafIndexPage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                         std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> keyColumnFlags,
                         int32_t keyColumnCount, uint8_t indexFlags, int32_t operation, const RowValues* newValues,
                         int32_t newDataPage, int16_t newRowNumber, int32_t oldDataPage, int16_t oldRowNumber,
                         const RowValues* oldValues, int32_t& newRoot, bool refuseEqualKey = false);
void UpdateLeafIndexPage(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                         int32_t rootPage, std::span<const int16_t> keyColumnNumbers,
                         std::span<const uint8_t> keyColumnFlags, int32_t keyColumnCount, uint8_t indexFlags,
                         int32_t operation, const RowValues* newValues, int32_t newDataPage, int16_t newRowNumber,
                         int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues, int32_t& newRoot);

// A removed row as the removal of many rows from a tree takes it: its row
// pointer and its values (null when they could not be read).
struct RemovedRow {
  int32_t dataPage = 0;
  int16_t row = 0;
  const RowValues* values = nullptr;
};
// Removes the entries of every row of rows from the tree under rootPage, as
// operation 3 of UpdateLeafIndexPage does for each, one leaf at a time
// (DeleteIndexEntriesForRows). newRoot as for UpdateLeafIndexPage.
void RemoveRowsFromLeafIndex(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                             std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> keyColumnFlags,
                             int32_t keyColumnCount, uint8_t indexFlags, std::span<const RemovedRow> rows,
                             int32_t& newRoot);

// Records in the parent (path.back(), the last intermediate page passed on
// the way down) that the child pieces.pages[0] was split into pieces. A
// parent that overflows is split in turn, up to the root, which then moves
// its content to new pages and becomes their parent. Nothing happens without
// a parent (a leaf chain without an intermediate root keeps its links only).
void InsertSeparatorIntoIntermediatePage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                                         std::vector<int32_t> path, const SplitPieces& pieces);

}  // namespace RecordWriter

// Spreads the sorted entries of leaf t (buffer page) over t and new leaves
// chained after it, and records the split in the parent; a root leaf keeps
// its page number and becomes the intermediate page over new leaves. path:
// the intermediate pages from the root down to t's parent (empty for a root
// leaf or a leaf reached without one). leaves, when given, receives the
// leaves as written. lastEntryNew: the last entry is a new key past every
// key of t, the last leaf of the chain (a rising key, as an AutoNumber's):
// t then keeps all its other entries and a new leaf takes that one alone,
// so that leaves filled by rising keys stay full.
void SplitLeafIndexPage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                        const std::vector<int32_t>& path, int32_t t, Bytes& page, std::span<const EntryView> entries,
                        std::vector<Bytes>* leaves = nullptr, bool lastEntryNew = false);

// entries.AllAtLeast(5) for the view of image, the image of leaf `page` the
// store shares: known without a pass over the mask when the in-place insert
// wrote that image from one whose answer was known.
// Notes where a search of leaf `page` (the image the store shares) placed a
// key: the next insert into that image tries that place first.
void NoteLeafSearchPosition(IndexStore& store, int32_t page, const storage::PageRef& image, int32_t start);

bool LeafEntriesAtLeastFive(IndexStore& store, int32_t page, const storage::PageRef& image,
                            const IndexPageView& entries);

}  // namespace idx
