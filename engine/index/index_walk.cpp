#include "engine/index/index_walk.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "automation/text.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_page_util.h"
#include "engine/storage/damage.h"

namespace idx {

using idx::page::kConstantOffset;
using idx::page::kEntryAreaSize;
using idx::page::kFreeSpaceOffset;
using idx::page::kNextPageOffset;
using idx::page::kOwnerOffset;
using idx::page::kPageSize;
using idx::page::kPointerSize;
using idx::page::kPrevPageOffset;
using idx::page::kTailPageOffset;
using idx::page::kTypeIntermediate;
using idx::page::kTypeLeaf;
using idx::page::kTypeOffset;

namespace {

// Deepest search the removal's quick path follows before it falls back to
// the walk over the leaves.
constexpr int kMaxSearchDepth = 64;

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

// The entries [from, after) taken out of the leaf in place, the stored
// bytes after them shifting down, when the leaf keeps its shared prefix:
// byte for byte what the rebuild below makes. False, with the page
// unchanged, otherwise. entries may view page itself or a copy of it.
bool RemoveRunInPlace(Bytes& page, const IndexPageEntries& entries, int32_t from, int32_t after, bool& emptied) {
  const int32_t n = entries.Count();
  if (from < 0 || after > n || from >= after) return false;
  const int32_t kept = n - (after - from);
  // The kept entries' full bytes: every entry's, less the run's.
  int64_t raw = entries.Used() + static_cast<int64_t>(entries.Prefix()) * std::max(n - 1, 0);
  for (int32_t i = from; i < after; ++i) raw -= static_cast<int64_t>(entries.Length(i));
  const int32_t first = from > 0 ? 0 : after, last = after < n ? n - 1 : from - 1;
  const int32_t prefix =
      kept < 2 || raw <= kEntryAreaSize ? 0 : LeafRewritePrefix(raw, kept, entries.Copy(first), entries.Copy(last));
  if (prefix != entries.Prefix()) return false;
  if (!RemoveEntryRunInPlace(page, entries, from, after, kEntryAreaSize)) return false;
  emptied = kept == 0;
  return true;
}

// The same for the entries stored from entry start `from` to entry start
// `after` of the view of the leaf, found by offset.
bool RemoveSpanInPlace(Bytes& page, const IndexPageView& entries, int32_t from, int32_t after, bool& emptied) {
  const int32_t used = entries.Used();
  if (from < 0 || after > used || from >= after) return false;
  // Without a shared prefix the kept entries' bytes fit the area as they
  // stand, and a layout of them anew shares none either.
  if (const int64_t prefix = entries.Prefix(); prefix > 0) {
    const int32_t n = entries.EndsIn(0, used), run = entries.EndsIn(from, after), kept = n - run;
    // The kept entries' full bytes: every entry's, less the run's.
    const int64_t raw = used + prefix * (n - 1) - ((after - from) + prefix * (run - (from == 0 ? 1 : 0)));
    int32_t rewritten = 0;
    if (kept >= 2 && raw > kEntryAreaSize) {
      const int32_t first = from > 0 ? 0 : after, lastEnd = after < used ? used : from;
      const int32_t last = entries.StartOf(lastEnd - 1);
      // The two entries restored on the stack: an entry is at most the
      // prefix and the area's bytes.
      std::array<uint8_t, 2 * kEntryAreaSize> firstBytes, lastBytes;
      const size_t firstLength = entries.CopyTo(first, entries.End(first), firstBytes.data());
      const size_t lastLength = entries.CopyTo(last, lastEnd, lastBytes.data());
      rewritten = LeafRewritePrefix(raw, kept, EntryView(firstBytes.data(), firstLength),
                                    EntryView(lastBytes.data(), lastLength));
    }
    if (rewritten != prefix) return false;
  }
  if (!RemoveEntrySpanInPlace(page, entries, from, after, kEntryAreaSize)) return false;
  emptied = from == 0 && after == used;
  return true;
}

// True when the entry [s, e) of the view holds at least 5 bytes and its row
// pointer is (dataPage, row).
bool PointsAt(const IndexPageView& entries, int32_t s, int32_t e, int32_t dataPage, int16_t row) {
  if (entries.Length(s, e) < 5 || row < 0 || row > 255 || dataPage < 0 || dataPage >= (1 << 24)) return false;
  return static_cast<uint32_t>(entries.Trailer(s, e)) == ((static_cast<uint32_t>(dataPage) << 8) | uint32_t(row));
}

// True when the leaf keeps its shared prefix without the flagged entries
// (kept of them left), as RemoveSpanInPlace requires of one removal: the
// first entry stays while there is a prefix, and a layout of the kept
// entries anew would share the same one.
bool KeepsSharedPrefix(const IndexPageEntries& entries, const std::vector<bool>& remove, int32_t kept) {
  const int32_t prefix = entries.Prefix();
  if (prefix <= 0) return true;
  if (remove[0]) return false;
  int64_t raw = 0;
  int32_t last = 0;
  for (int32_t k = 0; k < entries.Count(); ++k)
    if (!remove[static_cast<size_t>(k)]) raw += static_cast<int64_t>(entries.Length(k)), last = k;
  int32_t rewritten = 0;
  if (kept >= 2 && raw > kEntryAreaSize) rewritten = LeafRewritePrefix(raw, kept, entries.Copy(0), entries.Copy(last));
  return rewritten == prefix;
}

// The leaf rebuilt without the row's entries (the in-place removal having
// found that the leaf's shared prefix changes).
bool RebuildLeafWithoutRow(IndexStore& store, int32_t root, int32_t p, Bytes& page, int32_t dataPage,
                           int16_t rowNumber, int32_t& newRoot) {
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

// Writes leaf p (read into page, entries parsed from it) without the entries
// [from, after): taken out in place while the leaf's shared prefix stays,
// else the leaf rebuilt without the row's entries; unhooked when emptied.
template <class Entries>
bool RemoveRunFromLeaf(IndexStore& store, int32_t root, int32_t p, Bytes& page, const Entries& entries,
                       int32_t from, int32_t after, int32_t dataPage, int16_t rowNumber, int32_t& newRoot) {
  bool emptied = false;
  bool inPlace = false;
  if constexpr (std::is_same_v<Entries, IndexPageView>) {
    inPlace = RemoveSpanInPlace(page, entries, from, after, emptied);
  } else {
    inPlace = RemoveRunInPlace(page, entries, from, after, emptied);
  }
  if (inPlace) {
    if (emptied && p != root) {
      store.WritePage(p, page);
      RemoveLeafIndexPage(store, root, p, page, newRoot);
    } else {
      store.WritePage(p, std::move(page));  // the page goes to the cache as it is
    }
    return true;
  }
  return RebuildLeafWithoutRow(store, root, p, page, dataPage, rowNumber, newRoot);
}

// Removes the row's entries from leaf p (read into page, found to hold the
// row by LeafHoldsRow); the leaf is written, and unhooked when emptied.
// Entries of the row that do not stand side by side are left to the
// rebuild, which gives the same page.
bool RemoveRowFromLeaf(IndexStore& store, int32_t root, int32_t p, Bytes& page, int32_t dataPage, int16_t rowNumber,
                       int32_t& newRoot) {
  const IndexPageEntries entries(page);
  const int32_t n = entries.Count();
  int32_t from = 0;
  while (from < n && !entries.PointsAt(from, dataPage, rowNumber)) ++from;
  int32_t after = from;
  while (after < n && entries.PointsAt(after, dataPage, rowNumber)) ++after;
  bool apart = false;
  for (int32_t i = after; i < n && !apart; ++i) apart = entries.PointsAt(i, dataPage, rowNumber);
  if (apart) return RebuildLeafWithoutRow(store, root, p, page, dataPage, rowNumber, newRoot);
  return RemoveRunFromLeaf(store, root, p, page, entries, from, after, dataPage, rowNumber, newRoot);
}

// The quick path of the removal: the leaf that a search for the row's key
// reaches, and the leaves after it while their keys can still equal it.
bool RemoveBySearch(IndexStore& store, int32_t root, int32_t dataPage, int16_t rowNumber, int32_t& newRoot,
                    const Bytes& key) {
  const int32_t total = store.TotalPages();
  const LeafSearch found = SearchLeafFor(store, root, key);
  RaiseIfSearchStopped(found, root, total, u"DeleteIndexEntryForRow");
  if (found.leaf == 0) return false;
  int32_t p = found.leaf;
  const Bytes* page = &store.PeekPage(p);
  // The leaves met, kept once the walk goes past the first (most removals
  // end on it), so that a chain leading back ends the walk.
  std::unordered_set<int32_t> seen;
  const auto firstVisit = [&] {
    if (p == found.leaf && seen.empty()) return true;
    if (seen.empty()) seen.insert(found.leaf);
    return seen.insert(p).second;
  };
  while ((*page)[kTypeOffset] == kTypeLeaf && firstVisit()) {
    // The row's whole entry, key and row pointer, found by a binary search
    // of the leaf by offset (with any copies of it beside it) and taken out
    // in place.
    const IndexPageView entries(*page);
    const int32_t after = entries.UpperBound(key);
    int32_t from = after;
    while (from > 0) {
      const int32_t s = entries.StartOf(from - 1);
      if (entries.CompareWhole(key, s, from) != 0 || !PointsAt(entries, s, from, dataPage, rowNumber)) break;
      from = s;
    }
    if (from < after) {
      Bytes leaf = *page;
      return RemoveRunFromLeaf(store, root, p, leaf, entries, from, after, dataPage, rowNumber, newRoot);
    }
    if (LeafHoldsRow(*page, dataPage, rowNumber)) {
      Bytes leaf = *page;
      return RemoveRowFromLeaf(store, root, p, leaf, dataPage, rowNumber, newRoot);
    }
    // Entries are in key order: a key above the row's ends the run of equal keys.
    const int32_t used = entries.Used();
    if (used > 0 && entries.CompareKeyPart(key, entries.StartOf(used - 1), used) < 0) return false;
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
  const IndexPageView entries(page);
  const int32_t used = entries.Used();
  if (entries.AllAtLeast(5)) {
    // Separators stand in key order: a binary search finds the first one not
    // below the key.
    const int32_t s = entries.LowerBoundKeyPart(key);
    return s < used ? entries.Trailer(s, entries.End(s)) : Field32(page, kTailPageOffset);
  }
  for (int32_t s = 0; s < used;) {
    const int32_t e = entries.End(s);
    if (entries.Length(s, e) >= 5 && entries.CompareKeyPart(key, s, e) <= 0) return entries.Trailer(s, e);
    s = e;
  }
  return Field32(page, kTailPageOffset);
}

namespace {

// The last searches that passed an intermediate page (SearchLeafFor), one
// per tree: a slot by the tree's file and root, so that the searches of a
// row's several indexes do not put out each other's.
// A separator bound of a search, kept in a buffer that searches reuse.
struct Bound {
  Bytes bytes;
  bool set = false;
  const Bytes* get() const { return set ? &bytes : nullptr; }
};

// The last search down the tree of one index, named by its root page: the
// memos are the engine's, so the root is all that tells the trees apart.
struct DescentMemo {
  int32_t root = 0;
  LeafSearch result;
  std::vector<storage::PageRef> pages;  // the images of result.path as the search read them
  Bound low, high;                      // the leaf's bounds from its parent's separators
};

struct DescentMemos : storage::FileEngineState {
  static constexpr size_t kSlots = 16;
  std::array<DescentMemo, kSlots> slots;
  Bound low, high;  // the bounds of the search under way, swapped into its slot at the end
  DescentMemo& SlotOf(int32_t root) {
    const auto h = static_cast<uint32_t>(root) * 2654435761u;
    return slots[h % kSlots];
  }
};

DescentMemos& LastDescents(IndexStore& store) {
  return storage::StateOf<DescentMemos>(store.Engine(), storage::EngineStateKind::LastDescent);
}

// Whether the search of m leads key to the same leaf: its pages above the
// leaf are the images it read, and key lies within the leaf's bounds, so
// that each of those pages sends it to the same child (a page's separators
// stand in order and within its parent's bounds: the search checked both).
bool RemembersDescent(IndexStore& store, const DescentMemo& m, int32_t root, const Bytes& key) {
  if (m.root != root || m.pages.empty()) return false;
  if (m.low.set && CompareEntryKeyParts(key, m.low.bytes) <= 0) return false;
  if (m.high.set && CompareEntryKeyParts(key, m.high.bytes) > 0) return false;
  for (size_t k = 0; k < m.pages.size(); ++k) {
    if (store.SharedPage(m.result.path[k]) != m.pages[k]) return false;
  }
  return true;
}

// What contradicts itself on a page a search passes, within the bounds its
// parent set: the page's own checks (remembered by image when the store
// shares one), then its keys against the bounds.
std::string SearchedPageDamage(storage::FileEngine& engine, int32_t number, const storage::PageRef& shared,
                               const Bytes& page, const Bound& low, const Bound& high) {
  IndexPageFindings own;
  const IndexPageFindings& found = shared ? CheckIndexPage(engine, shared, number) : (own = CheckIndexPage(page));
  if (!found.damage.empty()) return found.damage;
  return IndexBoundsDamage(found, low.get(), high.get());
}

// The child a search for key takes on a checked intermediate page (its
// entries in order, each with a key), narrowing the bounds to that child's:
// the separator before it from below, its own from above.
int32_t SearchChildWithin(const Bytes& page, const Bytes& key, Bound& low, Bound& high) {
  const IndexPageView entries(page);
  const int32_t s = entries.LowerBoundKeyPart(key);
  // The separator's bytes restored into the bound's buffer, which keeps its
  // room from search to search.
  const auto take = [&entries](int32_t from, int32_t to, Bound& b) {
    b.bytes.resize(entries.Length(from, to));
    entries.CopyTo(from, to, b.bytes.data());
    b.set = true;
  };
  if (s > 0) take(entries.StartOf(s - 1), s, low);
  if (s >= entries.Used()) return Field32(page, kTailPageOffset);
  const int32_t e = entries.End(s);
  take(s, e, high);
  return entries.Trailer(s, e);
}

// The separators of intermediate page images that searches passed more
// than once, restored whole one after another: a search of such an image
// compares the key with whole separators instead of restoring each from the
// page's shared prefix as it goes. A slot by the image's address; it holds
// the image, so that the address names no other one while it is kept. An
// image is noted at its first search and restored at its second, so that
// a page searched once costs no restoring.
struct RestoredSeparators : storage::FileEngineState {
  static constexpr size_t kSlots = 64;
  struct Slot {
    storage::PageRef image;
    bool restored = false;
    Bytes bytes;                 // the entries, whole, one after another
    std::vector<uint32_t> ends;  // where each ends in bytes
    EntryView Entry(size_t i) const {
      const uint32_t from = i == 0 ? 0 : ends[i - 1];
      return EntryView(bytes.data() + from, ends[i] - from);
    }
  };
  std::array<Slot, kSlots> slots;
  Slot& SlotOf(const Bytes* image) {
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image));
    return slots[((a >> 4) * 0x9E3779B97F4A7C15ull) >> 58];
  }
};
static_assert(RestoredSeparators::kSlots == 64, "the slot hash keeps 6 bits");

// SearchChildWithin for the page's shared image, through its restored
// separators once it is searched again.
int32_t SearchChildWithin(IndexStore& store, const storage::PageRef& shared, const Bytes& page, const Bytes& key,
                          Bound& low, Bound& high) {
  if (!shared) return SearchChildWithin(page, key, low, high);
  RestoredSeparators::Slot& slot =
      storage::StateOf<RestoredSeparators>(store.Engine(), storage::EngineStateKind::RestoredSeparators)
          .SlotOf(shared.get());
  if (slot.image != shared) {
    slot.image = shared;
    slot.restored = false;
    return SearchChildWithin(page, key, low, high);
  }
  if (!slot.restored) {
    const IndexPageView entries(page);
    slot.bytes.clear();
    slot.ends.clear();
    for (int32_t s = 0; s < entries.Used();) {
      const int32_t e = entries.End(s);
      const size_t at = slot.bytes.size();
      slot.bytes.resize(at + entries.Length(s, e));
      entries.CopyTo(s, e, slot.bytes.data() + at);
      slot.ends.push_back(static_cast<uint32_t>(slot.bytes.size()));
      s = e;
    }
    slot.restored = true;
  }
  // The first separator whose key part is not below the key's, as
  // IndexPageView::LowerBoundKeyPart finds it.
  size_t first = 0;
  for (size_t count = slot.ends.size(); count > 0;) {
    const size_t half = count / 2;
    if (CompareEntryKeyParts(key, slot.Entry(first + half)) > 0) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  const auto take = [](EntryView e, Bound& b) {
    b.bytes.assign(e.begin(), e.end());
    b.set = true;
  };
  if (first > 0) take(slot.Entry(first - 1), low);
  if (first >= slot.ends.size()) return Field32(page, kTailPageOffset);
  const EntryView e = slot.Entry(first);
  take(e, high);
  const size_t n = e.size();
  return static_cast<int32_t>((uint32_t{e[n - 4]} << 24) | (uint32_t{e[n - 3]} << 16) | (uint32_t{e[n - 2]} << 8) |
                              uint32_t{e[n - 1]});
}

LeafSearch Damaged(int32_t page, std::string damage) {
  LeafSearch s;
  s.stop = LeafSearch::Stop::Damaged;
  s.stoppedAt = page;
  s.damage = std::move(damage);
  return s;
}

}  // namespace

LeafSearch SearchLeafFor(IndexStore& store, int32_t root, const Bytes& key) {
  DescentMemos& memos = LastDescents(store);
  DescentMemo& m = memos.SlotOf(root);
  if (RemembersDescent(store, m, root, key)) {
    // The pages above the leaf are those checked before; the leaf may have
    // changed since.
    const DescentMemo& memo = m;
    const int32_t leaf = memo.result.leaf;
    const storage::PageRef shared = store.SharedPage(leaf);
    const Bytes& page = shared ? *shared : store.PeekPage(leaf);
    if (page[kTypeOffset] == kTypeLeaf) {
      std::string damage = SearchedPageDamage(store.Engine(), leaf, shared, page, memo.low, memo.high);
      if (damage.empty()) return memo.result;
      return Damaged(leaf, std::move(damage));
    }
  }
  // The images read go into the memo as the search passes them (no list of
  // its own); the memo holds a descent again only when this one reaches a
  // leaf through an intermediate page.
  m.pages.clear();
  LeafSearch s;
  const int32_t total = store.TotalPages();
  int32_t p = root;
  storage::PageRef shared = store.SharedPage(p);
  const Bytes* page = shared ? shared.get() : &store.PeekPage(p);
  Bound& low = memos.low;
  Bound& high = memos.high;
  low.set = high.set = false;
  while ((*page)[kTypeOffset] == kTypeIntermediate) {
    if (s.path.size() >= static_cast<size_t>(kMaxSearchDepth)) {
      m.pages.clear();
      s.stop = LeafSearch::Stop::TooDeep;
      s.stoppedAt = root;
      return s;
    }
    if (std::string damage = SearchedPageDamage(store.Engine(), p, shared, *page, low, high); !damage.empty()) {
      m.pages.clear();
      return Damaged(p, std::move(damage));
    }
    const int32_t child = SearchChildWithin(store, shared, *page, key, low, high);
    if (!ValidPage(child, total)) {
      m.pages.clear();
      s.stop = LeafSearch::Stop::BrokenChild;
      s.stoppedAt = p;
      s.brokenChild = child;
      return s;
    }
    s.path.push_back(p);
    m.pages.push_back(shared);
    p = child;
    shared = store.SharedPage(p);
    page = shared ? shared.get() : &store.PeekPage(p);
  }
  if ((*page)[kTypeOffset] != kTypeLeaf) {
    m.pages.clear();
    s.stop = LeafSearch::Stop::WrongType;
    s.stoppedAt = p;
    s.wrongType = (*page)[kTypeOffset];
    return s;
  }
  if (std::string damage = SearchedPageDamage(store.Engine(), p, shared, *page, low, high); !damage.empty()) {
    m.pages.clear();
    return Damaged(p, std::move(damage));
  }
  s.leaf = p;
  if (!s.path.empty() && m.pages.front()) {
    m.root = root;
    m.result = s;
    std::swap(m.low, low);
    std::swap(m.high, high);
  } else {
    m.pages.clear();
  }
  return s;
}

namespace {

// Adds the page a search passed, with its bounds, as the next level of last.
void NoteLevel(NearDescent& last, int32_t page, const storage::PageRef& image, const Bound& low, const Bound& high) {
  if (last.levels.size() <= last.depth) last.levels.emplace_back();
  NearDescent::Level& l = last.levels[last.depth++];
  l.page = page;
  l.image = image;
  l.low.assign(low.bytes.begin(), low.bytes.end());
  l.lowSet = low.set;
  l.high.assign(high.bytes.begin(), high.bytes.end());
  l.highSet = high.set;
}

}  // namespace

LeafSearch SearchLeafNear(IndexStore& store, int32_t root, const Bytes& key, NearDescent& last) {
  // The levels kept: the deepest whose page and the pages above it are
  // unchanged, and whose bounds hold the key (the root's are open).
  size_t kept = 0;
  const uint64_t changes = store.Engine().changes;
  if (last.root == root) {
    // While the file stands its pages hold what they held.
    const bool stands = last.mark == changes;
    for (; kept < last.depth; ++kept) {
      const NearDescent::Level& l = last.levels[kept];
      if (!stands && store.SharedPage(l.page) != l.image) break;
      if (l.lowSet && CompareEntryKeyParts(key, l.low) <= 0) break;
      if (l.highSet && CompareEntryKeyParts(key, l.high) > 0) break;
    }
  }
  last.root = root;
  last.mark = changes;
  last.depth = kept;
  LeafSearch s;
  if (kept > 0 && (*last.levels[kept - 1].image)[kTypeOffset] == kTypeLeaf) {
    // The leaf itself holds the key, checked within its bounds when read.
    for (size_t k = 0; k + 1 < kept; ++k) s.path.push_back(last.levels[k].page);
    s.leaf = last.levels[kept - 1].page;
    return s;
  }
  const int32_t total = store.TotalPages();
  s.path.reserve(last.levels.size() + 1);
  // The bounds' buffers are last's, lent for the search.
  Bound low, high;
  struct Lent {
    Bytes& to;
    Bytes& from;
    Lent(Bytes& a, Bytes& b) : to(a), from(b) { to.swap(from); }
    ~Lent() { to.swap(from); }
  } lentLow(low.bytes, last.low), lentHigh(high.bytes, last.high);
  int32_t p = root;
  storage::PageRef shared;
  // A kept page was checked within these bounds when it was read; it
  // stays in the list as the last level kept.
  bool checked = kept > 0;
  if (checked) {
    const NearDescent::Level& l = last.levels[kept - 1];
    p = l.page;
    shared = l.image;
    low.bytes.assign(l.low.begin(), l.low.end());
    low.set = l.lowSet;
    high.bytes.assign(l.high.begin(), l.high.end());
    high.set = l.highSet;
    for (size_t k = 0; k + 1 < kept; ++k) s.path.push_back(last.levels[k].page);
  } else {
    shared = store.SharedPage(p);
  }
  const Bytes* page = shared ? shared.get() : &store.PeekPage(p);
  const auto stopped = [&last](LeafSearch&& r) {
    last.depth = 0;
    return std::move(r);
  };
  bool remember = true;  // while every page passed is a shared image
  while ((*page)[kTypeOffset] == kTypeIntermediate) {
    if (s.path.size() >= static_cast<size_t>(kMaxSearchDepth)) {
      s.stop = LeafSearch::Stop::TooDeep;
      s.stoppedAt = root;
      return stopped(std::move(s));
    }
    if (checked) {
      checked = false;
    } else {
      if (std::string damage = SearchedPageDamage(store.Engine(), p, shared, *page, low, high); !damage.empty())
        return stopped(Damaged(p, std::move(damage)));
      remember = remember && shared;
      if (remember) NoteLevel(last, p, shared, low, high);
    }
    const int32_t child = SearchChildWithin(*page, key, low, high);
    if (!ValidPage(child, total)) {
      s.stop = LeafSearch::Stop::BrokenChild;
      s.stoppedAt = p;
      s.brokenChild = child;
      return stopped(std::move(s));
    }
    s.path.push_back(p);
    p = child;
    shared = store.SharedPage(p);
    page = shared ? shared.get() : &store.PeekPage(p);
  }
  if ((*page)[kTypeOffset] != kTypeLeaf) {
    s.stop = LeafSearch::Stop::WrongType;
    s.stoppedAt = p;
    s.wrongType = (*page)[kTypeOffset];
    return stopped(std::move(s));
  }
  if (std::string damage = SearchedPageDamage(store.Engine(), p, shared, *page, low, high); !damage.empty())
    return stopped(Damaged(p, std::move(damage)));
  if (remember && shared) NoteLevel(last, p, shared, low, high);
  s.leaf = p;
  return s;
}

void RaiseIfSearchStopped(const LeafSearch& found, int32_t root, int32_t totalPages, std::u16string_view source) {
  switch (found.stop) {
    case LeafSearch::Stop::None:
      return;
    case LeafSearch::Stop::BrokenChild:
      storage::RaiseMissingPage(source, found.brokenChild, u"index page " + storage::Dec(found.stoppedAt), totalPages);
    case LeafSearch::Stop::WrongType:
      storage::RaiseDamagedPage(source, found.stoppedAt, u"an index page", found.wrongType);
    case LeafSearch::Stop::TooDeep:
      storage::RaiseDamage(source, u"the index tree under page " + storage::Dec(root) + u" is deeper than any tree can be");
    case LeafSearch::Stop::Damaged:
      storage::RaiseDamage(source, u"index page " + storage::Dec(found.stoppedAt) + u" " + rt::U(found.damage));
  }
}

int32_t LeafRewritePrefix(std::span<const EntryView> entries) {
  const int32_t n = static_cast<int32_t>(entries.size());
  if (n < 2) return 0;
  return LeafRewritePrefix(RawRunSize(entries, 0, n - 1), n, entries[0], entries[n - 1]);
}

int32_t LeafRewritePrefix(int64_t raw, int64_t n, EntryView first, EntryView last) {
  if (n < 2 || raw <= kEntryAreaSize) return 0;
  const std::array<EntryView, 2> ends{first, last};
  return RunPrefixLength(ends, 0, 1, -1);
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

std::vector<int32_t> CollectIndexTreePages(storage::FileEngine& file, int32_t totalPages, int32_t rootPage,
                                           bool leavesOnly, TreeDamage damage) {
  StorageIndexStore store(file, totalPages);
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

void DeleteIndexEntriesForRows(IndexStore& store, int32_t rootPage, std::span<RowEntryToRemove> rows,
                               int32_t& newRoot) {
  const auto before = [](const RowEntryToRemove& a, const RowEntryToRemove& b) {
    if (a.keyed != b.keyed) return a.keyed;
    return a.keyed && CompareIndexKeys(a.key, b.key) < 0;
  };
  // Rows deleted in stored order often come in key order already (a key
  // that grows with each row added).
  if (!std::is_sorted(rows.begin(), rows.end(), before)) std::stable_sort(rows.begin(), rows.end(), before);
  int32_t root = rootPage;
  // A row the quick path cannot take out of the leaf at hand: removed on its
  // own, as a delete of one row would.
  const auto removeAlone = [&](const RowEntryToRemove& r) {
    int32_t moved = root;
    DeleteIndexEntryForRow(store, root, r.dataPage, r.row, moved, r.keyed ? &r.key : nullptr);
    if (moved != root && ValidPage(moved, store.TotalPages())) root = moved;
  };
  size_t i = 0;
  while (i < rows.size()) {
    if (!rows[i].keyed || !ValidPage(root, store.TotalPages())) {
      removeAlone(rows[i++]);
      continue;
    }
    const LeafSearch found = SearchLeafFor(store, root, rows[i].key);
    RaiseIfSearchStopped(found, root, store.TotalPages(), u"DeleteIndexEntryForRow");
    const int32_t p = found.leaf;
    if (p == 0 || store.PeekPage(p)[kTypeOffset] != kTypeLeaf) {
      removeAlone(rows[i++]);
      continue;
    }
    // The run of keys up to the leaf's last entry: their entries are found
    // by a binary search each and taken out together, the bytes kept moved
    // down once; the leaf is copied and written once.
    Bytes leaf = store.PeekPage(p);
    const IndexPageEntries entries(leaf);
    const int32_t count = entries.Count();
    std::vector<bool> remove(static_cast<size_t>(count), false);
    std::vector<size_t> elsewhere;  // rows of the run whose entry is not on this leaf as found
    const size_t first = i;
    int32_t removed = 0;
    while (i < rows.size() && rows[i].keyed && count > 0 && entries.CompareWhole(rows[i].key, count - 1) <= 0) {
      const RowEntryToRemove& r = rows[i];
      const int32_t after = entries.UpperBound(r.key);
      int32_t from = after;
      while (from > 0 && entries.CompareWhole(r.key, from - 1) == 0 && entries.PointsAt(from - 1, r.dataPage, r.row))
        --from;
      if (from == after) elsewhere.push_back(i);
      for (int32_t k = from; k < after; ++k)
        if (!remove[static_cast<size_t>(k)]) remove[static_cast<size_t>(k)] = true, ++removed;
      ++i;
    }
    if (i == first) {
      // Not even the first key falls on the leaf the search found.
      removeAlone(rows[i++]);
      continue;
    }
    if (removed > 0 && !KeepsSharedPrefix(entries, remove, count - removed)) {
      // Taken out one by one, each removal lays the leaf out anew where its
      // prefix changes.
      for (size_t k = first; k < i; ++k) removeAlone(rows[k]);
      continue;
    }
    if (removed > 0 && RemoveEntriesInPlace(leaf, entries, remove, kEntryAreaSize)) {
      if (removed == count && p != root) {
        store.WritePage(p, leaf);
        int32_t moved = root;
        RemoveLeafIndexPage(store, root, p, leaf, moved);
        if (moved != root && ValidPage(moved, store.TotalPages())) root = moved;
      } else {
        store.WritePage(p, std::move(leaf));
      }
    } else if (removed > 0) {
      for (size_t k = first; k < i; ++k) removeAlone(rows[k]);
      continue;
    }
    for (size_t k : elsewhere) removeAlone(rows[k]);
  }
  newRoot = root;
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
