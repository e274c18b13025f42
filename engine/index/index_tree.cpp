// Index tree updates. The invariants T1..T6 are listed in index_tree.h.
//
// One call finds the target leaf by a search from the root, remembering the
// intermediate pages it passed (the path); rebuilds that leaf with the change
// applied; and when the leaf no longer fits, splits it and records the split
// in the parent, which splits in turn when it overflows, up to the root.
#include "engine/index/index_tree.h"

#include <algorithm>
#include <array>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_page_util.h"
#include "engine/index/index_walk.h"
#include "engine/index/text_key_calibration.h"
#include "engine/storage/damage.h"

namespace idx {

using idx::page::kEntryAreaOffset;
using idx::page::kEntryAreaSize;
using idx::page::kFreeSpaceOffset;
using idx::page::kHeaderCopySize;
using idx::page::kNextPageOffset;
using idx::page::kPageSize;
using idx::page::kPointerSize;
using idx::page::kPrevPageOffset;
using idx::page::kTailPageOffset;
using idx::page::kTypeIntermediate;
using idx::page::kTypeLeaf;
using idx::page::kTypeOffset;

namespace {

// Deepest tree a search follows; a deeper one can only be a cycle.
constexpr int kMaxTreeDepth = 64;
// Leaves a search along a leaf chain without intermediate root follows.
constexpr int kMaxChainSteps = 1024;

constexpr char16_t kUpdateSource[] = u"RecordWriter.UpdateLeafIndexPage";

void SetField32(Bytes& p, int offset, int32_t v) { storage::PutLe32(p.data() + offset, static_cast<uint32_t>(v)); }

[[noreturn]] void RaiseBrokenChild(int32_t page, int32_t child) {
  rt::Raise(3197, kUpdateSource,
            u"Index page " + storage::Dec(page) + u" has a broken child pointer (" + storage::Dec(child) + u").");
}

[[noreturn]] void RaiseWrongType(int32_t page, uint8_t type) {
  rt::Raise(3197, kUpdateSource,
            u"Page " + storage::Dec(page) + u" met in an index search is not an index page (type=" +
                storage::Dec(type) + u").");
}

[[noreturn]] void RaiseTooDeep(int32_t page) {
  rt::Raise(3197, kUpdateSource,
            u"Index tree under page " + storage::Dec(page) + u" is deeper than " + storage::Dec(kMaxTreeDepth) +
                u" levels.");
}

[[noreturn]] void RaiseEntryTooLarge(int32_t page, int64_t size) {
  rt::Raise(3197, kUpdateSource,
            u"Index leaf page " + storage::Dec(page) + u" cannot fit single entry (" + storage::Dec(size) +
                u" bytes).");
}

[[noreturn]] void RaiseEqualKeyStored() {
  rt::Raise(3022, kUpdateSource,
            u"The changes you requested to the table were not successful because they would create duplicate values "
            u"in the index, primary key, or relationship.");
}

// A leaf the uniqueness of a key is read from must be sound, as a lookup
// would find it: an index page of this table whose entries restore in order
// (walked once per image), linked both ways with its neighbours.
void RefuseDamagedLeaf(IndexStore& store, const storage::TableDescriptor& table, int32_t number,
                       const storage::PageRef& leaf) {
  const Bytes& page = *leaf;
  if (page[kTypeOffset] != kTypeLeaf) RaiseWrongType(number, page[kTypeOffset]);
  const auto damaged = [&](std::u16string_view what) {
    storage::RaiseDamage(kUpdateSource, u"index leaf page " + storage::Dec(number) + u" " + std::u16string(what));
  };
  if (Field32(page, idx::page::kOwnerOffset) != table.TdefPage) damaged(u"belongs to another table");
  if (const std::string& damage = CheckIndexPage(store.Engine(), leaf).damage; !damage.empty()) damaged(rt::U(damage));
  const int32_t total = store.TotalPages();
  for (const auto& [offset, back] : {std::pair{kPrevPageOffset, kNextPageOffset}, std::pair{kNextPageOffset, kPrevPageOffset}}) {
    const int32_t other = Field32(page, offset);
    if (other == 0) continue;
    if (!ValidPage(other, total) || other == number) damaged(u"names a neighbour outside the file");
    const storage::PageRef neighbour = store.HoldPage(other);
    if ((*neighbour)[kTypeOffset] != kTypeLeaf || Field32(*neighbour, back) != number)
      damaged(u"is not where its neighbours put it");
  }
}

// True when the leaves next to `leaf` in one direction of the chain begin
// (next) or end (previous) with an entry whose key part is key's. Leaves
// without a keyed entry are passed over.
bool NeighbourLeafHoldsKeyPart(IndexStore& store, const Bytes& leaf, bool previous, EntryView key) {
  const int32_t total = store.TotalPages();
  int32_t p = Field32(leaf, previous ? kPrevPageOffset : kNextPageOffset);
  for (int steps = 0; steps < kMaxChainSteps && ValidPage(p, total); ++steps) {
    const storage::PageRef held = store.HoldPage(p);
    const Bytes& page = *held;
    if (page[kTypeOffset] != kTypeLeaf) RaiseWrongType(p, page[kTypeOffset]);
    if (const std::string& damage = CheckIndexPage(store.Engine(), held).damage; !damage.empty())
      storage::RaiseDamage(kUpdateSource, u"index leaf page " + storage::Dec(p) + u" " + rt::U(damage));
    const IndexPageView entries(page);
    if (previous) {
      for (int32_t s = entries.Used(); s > 0;) {
        const int32_t e = s;
        s = entries.StartOf(s - 1);
        if (entries.Length(s, e) >= 5) return entries.CompareKeyPart(key, s, e) == 0;
      }
    } else {
      for (int32_t s = 0; s < entries.Used(); s = entries.End(s)) {
        const int32_t e = entries.End(s);
        if (entries.Length(s, e) >= 5) return entries.CompareKeyPart(key, s, e) == 0;
      }
    }
    p = Field32(page, previous ? kPrevPageOffset : kNextPageOffset);
  }
  return false;
}

// Refuses key (a whole entry) when the entry before or after the place it
// takes in leaf `page` holds its key part: a unique index's duplicate, found
// by the descent that places the key. before and after: the neighbouring
// entries in this leaf, null at the leaf's edges (the neighbouring leaves
// answer there).
void RefuseEqualKeyPart(IndexStore& store, const Bytes& page, EntryView key, std::optional<EntryView> before,
                        std::optional<EntryView> after) {
  if (before ? CompareEntryKeyParts(key, *before) == 0 : NeighbourLeafHoldsKeyPart(store, page, true, key))
    RaiseEqualKeyStored();
  if (after ? CompareEntryKeyParts(key, *after) == 0 : NeighbourLeafHoldsKeyPart(store, page, false, key))
    RaiseEqualKeyStored();
}

// True when the entry's stored row pointer is the one (dataPage, row) would store.
bool PointsAt(EntryView e, int32_t dataPage, int16_t row) {
  const size_t n = e.size();
  const auto p = static_cast<uint32_t>(dataPage);
  return e[n - 4] == static_cast<uint8_t>(p >> 16) && e[n - 3] == static_cast<uint8_t>(p >> 8) &&
         e[n - 2] == static_cast<uint8_t>(p) && e[n - 1] == static_cast<uint8_t>(static_cast<uint16_t>(row));
}

bool LeafRunFits(std::span<const EntryView> e, int32_t first, int32_t last) {
  return first > last || StoredRunSize(e, first, last, RunPrefixLength(e, first, last, 255)) <= kEntryAreaSize;
}

bool IntermediateRunFits(const EntryList& e, int32_t first, int32_t last) {
  return first > last || RawRunSize(e, first, last) <= kEntryAreaSize;
}

struct Run {
  int32_t first;
  int32_t last;
};

// Runs of sorted leaf entries, one per page: the two halves by count when
// both fit, else as many pages as the entries need, each filled in turn.
// lastEntryNew: all but the last entry, then the last alone, when both fit.
std::vector<Run> PartitionLeaf(std::span<const EntryView> e, bool lastEntryNew) {
  const int32_t n = static_cast<int32_t>(e.size());
  if (lastEntryNew && n >= 2 && LeafRunFits(e, 0, n - 2) && LeafRunFits(e, n - 1, n - 1)) return {{0, n - 2}, {n - 1, n - 1}};
  const int32_t mid = std::max(1, std::min(n / 2, n - 1));
  if (LeafRunFits(e, 0, mid - 1) && LeafRunFits(e, mid, n - 1)) return {{0, mid - 1}, {mid, n - 1}};
  std::vector<Run> runs;
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    while (j + 1 < n && LeafRunFits(e, i, j + 1)) ++j;
    runs.push_back({i, j});
    i = j + 1;
  }
  return runs;
}

// An intermediate page's share of a split: entries first..last stay on the
// page; the entry after them (promoted) gives the page its tail and the
// separator above it. The last run has no promoted entry and keeps the tail.
struct IntermediateRun {
  int32_t first;
  int32_t last;
  int32_t promoted;  // -1 for the last run
};

std::vector<IntermediateRun> PartitionIntermediate(const EntryList& e) {
  const int32_t n = static_cast<int32_t>(e.size());
  const int32_t mid = std::max(1, std::min(n / 2, n - 1));
  if (IntermediateRunFits(e, 0, mid - 2) && IntermediateRunFits(e, mid, n - 1)) {
    return {{0, mid - 2, mid - 1}, {mid, n - 1, -1}};
  }
  std::vector<IntermediateRun> runs;
  for (int32_t i = 0;;) {
    if (IntermediateRunFits(e, i, n - 1)) {
      runs.push_back({i, n - 1, -1});
      break;
    }
    int32_t j = i;  // every single entry fits, so the run holds at least entry i
    while (j + 1 < n - 1 && IntermediateRunFits(e, i, j + 1)) ++j;
    runs.push_back({i, j, j + 1});
    i = j + 2;
  }
  return runs;
}

// A new page for a split: allocated, read back, header bytes 0..26 copied
// from the page being split, type set.
int32_t NewSplitPage(IndexStore& store, const storage::TableDescriptor& table, const Bytes& from, uint8_t type,
                     Bytes& buffer) {
  const int32_t p = store.AllocatePage(type, table.TdefPage);
  buffer = store.ReadPage(p);
  std::copy(from.begin(), from.begin() + kHeaderCopySize, buffer.begin());
  buffer[kTypeOffset] = type;
  return p;
}

// Writes intermediate page p with entries and tail. When they do not fit, the
// page is split: a page other than the root keeps the first run and the
// pieces are returned for its parent; the root moves every run to a new page
// and takes the separators over them, as often as they still do not fit.
SplitPieces WriteIntermediate(IndexStore& store, const storage::TableDescriptor& table, int32_t p, bool isRoot,
                              Bytes& page, EntryList entries, int32_t tail) {
  for (;;) {
    const int32_t n = static_cast<int32_t>(entries.size());
    if (IntermediateRunFits(entries, 0, n - 1)) {
      SetField32(page, kTailPageOffset, tail);
      WriteIndexPageEntries(page, entries, 0, n - 1);
      store.WritePage(p, page);
      return {};
    }
    const std::vector<IntermediateRun> runs = PartitionIntermediate(entries);
    const size_t k = runs.size();
    SplitPieces pieces;
    pieces.pages.resize(k);
    std::vector<Bytes> buffers(k);
    for (size_t g = isRoot ? 0 : 1; g < k; ++g) {
      pieces.pages[g] = NewSplitPage(store, table, page, kTypeIntermediate, buffers[g]);
    }
    if (!isRoot) {
      pieces.pages[0] = p;
      buffers[0] = page;
    }
    for (size_t g = 0; g < k; ++g) {
      Bytes& b = buffers[g];
      b[kTypeOffset] = kTypeIntermediate;
      if (isRoot || g > 0) {
        SetField32(b, kPrevPageOffset, 0);
        SetField32(b, kNextPageOffset, 0);
      }
      const IntermediateRun& r = runs[g];
      SetField32(b, kTailPageOffset, r.promoted >= 0 ? EntryChildPage(entries[r.promoted]) : tail);
      WriteIndexPageEntries(b, entries, r.first, r.last);
      if (r.promoted >= 0) pieces.separators.push_back(EntryKeyPart(entries[r.promoted]));
    }
    for (size_t g = isRoot ? 0 : 1; g < k; ++g) store.WritePage(pieces.pages[g], buffers[g]);
    if (!isRoot) {
      store.WritePage(p, buffers[0]);
      page = buffers[0];
      return pieces;
    }
    // The root stays where it is, one level higher.
    EntryList rootEntries;
    for (size_t g = 0; g + 1 < k; ++g) rootEntries.push_back(MakeIntermediateEntry(pieces.separators[g], pieces.pages[g]));
    page[kTypeOffset] = kTypeIntermediate;
    SetField32(page, kPrevPageOffset, 0);
    SetField32(page, kNextPageOffset, 0);
    entries = std::move(rootEntries);
    tail = pieces.pages[k - 1];
  }
}

// Finds the leaf a key belongs to, from the root down; path receives the
// intermediate pages passed.
int32_t SearchLeaf(IndexStore& store, int32_t root, const Bytes& key, std::vector<int32_t>& path) {
  LeafSearch found = SearchLeafFor(store, root, key);
  switch (found.stop) {
    case LeafSearch::Stop::TooDeep: RaiseTooDeep(root);
    case LeafSearch::Stop::BrokenChild: RaiseBrokenChild(found.stoppedAt, found.brokenChild);
    case LeafSearch::Stop::WrongType: RaiseWrongType(found.stoppedAt, found.wrongType);
    case LeafSearch::Stop::Damaged: RaiseIfSearchStopped(found, root, store.TotalPages(), kUpdateSource);
    case LeafSearch::Stop::None: break;
  }
  path = std::move(found.path);
  return found.leaf;
}

// The intermediate pages from the root down to a leaf, kept without an
// allocation (a deeper tree raises before it fills).
struct ShortPath {
  std::array<int32_t, kMaxTreeDepth> pages;
  size_t size = 0;
  void push_back(int32_t p) { pages[size++] = p; }
  std::vector<int32_t> Pages() const { return {pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(size)}; }
};

// The leftmost leaf of a tree with an intermediate root.
int32_t LeftmostLeaf(IndexStore& store, int32_t root, const Bytes& rootPage, storage::PageRef& leaf, ShortPath& path) {
  const int32_t total = store.TotalPages();
  int32_t p = root;
  const Bytes* page = &rootPage;
  storage::PageRef held;
  for (int depth = 0; (*page)[kTypeOffset] == kTypeIntermediate; ++depth) {
    if (depth >= kMaxTreeDepth) RaiseTooDeep(root);
    IndexEntryCursor first(*page);
    int32_t child = Field32(*page, kTailPageOffset);
    if (first.Next() && first.size() >= kPointerSize) {
      const size_t n = first.size();
      child = static_cast<int32_t>((uint32_t{first[n - 4]} << 24) | (uint32_t{first[n - 3]} << 16) |
                                   (uint32_t{first[n - 2]} << 8) | uint32_t{first[n - 1]});
    }
    if (!ValidPage(child, total)) RaiseBrokenChild(p, child);
    path.push_back(p);
    p = child;
    held = store.HoldPage(p);
    page = held.get();
  }
  if ((*page)[kTypeOffset] != kTypeLeaf) RaiseWrongType(p, (*page)[kTypeOffset]);
  leaf = held;
  return p;
}

struct KeyRequest {
  const TextKeyState& keys;  // the file's text key tables
  const storage::TableDescriptor& table;
  std::span<const int16_t> columns;
  std::span<const uint8_t> flags;
  int32_t count;
  uint8_t indexFlags;
  // The old and new place of the row being written: calibration never learns
  // from it, since its stored values and its entry disagree until the write
  // is done.
  std::span<const RowPointer> rowsBeingWritten;
  // Whether a leaf of the index can change the tables (IndexCanTeachTextKeys):
  // without it no leaf is calibrated or noted for them.
  bool teaches = true;
};

bool EncodeRowKey(const KeyRequest& r, const RowValues* values, int32_t page, int16_t row, Bytes& key) {
  std::span<const rt::Variant> v;
  if (values != nullptr) v = *values;
  return EncodeIndexKey(r.keys, r.table, v, r.columns, r.flags, r.count, r.indexFlags, page, row, key);
}

void CalibrateFromLeaf(IndexStore& store, const KeyRequest& r, int32_t page, const Bytes& leaf);

// The row's key as a search hint for the removal, when its values are known.
bool RemovalHint(const KeyRequest& r, const RowValues* values, int32_t page, int16_t row, Bytes& key) {
  if (values == nullptr) return false;
  try {
    return EncodeRowKey(r, values, page, row, key);
  } catch (const rt::Error&) {
    return false;
  }
}

// What the in-place insert knows of a leaf image it wrote: its number of
// entries and the highest row pointer among them. While the page keeps that
// image (the store's shared image, which changes with every write), a row
// placed above the highest pointer has no entry in it: a new row, whose place
// comes after every row stored, needs no scan of the leaf.
struct LeafSummary {
  storage::PageRef image;  // null for a free slot
  int32_t page = 0;
  size_t count = 0;
  uint32_t highest = 0;
  // Whether every entry holds at least 5 bytes: 1 yes, 0 no, -1 not known.
  // An insert in place keeps the other entries' lengths, so the answer
  // passes from one image to the next.
  int8_t atLeastFive = -1;
  // The end of the image's entries when the insert that wrote it put its
  // entry last (-1 otherwise): rising keys (an AutoNumber, a load in key
  // order) go there again, which two comparisons confirm.
  int32_t appendAt = -1;
  TextKeyLeafMark learned;  // the image was kept as learned from
  // The hash of the image, kept with the text key tables' learned leaves
  // only when the summary goes to another page or a calibration may look
  // the bytes up (SettleLeafHash): the next insert into the leaf replaces
  // the image, so most images need none.
  struct OwedHash {
    static constexpr size_t kMaxColumns = 10;  // key columns of an index
    bool owed = false;
    int32_t tdefPage = 0;
    int32_t count = 0;
    size_t columns = 0;
    std::array<int16_t, kMaxColumns> numbers{};
    std::array<uint8_t, kMaxColumns> flags{};
  } hash;
};

// Keeps the hash a summary owes (the hash of bytes learned from holds for
// them wherever they stand); the debt is gone either way.
void SettleLeafHash(IndexStore& store, LeafSummary& s) {
  if (!s.hash.owed) return;
  s.hash.owed = false;
  if (s.image == nullptr) return;
  const LeafSummary::OwedHash& h = s.hash;
  KeepTextKeyLeafHash(store, h.tdefPage, *s.image, std::span<const int16_t>(h.numbers.data(), h.columns),
                      std::span<const uint8_t>(h.flags.data(), h.columns), h.count, s.learned);
}

// One slot per page number modulo the slot count; a leaf written later takes
// the slot over. The summaries are the engine's: a leaf is its page number. The images held stay in memory while their slot keeps them.
struct LeafSummaries : storage::FileEngineState {
  static constexpr size_t kSlots = 256;
  std::array<LeafSummary, kSlots> slots;
  static size_t SlotOf(int32_t page) { return static_cast<size_t>(static_cast<uint32_t>(page) % kSlots); }
  LeafSummary* Find(int32_t page, const storage::PageRef& image) {
    LeafSummary& s = slots[SlotOf(page)];
    return s.image != nullptr && s.image == image && s.page == page ? &s : nullptr;
  }
  // A summary of another page settles its hash first; one of this page's
  // earlier image owes nothing more (that image is gone).
  void Keep(IndexStore& store, int32_t page, storage::PageRef image, size_t count, uint32_t highest,
            int8_t atLeastFive, int32_t appendAt, TextKeyLeafMark learned, const LeafSummary::OwedHash& hash) {
    LeafSummary& s = slots[SlotOf(page)];
    if (s.page != page) SettleLeafHash(store, s);
    s = {std::move(image), page, count, highest, atLeastFive, appendAt, learned, hash};
  }
  // Settles the hash the summary of `page` owes, before its bytes are
  // calibrated without the summary.
  void Settle(IndexStore& store, int32_t page) {
    LeafSummary& s = slots[SlotOf(page)];
    if (s.page == page) SettleLeafHash(store, s);
  }
};

LeafSummaries& WrittenLeaves(IndexStore& store) {
  return storage::StateOf<LeafSummaries>(store.Engine(), storage::EngineStateKind::WrittenLeaves);
}

// Fits the tables to the leaf `page` as given (its bytes now), with the hash
// its summary owes kept first.
void CalibrateFromLeaf(IndexStore& store, const KeyRequest& r, int32_t page, const Bytes& leaf) {
  if (!r.teaches) return;  // no leaf of the index changes the tables
  WrittenLeaves(store).Settle(store, page);
  CalibrateTextKeyTablesFromPage(store, r.table, leaf, r.columns, r.flags, r.count, r.rowsBeingWritten);
}

// The place the last search of a leaf found (NoteLeafSearchPosition), by
// the leaf's page and the image searched.
struct LeafPosition : storage::FileEngineState {
  storage::PageRef image;
  int32_t page = 0;
  int32_t start = -1;
};

LeafPosition& LastLeafPosition(IndexStore& store) {
  return storage::StateOf<LeafPosition>(store.Engine(), storage::EngineStateKind::LastLeafPosition);
}

// The common change of a leaf without rebuilding it: the row's entry goes in
// at the place a binary search finds, the stored bytes after it shifting up
// within the leaf. It applies when the leaf keeps its shared prefix and fits
// the entry, and no entry of the row is there yet; the leaf is then byte for
// byte what the rebuild makes. searched: the key the search down the tree
// used, or null; it is made again when the calibration below changes the
// tables. False, with nothing written, otherwise.
// written, when given, receives the image written.
bool InsertIntoLeafInPlace(IndexStore& store, const KeyRequest& r, int32_t t, const RowValues* newValues,
                           int32_t newPage, int16_t newRow, const Bytes* searched, bool refuseEqualKey,
                           storage::PageRef* written = nullptr) {
  const storage::PageRef image = store.SharedPage(t);
  Bytes page = image ? *image : store.ReadPage(t);
  const IndexPageView entries(page);
  const bool placed = newRow >= 0 && newRow <= 255 && newPage >= 0 && newPage <= 0xFFFFFF;
  const uint32_t pointer = placed ? (static_cast<uint32_t>(newPage) << 8) | static_cast<uint32_t>(newRow) : 0;
  LeafSummaries& summaries = WrittenLeaves(store);
  const LeafSummary* known = image ? summaries.Find(t, image) : nullptr;
  int8_t atLeastFive = known != nullptr ? known->atLeastFive : -1;
  size_t n = 0;
  uint32_t highest = 0;
  if (known != nullptr && placed && pointer > known->highest) {
    n = known->count;
    highest = known->highest;
  } else {
    const IndexPageView::PointerScan scan = entries.ScanPointers(newPage, newRow);
    if (scan.found) return false;  // the rebuild replaces it
    n = scan.count;
    highest = scan.highest;
  }
  // The tables are fitted to every entry of the leaf before the key is made
  // (nothing to fit in an image kept as learned from, nor in a leaf too
  // large to learn from: neither reads the tables' marks below).
  const bool learns = r.teaches && n <= kMaxEntriesOfALeafLearnedFrom;
  if (learns && known == nullptr) summaries.Settle(store, t);
  const bool changed = learns && !(known != nullptr && TakeTextKeyLeafMark(store, known->learned)) &&
                       CalibrateTextKeyTablesFromPage(store, r.table, page, n, r.columns, r.flags, r.count);
  Bytes made;
  const Bytes* key = searched;
  if (key == nullptr || changed) {
    if (!EncodeRowKey(r, newValues, newPage, newRow, made)) return false;
    key = &made;
  }
  const LeafPosition& noted = LastLeafPosition(store);
  const bool hinted = image && noted.image == image && noted.page == t;
  const int32_t at = hinted                                    ? entries.UpperBound(*key, noted.start)
                     : known != nullptr && known->appendAt >= 0 ? entries.UpperBound(*key, known->appendAt)
                                                                : entries.UpperBound(*key);
  // The prefix a rebuild would give the leaf must be the one it has: from the
  // first and last entry, and the entries' full lengths.
  const int32_t used = entries.Used();
  const int32_t prefix = entries.Prefix();
  int32_t rebuilt = 0;
  if (used > 0) {
    const int64_t raw = used + static_cast<int64_t>(n - 1) * prefix + static_cast<int64_t>(key->size());
    if (raw > kEntryAreaSize) {  // below that the rewrite uses no prefix, whatever the entries
      const EntryView first = at == 0 ? EntryView(*key) : EntryView(page.data() + kEntryAreaOffset, entries.End(0));
      std::array<uint8_t, kPageSize> lastBytes;
      const EntryView last = at == used ? EntryView(*key)
                                        : EntryView(lastBytes.data(), entries.CopyTo(entries.StartOf(used - 1), used,
                                                                                     lastBytes.data()));
      rebuilt = LeafRewritePrefix(raw, 2, first, last);
    }
  }
  if (rebuilt != prefix) return false;
  int32_t capacity = used + storage::Le16(page.data() + kFreeSpaceOffset);
  if (capacity <= 0 || capacity > kEntryAreaSize) capacity = kEntryAreaSize;
  if (refuseEqualKey) {
    const bool before = at > 0 ? entries.CompareKeyPart(*key, entries.StartOf(at - 1), at) == 0
                               : NeighbourLeafHoldsKeyPart(store, page, true, *key);
    const bool after = at < used ? entries.CompareKeyPart(*key, at, entries.End(at)) == 0
                                 : NeighbourLeafHoldsKeyPart(store, page, false, *key);
    if (before || after) RaiseEqualKeyStored();
  }
  // An image this insert wrote before has nothing but zeros past its entries.
  if (!InsertEntryInPlace(page, entries, at, *key, capacity, known != nullptr)) return false;
  TextKeyLeafMark learned;
  // The leaf's hash is kept once the summary of the image written goes (see
  // LeafSummary::OwedHash), for an index whose key columns it can hold.
  const bool deferHash = image != nullptr && r.columns.size() == r.flags.size() &&
                         r.columns.size() <= LeafSummary::OwedHash::kMaxColumns;
  if (newValues != nullptr && learns)
    learned = NoteTextKeyEntryAdded(store, r.table, page, n + 1, r.columns, r.flags, r.count, *key, *newValues,
                                    !deferHash);
  storage::PageRef now = store.WritePageOver(t, std::move(page), image);
  if (written != nullptr) *written = now;
  if (atLeastFive == 1 && key->size() < 5) atLeastFive = 0;
  LeafSummary::OwedHash owed;
  if (deferHash && learned.epoch != 0) {
    if (placed && now) {
      owed.owed = true;
      owed.tdefPage = r.table.TdefPage;
      owed.count = r.count;
      owed.columns = r.columns.size();
      std::copy(r.columns.begin(), r.columns.end(), owed.numbers.begin());
      std::copy(r.flags.begin(), r.flags.end(), owed.flags.begin());
    } else if (now) {
      KeepTextKeyLeafHash(store, r.table.TdefPage, *now, r.columns, r.flags, r.count, learned);
    }
  }
  // The entry went last: the entries now end past its stored bytes (the
  // first entry is stored whole, the others after the shared prefix).
  const int32_t appendAt =
      at == used ? at + static_cast<int32_t>(key->size()) - (at == 0 ? 0 : prefix) : -1;
  if (placed && now)
    summaries.Keep(store, t, std::move(now), n + 1, std::max(highest, pointer), atLeastFive, appendAt, learned, owed);
  return true;
}

// The last leaf of a tree that the last insert put its key at the end of,
// with the images of the pages above it and of the leaf before it as they
// stood after that insert. While each page still holds that image, a key
// whose key part lies above every key part of the leaf and of those pages
// (rising keys: an AutoNumber, a load in key order) is sent by every page on
// the way down to its tail, so to that leaf, and the descent and the leaf's
// checks would find what they found before: the insert goes straight to the
// leaf's end. Kept only for an index whose leaves teach the text key tables
// nothing, so that no calibration is passed over.
struct RightmostLeaf {
  int32_t root = 0;  // 0 for a free slot
  int32_t leaf = 0;
  std::vector<int32_t> path;                // the intermediate pages from the root down
  std::vector<storage::PageRef> pathImages;  // their images
  storage::PageRef leafImage;               // the image the insert wrote
  storage::PageRef previousImage;           // the previous leaf's image, null without one
  Bytes floor;                              // the highest key part of the leaf and the pages above it
};

struct RightmostLeaves : storage::FileEngineState {
  static constexpr size_t kSlots = 8;
  std::array<RightmostLeaf, kSlots> slots;
  RightmostLeaf& SlotOf(int32_t root) { return slots[static_cast<uint32_t>(root) % kSlots]; }
};

RightmostLeaf& RightmostLeafOf(IndexStore& store, int32_t root) {
  return storage::StateOf<RightmostLeaves>(store.Engine(), storage::EngineStateKind::RightmostLeaves).SlotOf(root);
}

// The last entry of a page as a whole entry, or false for a page without one.
bool LastEntryOf(const Bytes& page, Bytes& out) {
  const IndexPageView entries(page);
  const int32_t used = entries.Used();
  if (used <= 0) return false;
  const int32_t s = entries.StartOf(used - 1);
  out.resize(entries.Length(s, used));
  entries.CopyTo(s, used, out.data());
  return true;
}

// Notes leaf, which the insert just made under root through path, as the
// tree's last leaf when it is one: the image an in-place insert wrote (the
// store keeps its summary) ending the chain, each page of path sending keys
// above its separators to the next by its tail, the leaf before it naming
// it back. Otherwise the tree has no such leaf noted.
void NoteRightmostLeaf(IndexStore& store, int32_t root, const std::vector<int32_t>& path, int32_t leaf) {
  RightmostLeaf& m = RightmostLeafOf(store, root);
  m.root = 0;
  m.leafImage = nullptr;
  m.previousImage = nullptr;
  m.pathImages.clear();
  if (path.empty() ? leaf != root : path.front() != root) return;
  const storage::PageRef image = store.SharedPage(leaf);
  if (!image || WrittenLeaves(store).Find(leaf, image) == nullptr) return;
  const Bytes& page = *image;
  if (page[kTypeOffset] != kTypeLeaf || Field32(page, kNextPageOffset) != 0) return;
  if (!LastEntryOf(page, m.floor) || m.floor.size() < 5) return;
  const int32_t total = store.TotalPages();
  const int32_t previous = Field32(page, kPrevPageOffset);
  if (previous != 0) {
    if (!ValidPage(previous, total) || previous == leaf) return;
    storage::PageRef before = store.SharedPage(previous);
    if (!before || (*before)[kTypeOffset] != kTypeLeaf || Field32(*before, kNextPageOffset) != leaf) return;
    m.previousImage = std::move(before);
  }
  Bytes last;
  for (size_t k = 0; k < path.size(); ++k) {
    storage::PageRef above = store.SharedPage(path[k]);
    if (!above || (*above)[kTypeOffset] != kTypeIntermediate ||
        Field32(*above, kTailPageOffset) != (k + 1 < path.size() ? path[k + 1] : leaf))
      return;
    if (LastEntryOf(*above, last) && CompareEntryKeyParts(last, m.floor) > 0) m.floor = last;
    m.pathImages.push_back(std::move(above));
  }
  m.path = path;
  m.leaf = leaf;
  m.leafImage = image;
  m.root = root;
}

// The insert of a rising key at the end of the tree's noted last leaf
// (RightmostLeaf); false, with nothing written, when the note no longer
// holds for the pages as they are or for the key, or the leaf takes the
// entry only through a rebuild.
bool InsertAtRightmostLeaf(IndexStore& store, const KeyRequest& r, int32_t root, const RowValues* values,
                           int32_t page, int16_t row, bool refuseEqualKey) {
  RightmostLeaf& m = RightmostLeafOf(store, root);
  if (m.root != root || !m.leafImage) return false;
  // (A page past the file's end, after a rollback cut the file, holds no
  // image of the note.)
  const int32_t total = store.TotalPages();
  for (size_t k = 0; k < m.path.size(); ++k)
    if (!ValidPage(m.path[k], total) || store.SharedPage(m.path[k]) != m.pathImages[k]) return false;
  if (!ValidPage(m.leaf, total) || store.SharedPage(m.leaf) != m.leafImage) return false;
  const int32_t previous = Field32(*m.leafImage, kPrevPageOffset);
  if (previous != 0 && (!ValidPage(previous, total) || store.SharedPage(previous) != m.previousImage)) return false;
  Bytes key;
  if (!EncodeRowKey(r, values, page, row, key) || key.size() < 5 || CompareEntryKeyParts(key, m.floor) <= 0)
    return false;
  storage::PageRef written;
  if (!InsertIntoLeafInPlace(store, r, m.leaf, values, page, row, &key, refuseEqualKey, &written)) return false;
  // The key went last: it is the leaf's highest now.
  if (written && WrittenLeaves(store).Find(m.leaf, written) != nullptr) {
    m.leafImage = std::move(written);
    m.floor = std::move(key);
  } else {
    m.root = 0;
    m.leafImage = nullptr;
  }
  return true;
}

// The leaves a rebuild wrote after calibrating the leaf it rebuilt, with the
// new entry (or null), noted for the text key tables.
void NoteLeavesRebuilt(IndexStore& store, const KeyRequest& r, std::span<const Bytes> leaves, const Bytes* entry,
                       const RowValues* values) {
  std::vector<const Bytes*> pointers;
  pointers.reserve(leaves.size());
  for (const Bytes& b : leaves) pointers.push_back(&b);
  std::span<const rt::Variant> v;
  if (values != nullptr) v = *values;
  NoteTextKeyLeavesRebuilt(store, r.table, pointers, r.columns, r.flags, r.count, entry, v);
}

// Rebuilds leaf t with the change applied; splits it when it no longer fits.
void RewriteLeaf(IndexStore& store, const KeyRequest& r, int32_t root, const std::vector<int32_t>& path, int32_t t,
                 int32_t operation, const RowValues* newValues, int32_t newPage, int16_t newRow, int32_t oldPage,
                 int16_t oldRow, const Bytes* searched, bool refuseEqualKey) {
  refuseEqualKey = refuseEqualKey && operation == kIndexInsert;
  if (operation == kIndexInsert &&
      InsertIntoLeafInPlace(store, r, t, newValues, newPage, newRow, searched, refuseEqualKey))
    return;
  Bytes page = store.ReadPage(t);
  const int32_t freeSpace = storage::Le16(page.data() + kFreeSpaceOffset);
  int32_t lastEnd = 0;
  Bytes restored;
  const EntryViews entries = RestoreIndexPageEntries(page, restored, lastEnd);
  int32_t capacity = lastEnd + freeSpace;
  if (capacity <= 0 || capacity > kEntryAreaSize) capacity = kEntryAreaSize;

  const bool removesOld = operation == kIndexUpdate || operation == kIndexDelete;
  const bool addsNew = operation == kIndexInsert || operation == kIndexUpdate;
  // The tables are fitted to every entry of the leaf before the row's key is
  // made (the removal below does not depend on them).
  if (addsNew) CalibrateFromLeaf(store, r, t, page);
  EntryViews kept;
  kept.reserve(entries.size() + 1);
  for (EntryView e : entries) {
    if (e.size() >= 5 && ((removesOld && PointsAt(e, oldPage, oldRow)) || (addsNew && PointsAt(e, newPage, newRow)))) {
      continue;
    }
    kept.push_back(e);
  }
  const auto less = [](EntryView a, EntryView b) { return CompareIndexKeys(a, b) < 0; };
  // An ordered run stays ordered; a new entry goes after the entries that do
  // not compare greater, as an insertion sort would place it.
  if (!std::is_sorted(kept.begin(), kept.end(), less)) std::stable_sort(kept.begin(), kept.end(), less);
  Bytes key;
  const bool keyed = addsNew && EncodeRowKey(r, newValues, newPage, newRow, key);
  bool keyLast = false;  // the new key goes after every entry the leaf keeps
  if (keyed) {
    const auto at = kept.insert(std::upper_bound(kept.begin(), kept.end(), EntryView(key), less), EntryView(key));
    keyLast = at + 1 == kept.end();
    if (refuseEqualKey) {
      const std::optional<EntryView> before = at != kept.begin() ? std::optional<EntryView>(*(at - 1)) : std::nullopt;
      const std::optional<EntryView> after = at + 1 != kept.end() ? std::optional<EntryView>(*(at + 1)) : std::nullopt;
      RefuseEqualKeyPart(store, page, key, before, after);
    }
  }

  const int32_t n = static_cast<int32_t>(kept.size());
  const int32_t prefix = LeafRewritePrefix(kept);
  const int64_t size = StoredRunSize(kept, 0, n - 1, prefix);
  if (size > kEntryAreaSize) {
    if (n < 2) RaiseEntryTooLarge(t, size);
    for (EntryView e : kept) {
      if (static_cast<int64_t>(e.size()) > kEntryAreaSize) RaiseEntryTooLarge(t, static_cast<int64_t>(e.size()));
    }
    std::vector<Bytes> leaves;
    SplitLeafIndexPage(store, r.table, root, path, t, page, kept, addsNew ? &leaves : nullptr,
                       operation == kIndexInsert && keyLast);
    if (addsNew) NoteLeavesRebuilt(store, r, leaves, keyed ? &key : nullptr, newValues);
    return;
  }
  const int32_t used = LayIndexPageEntries(page, kept, 0, n - 1, prefix);
  storage::PutLe16(page.data() + kFreeSpaceOffset, static_cast<uint32_t>(std::max(0, capacity - used)));
  store.WritePage(t, page);
  if (addsNew) NoteLeavesRebuilt(store, r, std::span<const Bytes>(&page, 1), keyed ? &key : nullptr, newValues);
}

}  // namespace

void NoteLeafSearchPosition(IndexStore& store, int32_t page, const storage::PageRef& image, int32_t start) {
  LeafPosition& last = LastLeafPosition(store);
  last.image = image;
  last.page = page;
  last.start = start;
}

bool LeafEntriesAtLeastFive(IndexStore& store, int32_t page, const storage::PageRef& image,
                            const IndexPageView& entries) {
  LeafSummary* known = image ? WrittenLeaves(store).Find(page, image) : nullptr;
  if (known != nullptr && known->atLeastFive >= 0) return known->atLeastFive == 1;
  const bool all = entries.AllAtLeast(5);
  if (known != nullptr) known->atLeastFive = all ? 1 : 0;
  return all;
}

void SplitLeafIndexPage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                        const std::vector<int32_t>& path, int32_t t, Bytes& page, std::span<const EntryView> entries,
                        std::vector<Bytes>* leaves, bool lastEntryNew) {
  const int32_t total = store.TotalPages();
  const std::vector<Run> runs = PartitionLeaf(entries, lastEntryNew && Field32(page, kNextPageOffset) == 0);
  const size_t k = runs.size();
  const bool isRoot = path.empty() && t == rootPage;
  const int32_t oldPrev = Field32(page, kPrevPageOffset);
  const int32_t oldNext = Field32(page, kNextPageOffset);

  // The pages after the first are allocated first; a root also moves its
  // first run to a new page.
  SplitPieces pieces;
  pieces.pages.resize(k);
  std::vector<Bytes> buffers(k);
  for (size_t g = 1; g < k; ++g) pieces.pages[g] = NewSplitPage(store, table, page, kTypeLeaf, buffers[g]);
  if (isRoot) {
    pieces.pages[0] = NewSplitPage(store, table, page, kTypeLeaf, buffers[0]);
  } else {
    pieces.pages[0] = t;
    buffers[0] = page;
  }
  for (size_t g = 0; g < k; ++g) {
    Bytes& b = buffers[g];
    SetField32(b, kPrevPageOffset, g == 0 ? (isRoot ? 0 : oldPrev) : pieces.pages[g - 1]);
    SetField32(b, kNextPageOffset, g + 1 < k ? pieces.pages[g + 1] : (isRoot ? 0 : oldNext));
    WriteIndexPageEntryViews(b, entries, runs[g].first, runs[g].last);
    if (g + 1 < k) pieces.separators.push_back(EntryKeyPart(entries[runs[g].last]));
  }
  for (size_t g = 0; g < k; ++g) store.WritePage(pieces.pages[g], buffers[g]);
  if (leaves != nullptr) *leaves = std::move(buffers);

  if (isRoot) {
    EntryList rootEntries;
    for (size_t g = 0; g + 1 < k; ++g) rootEntries.push_back(MakeIntermediateEntry(pieces.separators[g], pieces.pages[g]));
    page[kTypeOffset] = kTypeIntermediate;
    SetField32(page, kPrevPageOffset, 0);
    SetField32(page, kNextPageOffset, 0);
    WriteIntermediate(store, table, rootPage, true, page, std::move(rootEntries), pieces.pages[k - 1]);
    return;
  }
  if (ValidPage(oldNext, total)) {
    Bytes successor = store.ReadPage(oldNext);
    if (successor[kTypeOffset] == kTypeLeaf) {
      SetField32(successor, kPrevPageOffset, pieces.pages[k - 1]);
      store.WritePage(oldNext, successor);
    }
  }
  RecordWriter::InsertSeparatorIntoIntermediatePage(store, table, rootPage, path, pieces);
}

namespace RecordWriter {

void InsertSeparatorIntoIntermediatePage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                                         std::vector<int32_t> path, const SplitPieces& pieces) {
  SplitPieces current = pieces;
  while (!path.empty() && !current.pages.empty()) {
    const int32_t parent = path.back();
    path.pop_back();
    if (!ValidPage(parent, store.TotalPages())) return;
    Bytes page = store.ReadPage(parent);
    if (page[kTypeOffset] != kTypeIntermediate) return;
    const EntryList entries = ParseIndexPageEntries(page);
    int32_t tail = Field32(page, kTailPageOffset);
    const size_t k = current.pages.size();
    const int32_t left = current.pages[0];

    EntryList list;
    list.reserve(entries.size() + k);
    bool replaced = false;
    for (const Bytes& e : entries) {
      if (e.size() < kPointerSize) continue;
      if (!replaced && EntryChildPage(e) == left) {
        // The old upper bound now covers the last piece.
        for (size_t g = 0; g + 1 < k; ++g) list.push_back(MakeIntermediateEntry(current.separators[g], current.pages[g]));
        list.push_back(MakeIntermediateEntry(EntryKeyPart(e), current.pages[k - 1]));
        replaced = true;
      } else {
        list.push_back(e);
      }
    }
    if (!replaced && tail == left) {
      for (size_t g = 0; g + 1 < k; ++g) list.push_back(MakeIntermediateEntry(current.separators[g], current.pages[g]));
      tail = current.pages[k - 1];
    }
    if (list.empty()) return;
    current = WriteIntermediate(store, table, parent, parent == rootPage, page, std::move(list), tail);
  }
}

void UpdateLeafIndexPage(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                         std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> keyColumnFlags,
                         int32_t keyColumnCount, uint8_t indexFlags, int32_t operation, const RowValues* newValues,
                         int32_t newDataPage, int16_t newRowNumber, int32_t oldDataPage, int16_t oldRowNumber,
                         const RowValues* oldValues, int32_t& newRoot, bool refuseEqualKey) {
  const RowPointer written[] = {{newDataPage, newRowNumber}, {oldDataPage, oldRowNumber}};
  TextKeyState& keys = store.TextKeys();
  const KeyRequest request{keys,           table,      keyColumnNumbers,
                           keyColumnFlags, keyColumnCount, indexFlags,
                           written,        IndexCanTeachTextKeys(keys, table, keyColumnNumbers, keyColumnFlags, keyColumnCount)};
  // Rising keys of an index that teaches the text key tables nothing go to
  // the end of the last leaf without a descent while nothing changed it.
  const bool notesRightmost = operation == kIndexInsert && !request.teaches;
  if (notesRightmost && InsertAtRightmostLeaf(store, request, rootPage, newValues, newDataPage, newRowNumber,
                                              refuseEqualKey))
    return;
  const int32_t total = store.TotalPages();
  const storage::PageRef rootImage = store.HoldPage(rootPage);
  const Bytes& rootBuffer = *rootImage;

  if (operation == kIndexDelete) {
    Bytes hint;
    const bool hinted = RemovalHint(request, oldValues, oldDataPage, oldRowNumber, hint);
    DeleteIndexEntryForRow(store, rootPage, oldDataPage, oldRowNumber, newRoot, hinted ? &hint : nullptr);
    return;
  }
  const uint8_t rootType = rootBuffer[kTypeOffset];
  const int32_t rootNext = Field32(rootBuffer, kNextPageOffset);
  if (operation == kIndexUpdate && (rootType == kTypeIntermediate || (rootType == kTypeLeaf && ValidPage(rootNext, total)))) {
    Bytes hint;
    const bool hinted = RemovalHint(request, oldValues, oldDataPage, oldRowNumber, hint);
    DeleteIndexEntryForRow(store, rootPage, oldDataPage, oldRowNumber, newRoot, hinted ? &hint : nullptr);
    const int32_t start = ValidPage(newRoot, store.TotalPages()) ? newRoot : rootPage;
    UpdateLeafIndexPage(store, table, start, keyColumnNumbers, keyColumnFlags, keyColumnCount, indexFlags,
                        kIndexInsert, newValues, newDataPage, newRowNumber, 0, 0, nullptr, newRoot);
    return;
  }

  std::vector<int32_t> path;
  int32_t target = rootPage;
  Bytes key;
  bool searched = false;  // key holds the row's key, made with the tables now in force
  if (rootType == kTypeIntermediate) {
    storage::PageRef leftmost;
    ShortPath leftPath;
    // The leftmost leaf is read for the tables only when it can teach them.
    const bool teaches = request.teaches;
    int32_t leftmostPage = 0;
    if (teaches) {
      leftmostPage = LeftmostLeaf(store, rootPage, rootBuffer, leftmost, leftPath);
      WrittenLeaves(store).Settle(store, leftmostPage);
      CalibrateTextKeyTablesFromImage(store, table, leftmost, keyColumnNumbers, keyColumnFlags, keyColumnCount, written);
    }
    if (EncodeRowKey(request, newValues, newDataPage, newRowNumber, key)) {
      searched = true;
      target = SearchLeaf(store, rootPage, key, path);
    } else {
      target = teaches ? leftmostPage : LeftmostLeaf(store, rootPage, rootBuffer, leftmost, leftPath);
      path = leftPath.Pages();
    }
  } else if (rootType == kTypeLeaf && operation == kIndexInsert && ValidPage(rootNext, total)) {
    // A chain of leaves without an intermediate root, as other writers make.
    CalibrateFromLeaf(store, request, rootPage, rootBuffer);
    if (EncodeRowKey(request, newValues, newDataPage, newRowNumber, key)) {
      searched = true;
      Bytes current = rootBuffer;
      for (int steps = 0; steps < kMaxChainSteps && ValidPage(Field32(current, kNextPageOffset), total); ++steps) {
        const EntryList entries = ParseIndexPageEntries(current);
        if (!entries.empty() && CompareEntryKeyParts(key, entries.back()) <= 0) break;
        const int32_t next = Field32(current, kNextPageOffset);
        current = store.PeekPage(next);
        if (current[kTypeOffset] != kTypeLeaf) RaiseWrongType(next, current[kTypeOffset]);
        target = next;
      }
    }
  } else if (rootType != kTypeLeaf) {
    RaiseWrongType(rootPage, rootType);
  }
  if (refuseEqualKey && operation == kIndexInsert) RefuseDamagedLeaf(store, table, target, store.HoldPage(target));
  RewriteLeaf(store, request, rootPage, path, target, operation, newValues, newDataPage, newRowNumber, oldDataPage,
              oldRowNumber, searched ? &key : nullptr, refuseEqualKey);
  if (notesRightmost) NoteRightmostLeaf(store, rootPage, path, target);
}

void RemoveRowsFromLeafIndex(IndexStore& store, const storage::TableDescriptor& table, int32_t rootPage,
                             std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> keyColumnFlags,
                             int32_t keyColumnCount, uint8_t indexFlags, std::span<const RemovedRow> rows,
                             int32_t& newRoot) {
  const KeyRequest request{store.TextKeys(), table, keyColumnNumbers, keyColumnFlags, keyColumnCount, indexFlags, {}};
  store.HoldPage(rootPage);
  std::vector<RowEntryToRemove> entries(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    RowEntryToRemove& e = entries[i];
    e.dataPage = rows[i].dataPage;
    e.row = rows[i].row;
    e.keyed = RemovalHint(request, rows[i].values, e.dataPage, e.row, e.key);
  }
  DeleteIndexEntriesForRows(store, rootPage, entries, newRoot);
}

void UpdateLeafIndexPage(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                         int32_t rootPage, std::span<const int16_t> keyColumnNumbers,
                         std::span<const uint8_t> keyColumnFlags, int32_t keyColumnCount, uint8_t indexFlags,
                         int32_t operation, const RowValues* newValues, int32_t newDataPage, int16_t newRowNumber,
                         int32_t oldDataPage, int16_t oldRowNumber, const RowValues* oldValues, int32_t& newRoot) {
  StorageIndexStore store(file, totalPages);
  UpdateLeafIndexPage(store, table, rootPage, keyColumnNumbers, keyColumnFlags, keyColumnCount, indexFlags, operation,
                      newValues, newDataPage, newRowNumber, oldDataPage, oldRowNumber, oldValues, newRoot);
}

}  // namespace RecordWriter

}  // namespace idx
