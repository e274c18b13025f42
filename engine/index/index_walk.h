// Walks over a whole index tree and the removal of a row's entry:
// CollectIndexTreePages lists a tree's pages breadth-first from its root;
// DeleteIndexEntryForRow takes a row's entry out of the tree, unhooking a leaf
// it leaves empty (RemoveLeafIndexPage) and collapsing a root left with
// nothing but its tail. Reads and writes go through the store, inside the
// caller's transaction.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/index_page.h"
#include "engine/index/index_store.h"

namespace idx {

// What a walk does with a page that is not an index page, or a pointer to a
// page beyond the end of the file, where the tree names an index page.
enum class TreeDamage {
  Raise,  // 3343 on the object-error base: the file is damaged
  Skip,   // the page is left out, and what lies under it
};

// Pages of the tree under root in the order a breadth-first walk takes them
// (intermediate pages too unless leavesOnly), each once: children of
// intermediate pages in entry order, then the tail; the next page of every
// leaf. Empty for a root or file number that is not valid.
std::vector<int32_t> CollectIndexTreePages(IndexStore& store, int32_t rootPage, bool leavesOnly,
                                           TreeDamage damage = TreeDamage::Raise);
std::vector<int32_t> CollectIndexTreePages(storage::FileEngine& file, int32_t totalPages, int32_t rootPage, bool leavesOnly,
                                           TreeDamage damage = TreeDamage::Raise);

// Removes every entry of the row (dataPage, rowNumber) from the first leaf
// that holds one. A leaf left empty that is not the root is unhooked from its
// neighbours and from its parent. newRoot is written only when the root
// collapses onto its tail; callers set it to the root beforehand.
//
// keyHint, when given, is the row's full key as EncodeIndexKey builds it: the
// leaf is then found by a search down the tree (a linear walk over the leaves
// stays the fallback when the search does not find the row).
void DeleteIndexEntryForRow(IndexStore& store, int32_t rootPage, int32_t dataPage, int16_t rowNumber,
                            int32_t& newRoot, const Bytes* keyHint = nullptr);

// One row's entry that a removal of many rows takes out: its full key as
// EncodeIndexKey builds it when keyed, and its row pointer.
struct RowEntryToRemove {
  Bytes key;
  bool keyed = false;
  int32_t dataPage = 0;
  int16_t row = 0;
};
// Removes the entries of many rows from the tree, as DeleteIndexEntryForRow
// does for each: the keyed ones in key order (rows is sorted), each leaf
// found by one search, copied, stripped of every listed entry it holds and
// written once. A row whose entry is not where its key leads, or whose
// removal would change the leaf's shared prefix, is removed alone; so are
// the rows without a key. newRoot as for DeleteIndexEntryForRow.
void DeleteIndexEntriesForRows(IndexStore& store, int32_t rootPage, std::span<RowEntryToRemove> rows,
                               int32_t& newRoot);

// Unhooks the emptied leaf `dead` (whose buffer was just written) from its
// neighbours and from the first intermediate page that points to it. An
// intermediate page left with no entry and no tail drops out of the tree the
// same way; a root left so becomes an empty leaf.
void RemoveLeafIndexPage(IndexStore& store, int32_t rootPage, int32_t dead, const Bytes& deadBuffer,
                         int32_t& newRoot);

// The child a search for key takes on an intermediate page: that of the first
// entry of at least 5 bytes whose key part is not below the key's, else the
// page's tail.
int32_t SearchChild(const Bytes& page, const Bytes& key);

// Where a search for key from root ends: the leaf and the intermediate pages
// passed (root first), or, for a tree it cannot pass, the page that stopped
// it and why.
struct LeafSearch {
  enum class Stop { None, BrokenChild, WrongType, TooDeep, Damaged };
  int32_t leaf = 0;             // 0 when the search stopped
  std::vector<int32_t> path;    // intermediate pages from the root down
  Stop stop = Stop::None;
  int32_t stoppedAt = 0;        // page whose child, type or content stopped the search
  int32_t brokenChild = 0;      // its child outside the file (BrokenChild)
  uint8_t wrongType = 0;        // its type, that of no index page (WrongType)
  std::string damage;           // what contradicts itself on it (Damaged, CheckIndexPage)
};
// Searches down from root. Every page passed, the leaf included, is checked
// (CheckIndexPage, and IndexBoundsDamage against its parent's separators):
// a page that fails stops the search as Damaged. The last search of each
// tree that passed an intermediate page is remembered with the images of the
// pages it read and the leaf's bounds: a search for a key within those bounds
// while those pages are unchanged (a key check, then the insert of that key;
// keys that arrive in order) takes its result without a descent.
LeafSearch SearchLeafFor(IndexStore& store, int32_t root, const Bytes& key);
// The pages the last search of a run passed (root first, its leaf last),
// each with its image as read and the bounds its parent's separators set on
// it.
struct NearDescent {
  struct Level {
    int32_t page = 0;
    storage::PageRef image;
    Bytes low, high;  // key parts; a bound not set leaves that end open
    bool lowSet = false, highSet = false;
  };
  int32_t root = 0;
  uint64_t mark = 0;          // the file's changes when it was read (FileEngine::changes)
  size_t depth = 0;           // the levels that hold a page (the others keep their room)
  std::vector<Level> levels;
  Bytes low, high;            // the bounds of the search under way, whose room searches reuse
};
// SearchLeafFor for a run of searches in one tree (the items of a list,
// most often sorted): the search starts from the deepest page the last one
// passed whose bounds hold key, while it and the pages above it are the
// images read then (each of those sends key the same way); where that is
// the leaf, the leaf is the answer. The pages below it are checked as
// SearchLeafFor checks them; last is updated.
LeafSearch SearchLeafNear(IndexStore& store, int32_t root, const Bytes& key, NearDescent& last);
// The damaged-file error (3343) with source for a search that stopped on a
// page it could not pass (any stop but None); nothing for one that did not.
void RaiseIfSearchStopped(const LeafSearch& found, int32_t root, int32_t totalPages, std::u16string_view source);

// The shared prefix of a leaf rewrite: 0 unless the entries' lengths pass the
// entry area and there are at least two, else the agreement of the first and
// last key parts (no cap).
int32_t LeafRewritePrefix(std::span<const EntryView> entries);
// The same for a leaf of n entries whose lengths sum to raw, from its first
// and last entry only.
int32_t LeafRewritePrefix(int64_t raw, int64_t n, EntryView first, EntryView last);

}  // namespace idx
