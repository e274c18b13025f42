// Checking one index tree as a whole: every page of the tree, its layout,
// the order of its entries, the bounds its separators set, the depth of its
// leaves and their chain. The verifier reports what it finds for every index
// of a file; the index tests hold the engine's own trees to the same checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/index_page.h"
#include "engine/index/index_store.h"

namespace idx {

struct IndexTreeCheck {
  std::vector<std::string> problems;  // one line each; empty when every check passed
  EntryList entries;                  // leaf entries in walk (key) order
  int depth = 0;                      // levels, a leaf root being 1
  int32_t pages = 0;                  // pages of the tree
};

// Walks the tree under root. Always checked: page types, pages outside the
// file or reached twice, entries that cannot be restored, entry order within
// and across pages, separator bounds, tails, uniform leaf depth and the leaf
// chain; with owner above 0, that every page names that definition page as
// its table's. `strict` adds what this engine's own writer guarantees but
// other writers need not: byte 1, the free space, a canonical entry layout
// and no empty leaf below the root. Never raises for damage; page read
// errors pass.
IndexTreeCheck CheckIndexTree(IndexStore& store, int32_t root, bool strict, int32_t owner = 0);

// What one pass over an index page finds: what contradicts itself on it,
// empty when nothing (a type of no index page, entries that cannot be
// restored or hold no key before their 4-byte pointer, entries out of order:
// a leaf's whole entries ascend, an intermediate page's separators never
// descend), and its first and last entries. Every walk of a lookup or of the
// index upkeep checks the pages it passes, so that no search answers from a
// page it cannot trust.
struct IndexPageFindings {
  std::string damage;
  bool any = false;    // the page holds an entry
  Bytes first, last;   // its first and last entries, restored
};
IndexPageFindings CheckIndexPage(const Bytes& page);
// The same for a shared page image, remembered by the engine of the file it
// was read from, both by image and by a fingerprint of its bytes: a page met
// again, or read again unchanged after the cache let it go, is not walked
// again. With the page's number, a new image of a page read before while
// the file has not changed since (FileEngine::changes) is taken to hold the
// bytes it held then. The reference holds until the next call for the engine.
const IndexPageFindings& CheckIndexPage(storage::FileEngine& engine, const storage::PageRef& image, int32_t page = -1);
// How many pages the call above walked for the engine: those it found
// neither by image nor by content.
uint64_t IndexPagesWalked(storage::FileEngine& engine);
// Whether the leaf's previous-leaf pointer was found to name a leaf that
// names it back (NoteLeafLinkConfirmed) since the file last changed.
bool LeafLinkConfirmed(storage::FileEngine& engine, int32_t leaf, int32_t previous);
void NoteLeafLinkConfirmed(storage::FileEngine& engine, int32_t leaf, int32_t previous);
// Takes the image after, which this process's index upkeep has just written
// over before, as checked when before was checked and held together, or held
// no index page: after is then made of checked entries and the ones the
// upkeep placed, and a search that passes it next does not walk it again
// (knowing no first or last entry, it checks no bounds on it). A page the
// upkeep changed without a check (a neighbour's leaf link) stays unchecked.
void TakeIndexPageAsChecked(storage::FileEngine& engine, const storage::PageRef& before,
                            const storage::PageRef& after);
// What the page's entries contradict in the bounds their parent sets: every
// key part (the 4 pointer bytes left out) from low to high, both inclusive;
// a null bound is open. Empty when they hold.
std::string IndexBoundsDamage(const IndexPageFindings& page, const Bytes* low, const Bytes* high);

}  // namespace idx
