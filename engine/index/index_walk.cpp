#include "engine/index/index_walk.h"

#include <deque>
#include <unordered_set>

#include "engine/index/index_page_format.h"
#include "engine/storage/damage.h"

namespace idx {

using namespace idx::page;

namespace {

// Deepest search the removal's quick path follows before it falls back to
// the walk over the leaves.
constexpr int kMaxSearchDepth = 64;

bool ValidPage(int32_t p, int32_t total) { return p > 0 && p < total; }

int32_t Field32(const Bytes& p, int offset) { return storage::Le32(p.data() + offset); }

template <class Entry>
bool HoldsRow(const Entry& e, int32_t dataPage, int16_t rowNumber) {
  const size_t n = e.size();
  if (n < 5 || rowNumber < 0 || rowNumber > 255 || e[n - 1] != rowNumber) return false;
  return static_cast<int32_t>((uint32_t{e[n - 4]} << 16) | (uint32_t{e[n - 3]} << 8) | uint32_t{e[n - 2]}) == dataPage;
}

bool LeafHoldsRow(const Bytes& page, int32_t dataPage, int16_t rowNumber) {
  IndexEntryCursor e(page);
  while (e.Next()) {
    if (HoldsRow(e, dataPage, rowNumber)) return true;
  }
  return false;
}

// A breadth-first queue whose pages enter it once.
struct Walk {
  std::deque<int32_t> queue;
  std::unordered_set<int32_t> seen;
  void Visit(int32_t p) {
    if (seen.insert(p).second) queue.push_back(p);
  }
};

// Removes the row's entries from leaf p (read into page, found to hold the
// row by LeafHoldsRow); the leaf is written, and unhooked when emptied.
bool RemoveRowFromLeaf(IndexStore& store, int32_t root, int32_t p, Bytes& page, int32_t dataPage, int16_t rowNumber,
                       int32_t& newRoot) {
  Bytes restored;
  int32_t lastEnd = 0;
  const EntryViews entries = RestoreIndexPageEntries(page, restored, lastEnd);
  EntryViews kept;
  kept.reserve(entries.size());
  for (EntryView e : entries) {
    if (!HoldsRow(e, dataPage, rowNumber)) kept.push_back(e);
  }
  if (kept.size() == entries.size()) return false;
  const int32_t count = static_cast<int32_t>(kept.size());
  const int32_t used = LayIndexPageEntries(page, kept, 0, count - 1, LeafRewritePrefix(kept));
  storage::PutLe16(page.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, kEntryAreaSize - used)));
  store.WritePage(p, page);
  if (kept.empty() && p != root) RemoveLeafIndexPage(store, root, p, page, newRoot);
  return true;
}

// The quick path of the removal: the leaf that a search for the row's key
// reaches, and the leaves after it while their keys can still equal it.
bool RemoveBySearch(IndexStore& store, int32_t root, int32_t dataPage, int16_t rowNumber, int32_t& newRoot,
                    const Bytes& key) {
  const int32_t total = store.TotalPages();
  int32_t p = root;
  const Bytes* page = &store.PeekPage(p);
  for (int depth = 0; (*page)[kTypeOffset] == kTypeIntermediate; ++depth) {
    if (depth >= kMaxSearchDepth) return false;
    const int32_t child = SearchChild(*page, key);
    if (!ValidPage(child, total)) return false;
    p = child;
    page = &store.PeekPage(p);
  }
  std::unordered_set<int32_t> seen;
  while ((*page)[kTypeOffset] == kTypeLeaf && seen.insert(p).second) {
    if (LeafHoldsRow(*page, dataPage, rowNumber)) {
      Bytes leaf = *page;
      return RemoveRowFromLeaf(store, root, p, leaf, dataPage, rowNumber, newRoot);
    }
    // Entries are in key order: a key above the row's ends the run of equal keys.
    IndexEntryCursor e(*page);
    while (e.Next()) {
      if (CompareKeyWithEntry(key, e) < 0) return false;
    }
    const int32_t next = Field32(*page, kNextPageOffset);
    if (!ValidPage(next, total)) return false;
    p = next;
    page = &store.PeekPage(p);
  }
  return false;
}

// Takes `dead` out of the first intermediate page that points to it. A page
// left pointing nowhere is taken out of its own parent in turn.
void UnhookFromParent(IndexStore& store, int32_t root, int32_t dead, int32_t& newRoot, int depth) {
  const int32_t total = store.TotalPages();
  Walk walk;
  walk.Visit(root);
  while (!walk.queue.empty()) {
    const int32_t p = walk.queue.front();
    walk.queue.pop_front();
    if (!ValidPage(p, total)) continue;
    const Bytes& peeked = store.PeekPage(p);
    if (peeked[kTypeOffset] != kTypeIntermediate) continue;
    Bytes page = peeked;
    EntryList entries = ParseIndexPageEntries(page);
    int32_t tail = Field32(page, kTailPageOffset);
    bool found = tail == dead;
    EntryList kept;
    kept.reserve(entries.size());
    for (Bytes& e : entries) {
      if (e.size() < kPointerSize) continue;
      const int32_t child = EntryChildPage(e);
      if (child == dead) {
        found = true;
        continue;
      }
      if (ValidPage(child, total)) walk.Visit(child);
      kept.push_back(std::move(e));
    }
    if (!found) {
      if (ValidPage(tail, total)) walk.Visit(tail);
      continue;
    }
    if (tail == dead) {
      if (!kept.empty()) {
        tail = EntryChildPage(kept.back());
        kept.pop_back();
      } else {
        tail = 0;
      }
    }
    const bool tailValid = ValidPage(tail, total) && tail != dead;
    if (kept.empty() && p == root && tailValid) {
      newRoot = tail;  // the root collapses onto its tail; the old root page stays as it was
      return;
    }
    if (kept.empty() && !tailValid) {
      if (p != root) {
        // Nothing is left below this page: searches must not reach it.
        if (depth < kMaxSearchDepth) UnhookFromParent(store, root, p, newRoot, depth + 1);
        return;
      }
      // The whole tree is empty: the root becomes an empty leaf.
      Bytes leaf(kPageSize);
      leaf[kTypeOffset] = kTypeLeaf;
      leaf[kConstantOffset] = page[kConstantOffset];
      std::copy(page.begin() + kOwnerOffset, page.begin() + kPrevPageOffset, leaf.begin() + kOwnerOffset);
      storage::PutLe16(leaf.data() + kFreeSpaceOffset, kEntryAreaSize);
      store.WritePage(p, leaf);
      return;
    }
    storage::PutLe32(page.data() + kTailPageOffset, static_cast<uint32_t>(tail));
    const int32_t used = LayIndexPageEntries(page, kept, 0, static_cast<int32_t>(kept.size()) - 1, 0);
    storage::PutLe16(page.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, kEntryAreaSize - used)));
    store.WritePage(p, page);
    return;
  }
}

}  // namespace

int32_t SearchChild(const Bytes& page, const Bytes& key) {
  IndexEntryCursor e(page);
  while (e.Next()) {
    const size_t n = e.size();
    if (n >= 5 && CompareKeyWithEntry(key, e) <= 0) {
      return static_cast<int32_t>((uint32_t{e[n - 4]} << 24) | (uint32_t{e[n - 3]} << 16) | (uint32_t{e[n - 2]} << 8) |
                                  uint32_t{e[n - 1]});
    }
  }
  return Field32(page, kTailPageOffset);
}

int32_t LeafRewritePrefix(std::span<const EntryView> entries) {
  const int32_t n = static_cast<int32_t>(entries.size());
  if (n < 2 || RawRunSize(entries, 0, n - 1) <= kEntryAreaSize) return 0;
  return RunPrefixLength(entries, 0, n - 1, -1);
}

std::vector<int32_t> CollectIndexTreePages(IndexStore& store, int32_t rootPage, bool leavesOnly, TreeDamage damage) {
  constexpr char16_t kSource[] = u"CollectIndexTreePages";
  std::vector<int32_t> result;
  const int32_t total = store.TotalPages();
  if (rootPage >= total || store.FileNumber() <= 0 || rootPage <= 0) return result;
  // Every page enters the queue at most once, so the walk ends after at most
  // as many steps as the file has pages.
  Walk walk;
  auto visit = [&](int32_t p, int32_t from) {
    if ((p < 0 || p >= total) && damage == TreeDamage::Raise) {
      storage::RaiseMissingPage(kSource, p, u"index page " + storage::Dec(from), total);
    }
    if (ValidPage(p, total)) walk.Visit(p);
  };
  walk.Visit(rootPage);
  while (!walk.queue.empty()) {
    const int32_t p = walk.queue.front();
    walk.queue.pop_front();
    const Bytes& page = store.PeekPage(p);
    if (page[kTypeOffset] == kTypeIntermediate) {
      if (!leavesOnly) result.push_back(p);
      std::vector<int32_t> children;
      for (const Bytes& e : ParseIndexPageEntries(page)) {
        if (e.size() >= kPointerSize) children.push_back(EntryChildPage(e));
      }
      children.push_back(Field32(page, kTailPageOffset));
      for (int32_t child : children) {
        if (child != 0) visit(child, p);
      }
    } else if (page[kTypeOffset] == kTypeLeaf) {
      result.push_back(p);
      const int32_t next = Field32(page, kNextPageOffset);
      if (next != 0) visit(next, p);
    } else if (damage == TreeDamage::Raise) {
      storage::RaiseDamagedPage(kSource, p, u"an index page", page[kTypeOffset]);
    }
  }
  return result;
}

std::vector<int32_t> CollectIndexTreePages(int16_t fileNumber, int32_t totalPages, int32_t rootPage,
                                           bool leavesOnly, TreeDamage damage) {
  StorageIndexStore store(fileNumber, totalPages);
  return CollectIndexTreePages(store, rootPage, leavesOnly, damage);
}

void DeleteIndexEntryForRow(IndexStore& store, int32_t rootPage, int32_t dataPage, int16_t rowNumber,
                            int32_t& newRoot, const Bytes* keyHint) {
  if (keyHint != nullptr && ValidPage(rootPage, store.TotalPages()) &&
      RemoveBySearch(store, rootPage, dataPage, rowNumber, newRoot, *keyHint)) {
    return;
  }
  for (int32_t p : CollectIndexTreePages(store, rootPage, true)) {
    const Bytes& peeked = store.PeekPage(p);
    if (peeked[kTypeOffset] != kTypeLeaf || !LeafHoldsRow(peeked, dataPage, rowNumber)) continue;
    Bytes page = peeked;
    if (RemoveRowFromLeaf(store, rootPage, p, page, dataPage, rowNumber, newRoot)) return;
  }
}

void RemoveLeafIndexPage(IndexStore& store, int32_t rootPage, int32_t dead, const Bytes& deadBuffer,
                         int32_t& newRoot) {
  const int32_t total = store.TotalPages();
  const int32_t prev = Field32(deadBuffer, kPrevPageOffset);
  const int32_t next = Field32(deadBuffer, kNextPageOffset);
  if (ValidPage(prev, total)) {
    Bytes page = store.ReadPage(prev);
    if (page[kTypeOffset] == kTypeLeaf) {
      storage::PutLe32(page.data() + kNextPageOffset, static_cast<uint32_t>(next));
      store.WritePage(prev, page);
    }
  }
  if (ValidPage(next, total)) {
    Bytes page = store.ReadPage(next);
    if (page[kTypeOffset] == kTypeLeaf) {
      storage::PutLe32(page.data() + kPrevPageOffset, static_cast<uint32_t>(prev));
      store.WritePage(next, page);
    }
  }
  UnhookFromParent(store, rootPage, dead, newRoot, 0);
}

}  // namespace idx
