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
// chain. `strict` adds what this engine's own writer guarantees but other
// writers need not: byte 1, the free space, a canonical entry layout and no
// empty leaf below the root. Never raises for damage; page read errors pass.
IndexTreeCheck CheckIndexTree(IndexStore& store, int32_t root, bool strict);

}  // namespace idx
