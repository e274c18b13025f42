// Finding a table's stored rows by the value of one column: through a
// single-column real index when the table has one on that column, otherwise
// by a scan. Every candidate is read back from its data page and compared,
// so the index only narrows the search.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <unordered_set>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/equal_keys.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_store.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_walk.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/index/text_key.h"
#include "engine/objects/database.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/row_format.h"
#include "engine/storage/bytes.h"
#include "engine/storage/damage.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"

namespace objects {

namespace {

using storage::page::kPageSize;
constexpr uint8_t kLeafPage = idx::page::kTypeLeaf;
constexpr int kNextLeafOffset = idx::page::kNextPageOffset;
constexpr int kIndexOwnerOffset = idx::page::kOwnerOffset;
constexpr int kPreviousLeafOffset = idx::page::kPrevPageOffset;
// (A view, so that the calls that pass it on per row measure no text.)
constexpr std::u16string_view kLookupSource = u"TableDef.FindRowsByColumnValue";

// The row an index entry's row pointer names: the data page in its upper
// three bytes, the slot in its lowest.
storage::RowLocator PointerLocator(int32_t pointer) {
  return storage::RowLocator::At(static_cast<int32_t>(static_cast<uint32_t>(pointer) >> 8), pointer & 0xFF);
}

int32_t FindColumn(const storage::TableDescriptor& table, std::u16string_view name) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (table.Columns[i].Name == name || rt::TextEquals(table.Columns[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

bool IsNumberLike(const rt::Variant& v) { return v.isNumberKind() || v.isDate() || v.isBoolean(); }

bool ValuesMatch(const rt::Variant& stored, const rt::Variant& sought) {
  if (stored.isNull() || sought.isNull()) return false;
  try {
    if (stored.isString() || sought.isString()) return idx::LookupTextsEqual(rt::CStr(stored), rt::CStr(sought));
    if (IsNumberLike(stored) && IsNumberLike(sought)) {
      if (stored.type() == rt::VarType::Decimal || sought.type() == rt::VarType::Decimal)
        return rt::ToDecimal(stored) == rt::ToDecimal(sought);
      if (stored.type() == rt::VarType::LongLong && sought.type() == rt::VarType::LongLong)
        return stored.longLong() == sought.longLong();
      return rt::ToDouble(stored) == rt::ToDouble(sought);
    }
    return stored == sought;
  } catch (const rt::Error&) {
    return false;  // values of kinds that do not convert to each other never match
  }
}

// The leaf a search ended on; a search stopped by a page outside the file
// or of another type raises (0: the tree holds no leaf for the key).
int32_t FoundLeaf(const idx::LeafSearch& found, int32_t root, int32_t totalPages) {
  idx::RaiseIfSearchStopped(found, root, totalPages, kLookupSource);
  return found.leaf;
}

// Whether leaf `to` (0: none) names leaf `from` back at offset (the next or
// previous pointer).
bool LinkedLeaf(idx::StorageIndexStore& store, int32_t totalPages, int32_t from, int32_t to, int offset) {
  if (to <= 0 || to >= totalPages) return to == 0;
  const storage::PageRef other = store.HoldPage(to);
  return (*other)[idx::page::kTypeOffset] == kLeafPage &&
         static_cast<int32_t>(storage::ReadUInt32LE(*other, offset)) == from;
}

[[noreturn]] void RaiseMisplacedLeaf(int32_t leaf) {
  storage::RaiseDamage(kLookupSource, u"index leaf page " + storage::Dec(leaf) + u" is not where its neighbours put it");
}

// A leaf of another table's index (pages swapped or overwritten) would
// answer for keys it was never given.
void CheckLeafOwner(const storage::PageRef& page, int32_t pageNumber, int32_t tdefPage) {
  if (static_cast<int32_t>(storage::ReadUInt32LE(*page, kIndexOwnerOffset)) != tdefPage)
    storage::RaiseDamage(kLookupSource, u"index leaf page " + storage::Dec(pageNumber) + u" belongs to another table");
}

// The next leaf along the chain from pageNumber (forward: by its next
// pointer, else its previous one), checked to lead back, to pass the checks
// of an index page and to go on in key order from the leaf before it; 0 at
// the chain's end. A page met twice means a broken chain.
int32_t StepAlongLeaves(idx::StorageIndexStore& store, int32_t totalPages, storage::PageRef& page,
                        int32_t pageNumber, bool forward, std::unordered_set<int32_t>& visited) {
  const int32_t next = storage::ReadUInt32LE(*page, forward ? kNextLeafOffset : kPreviousLeafOffset);
  if (next == 0) return 0;
  // The leaf left behind: its ends bound the next one's keys.
  const idx::IndexPageFindings before = idx::CheckIndexPage(store.Engine(), page, pageNumber);
  if (visited.empty()) visited.insert(pageNumber);
  if (!visited.insert(next).second)
    storage::RaiseDamage(kLookupSource, u"the index leaf chain returns to page " + storage::Dec(next));
  if (next < 0 || next >= totalPages)
    storage::RaiseMissingPage(kLookupSource, next, u"index page " + storage::Dec(pageNumber), totalPages);
  if (!LinkedLeaf(store, totalPages, pageNumber, next, forward ? kPreviousLeafOffset : kNextLeafOffset))
    storage::RaiseDamage(kLookupSource, u"index leaf page " + storage::Dec(next) + u" does not lead back to page " +
                                            storage::Dec(pageNumber));
  page = store.HoldPage(next);
  if ((*page)[idx::page::kTypeOffset] != kLeafPage)
    storage::RaiseDamagedPage(kLookupSource, next, u"an index leaf page", (*page)[idx::page::kTypeOffset]);
  const idx::IndexPageFindings& found = idx::CheckIndexPage(store.Engine(), page, next);
  std::string damage = found.damage;
  if (damage.empty() && before.any)
    damage = forward ? idx::IndexBoundsDamage(found, &before.last, nullptr)
                     : idx::IndexBoundsDamage(found, nullptr, &before.first);
  if (!damage.empty()) storage::RaiseDamage(kLookupSource, u"index page " + storage::Dec(next) + u" " + rt::U(damage));
  return next;
}

// In a unique index of one column no two entries hold one value: where a
// key was sought, two equal neighbours (a key changed into its neighbour's)
// mean the sought entry may be the one that changed.
void CheckUniqueNeighbours(const idx::IndexPageView& entries, int32_t from, int32_t pageNumber,
                           storage::Bytes& scratch) {
  // At most two entries on either side of from, in page order.
  std::array<int32_t, 4> starts{};
  size_t n = 0;
  if (from > 0) {
    const int32_t one = entries.StartOf(from - 1);
    if (one > 0) starts[n++] = entries.StartOf(one - 1);
    starts[n++] = one;
  }
  for (int32_t s = from, k = 0; k < 2 && s < entries.Used(); ++k, s = entries.End(s)) starts[n++] = s;
  for (size_t i = 1; i < n; ++i) {
    // The first of each pair restored, the second compared where it lies.
    const int32_t a = starts[i - 1], b = starts[i];
    scratch.resize(entries.Length(a, entries.End(a)));
    entries.CopyTo(a, entries.End(a), scratch.data());
    const bool present = scratch.size() > 4 && (scratch[0] == 0x7F || scratch[0] == 0x80);  // not a Null key
    if (present && entries.CompareKeyPart(scratch, b, entries.End(b)) == 0)
      storage::RaiseDamage(kLookupSource, u"two entries of a unique index on index page " + storage::Dec(pageNumber) +
                                              u" hold one key");
  }
}

// Adds the places of the rows the entries whose key part is key name (or,
// with places null, sets holds when one exists). A page of another type, or a pointer
// out of the file, is damage: the lookup fails instead of answering from
// part of the index.
// Checks that the entry (its row pointer and key part) was made for the row
// it names; raises the damaged-file error when not.
using EntryCheck = std::function<void(int32_t pointer, const storage::Bytes& keyPart)>;

// Whether every entry of the leaf a seek met last holds a key, kept for
// the next seek of the same lookup (an IN list's items often share a leaf):
// the answer stands while the leaf's image is the one it was found on.
struct LeafKeysMemo {
  int32_t page = 0;
  storage::PageRef image;
  bool atLeastFive = false;

  bool Searchable(idx::StorageIndexStore& store, int32_t pageNumber, const storage::PageRef& leaf,
                  const idx::IndexPageView& entries) {
    if (page != pageNumber || image != leaf) {
      atLeastFive = idx::LeafEntriesAtLeastFive(store, pageNumber, leaf, entries);
      page = pageNumber;
      image = leaf;
    }
    return atLeastFive;
  }
  void Note(int32_t pageNumber, const storage::PageRef& leaf, bool all) {
    page = pageNumber;
    image = leaf;
    atLeastFive = all;
  }
};

void SeekKey(idx::StorageIndexStore& store, int32_t totalPages, int32_t tdefPage, int32_t rootPage,
             const storage::Bytes& key, std::vector<storage::RowLocator>* places, bool* holds, bool unique,
             const EntryCheck& checkNeighbour, LeafKeysMemo* leafKeys = nullptr, idx::NearDescent* near = nullptr) {
  // Down the intermediate pages to the first leaf that can hold the key. The
  // search compares whole entries, so the key goes in with the lowest row
  // pointer; the index upkeep that inserts this key next finds the same leaf
  // without a second descent (idx::SearchLeafFor).
  // (Made at its full size at once: the key is copied without a regrowth.)
  storage::Bytes probe(key.size() + 4, 0);
  std::copy(key.begin(), key.end(), probe.begin());
  // A run of seeks starts each descent where the last one's pages still
  // hold the key (the leaf itself, most often, for neighbouring keys).
  const int32_t leaf = FoundLeaf(
      near ? idx::SearchLeafNear(store, rootPage, probe, *near) : idx::SearchLeafFor(store, rootPage, probe), rootPage,
      totalPages);
  if (leaf == 0) return;
  storage::PageRef held = store.HoldPage(leaf);
  // The search checked the leaf, and that check refuses an entry without a
  // key: the leaf is searchable.
  if (leafKeys) leafKeys->Note(leaf, held, true);

  // Along the leaf chain until a greater key or the chain's end. Equal keys
  // may fill any number of leaves; a page met twice means a broken chain.
  // (The set is filled on the first step to a next leaf: most runs end in
  // the leaf the search found.)
  std::unordered_set<int32_t> visited;
  int32_t pageNumber = leaf;
  storage::PageRef page = std::move(held);
  // The leaf the search found and its neighbours name each other: a leaf
  // moved to another page (pages swapped) would answer for keys it was never
  // given.
  const int32_t previous = static_cast<int32_t>(storage::ReadUInt32LE(*page, kPreviousLeafOffset));
  // (A link found to hold is not read again until the file changes: the
  // previous leaf is a page of its own, seldom cached in a large index.)
  if (previous == leaf) RaiseMisplacedLeaf(leaf);
  if (!idx::LeafLinkConfirmed(store.Engine(), leaf, previous)) {
    if (!LinkedLeaf(store, totalPages, leaf, previous, kNextLeafOffset)) RaiseMisplacedLeaf(leaf);
    idx::NoteLeafLinkConfirmed(store.Engine(), leaf, previous);
  }
  // The entries on either side of where the key stands in the leaf the
  // search found. A lookup that finds nothing checks that they were made for
  // the rows they name: a tree whose root or keys changed into another's
  // answers "no row" for keys its rows hold.
  // Their starts are noted, and their bytes restored only for that check.
  const storage::PageRef found = page;
  std::array<int32_t, 2> neighbours{};
  size_t neighbourCount = 0;
  const size_t before = places ? places->size() : 0;
  const auto nothingFound = [&] {
    if (!checkNeighbour || (places ? places->size() != before : *holds)) return;
    const idx::IndexPageView entries(*found);
    for (size_t k = 0; k < neighbourCount; ++k) {
      const int32_t s = neighbours[k];
      storage::Bytes part = entries.Copy(s, entries.End(s));
      part.resize(part.size() - 4);
      checkNeighbour(entries.Trailer(s, entries.End(s)), part);
    }
  };
  storage::Bytes scratch;
  for (;;) {
    CheckLeafOwner(page, pageNumber, tdefPage);
    const idx::IndexPageView entries(*page);
    // Entries of fewer than 5 bytes hold no key: a leaf with one is walked
    // whole, any other is searched.
    const bool searchable = leafKeys ? leafKeys->Searchable(store, pageNumber, page, entries)
                                     : idx::LeafEntriesAtLeastFive(store, pageNumber, page, entries);
    const int32_t used = entries.Used();
    const int32_t from = searchable ? entries.LowerBoundKeyPart(probe) : 0;
    if (unique && searchable) CheckUniqueNeighbours(entries, from, pageNumber, scratch);
    if (pageNumber == leaf && searchable) {
      if (from > 0) neighbours[neighbourCount++] = entries.StartOf(from - 1);
      if (from < used) neighbours[neighbourCount++] = from;
    }
    // The insert of this key that may follow the check starts from here.
    if (searchable && pageNumber == leaf) idx::NoteLeafSearchPosition(store, pageNumber, page, from);
    for (int32_t s = from; s < used;) {
      const int32_t e = entries.End(s);
      const int32_t start = s;
      s = e;
      if (entries.Length(start, e) < 5) continue;
      const int32_t c = entries.CompareKeyPart(probe, start, e);
      if (c < 0) return nothingFound();
      if (c == 0) {
        if (places == nullptr) {
          *holds = true;
          return;
        }
        const int32_t pointer = entries.Trailer(start, e);
        places->push_back(PointerLocator(pointer));
        // A unique index holds the key once (its neighbours were checked
        // not to hold it too).
        if (unique && searchable) return;
      }
    }
    // The leaf ended without a greater key: the run may go on in the next one.
    pageNumber = StepAlongLeaves(store, totalPages, page, pageNumber, true, visited);
    if (pageNumber == 0) return nothingFound();
  }
}

// Calls visit(pointer, key part) for the entries whose key part lies from
// low to high (both inclusive), in key order or, backward, from high down,
// until visit returns false. The checks of SeekKey apply to every leaf met.
// Where a forward walk of a span ended inside a leaf (the leaf checked as
// the walk met it), so that the walk of a span that starts past that one's
// end and within that leaf goes on from there instead of searching down the
// tree again.
struct SpanEnd {
  int32_t leaf = 0;  // 0: the last walk did not end inside a leaf
  storage::PageRef page;
  storage::Bytes highProbe;  // the whole-entry bound the span ended at
};

void WalkKeySpan(idx::StorageIndexStore& store, int32_t totalPages, int32_t tdefPage, int32_t rootPage,
                 const storage::Bytes& low, const storage::Bytes& high, bool backward,
                 const std::function<bool(int32_t pointer, const storage::Bytes& keyPart)>& visit,
                 const EntryCheck& checkBeyond, SpanEnd* spanEnd = nullptr) {
  // Whole-entry probes below every entry of the low key and above every
  // entry of the high key.
  storage::Bytes lowProbe = low, highProbe = high;
  lowProbe.insert(lowProbe.end(), 4, 0);
  highProbe.insert(highProbe.end(), 4, 0xFF);
  int32_t leaf = 0;
  storage::PageRef page;
  // The first entry of the span in the leaf the walk starts from, when
  // that leaf is where the last span ended: every entry met then lay at or
  // below its end, below this span's start.
  std::optional<int32_t> resumeFrom;
  if (spanEnd && spanEnd->leaf && !backward && idx::CompareIndexKeys(spanEnd->highProbe, lowProbe) < 0 &&
      idx::LeafEntriesAtLeastFive(store, spanEnd->leaf, spanEnd->page, idx::IndexPageView(*spanEnd->page))) {
    const idx::IndexPageView entries(*spanEnd->page);
    const int32_t from = entries.LowerBoundKeyPart(lowProbe);
    if (from < entries.Used()) {
      leaf = spanEnd->leaf;
      page = spanEnd->page;
      resumeFrom = from;
    }
  }
  if (spanEnd) spanEnd->leaf = 0;
  if (leaf == 0) {
    leaf = FoundLeaf(idx::SearchLeafFor(store, rootPage, backward ? highProbe : lowProbe), rootPage, totalPages);
    if (leaf == 0) return;
    page = store.HoldPage(leaf);
  }
  std::unordered_set<int32_t> visited;
  int32_t pageNumber = leaf;
  // The entry before the span's start in the leaf the search found, checked
  // when the walk ends at the chain's end without an entry in the span.
  std::optional<std::pair<int32_t, storage::Bytes>> before;
  bool any = false;
  bool started = false;  // an entry past the bound the walk starts from was met
  // Each entry's key part restored into one buffer that keeps its room.
  storage::Bytes part;
  for (;;) {
    CheckLeafOwner(page, pageNumber, tdefPage);
    const idx::IndexPageView entries(*page);
    // In the leaf the search found, the span's end is searched for where
    // every entry holds a key; the entries before it (after it, backward)
    // lie outside the span. Later leaves are walked from their first entry
    // (their last, backward).
    int32_t from = 0, to = entries.Used();
    if (pageNumber == leaf && (resumeFrom || idx::LeafEntriesAtLeastFive(store, pageNumber, page, entries))) {
      (backward ? to : from) = backward ? entries.UpperBoundKeyPart(highProbe)
                                        : resumeFrom ? *resumeFrom : entries.LowerBoundKeyPart(lowProbe);
      const int32_t outside = backward ? (to < entries.Used() ? to : -1) : (from > 0 ? entries.StartOf(from - 1) : -1);
      if (outside >= 0) {
        storage::Bytes part = entries.Copy(outside, entries.End(outside));
        part.resize(part.size() - 4);
        before.emplace(entries.Trailer(outside, entries.End(outside)), std::move(part));
      }
    }
    // One entry; false once the walk ends.
    auto entry = [&](int32_t start) {
      const int32_t e = entries.End(start);
      const size_t length = entries.Length(start, e);
      if (length < 5) return true;
      // The entries ascend within and across the leaves checked: once one
      // passed the bound the walk starts from, the later ones pass it too.
      const bool belowLow = (backward || !started) && entries.CompareKeyPart(lowProbe, start, e) > 0;
      const bool aboveHigh = (!backward || !started) && entries.CompareKeyPart(highProbe, start, e) < 0;
      if (!(backward ? belowLow : aboveHigh) && (belowLow || aboveHigh)) return true;
      started = true;
      part.resize(length);
      entries.CopyTo(start, e, part.data());
      part.resize(length - 4);
      if (backward ? belowLow : aboveHigh) {
        // The entry that ends the span holds its row's key too: a span that
        // ends early (keys changed, another index's tree) shows there.
        checkBeyond(entries.Trailer(start, e), part);
        if (spanEnd && !backward) {
          spanEnd->leaf = pageNumber;
          spanEnd->page = page;
          spanEnd->highProbe = highProbe;
        }
        return false;
      }
      any = true;
      return visit(entries.Trailer(start, e), part);
    };
    if (backward) {
      for (int32_t s = to; s > 0;) {
        s = entries.StartOf(s - 1);
        if (!entry(s)) return;
      }
    } else {
      for (int32_t s = from; s < to; s = entries.End(s))
        if (!entry(s)) return;
    }
    pageNumber = StepAlongLeaves(store, totalPages, page, pageNumber, !backward, visited);
    if (pageNumber == 0) {
      if (!any && before) checkBeyond(before->first, before->second);
      return;
    }
  }
}

bool IsPrintableAscii(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= 32 && c <= 126; });
}

// The column at position of the row an index entry's pointer names, decoded
// alone; a row the pointer cannot name, or cannot be read, is damage.
rt::Variant NamedRowColumn(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                           int32_t position, int32_t pointer) {
  const int32_t page = static_cast<int32_t>(static_cast<uint32_t>(pointer) >> 8), slot = pointer & 0xFF;
  // Read where the row lies in its page, without a copy.
  const rows::NamedRowPlace row = rows::FindNamedRow(file, totalPages, page, slot, table.TdefPage, kLookupSource);
  try {
    rows::StoredRowLayout layout;
    rows::ReadRowLayout(*row.page, row.start, row.end - row.start, table, layout);
    return rows::DecodeStoredColumn(file, totalPages, layout, table.Columns[static_cast<size_t>(position)]);
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3343)) throw;
    storage::RaiseDamage(kLookupSource, u"the row at " + storage::FormatRowLocator(page, slot) + u" cannot be read: " + e.description);
  }
}

[[noreturn]] void RaiseEntryNotOfRow(storage::RowLocator at) {
  storage::RaiseDamage(kLookupSource,
                       u"an index entry does not hold the key of the row at " + storage::FormatRowLocator(at));
}

// Checks that the row an entry's pointer names holds the entry's key part in
// the column at position (keyed as the index keys it). Texts outside
// printable ASCII are keyed by the locale, whose keys other writers may make
// differently: not checked. table and textKeys must outlive the check (each
// caller's check is a local of the lookup it serves).
EntryCheck RowHoldsEntryKey(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                            int32_t position, const idx::TextKeyState& textKeys, bool descending) {
  return [=, &file, &table, &textKeys](int32_t pointer, const storage::Bytes& keyPart) {
    const rt::Variant stored = NamedRowColumn(file, totalPages, table, position, pointer);
    if (stored.isString() && !IsPrintableAscii(stored.str())) return;
    const int32_t type = table.Columns[static_cast<size_t>(position)].Type;
    if (idx::EncodeIndexColumnKey(textKeys, stored, type, descending) != keyPart)
      RaiseEntryNotOfRow(PointerLocator(pointer));
  };
}

// The search of IndexSeekLocators. With locators null it stops at the first
// entry that holds the key and sets holds instead.
// What a search sought: the keys of the values equal to the sought one, and
// how a stored value is keyed, so that a candidate row can be checked
// against the entry that named it.
struct SoughtKeys {
  std::vector<storage::Bytes> keys;
  int32_t columnType = 0;
  bool descending = false;
  const idx::TextKeyState* textKeys = nullptr;  // the file's tables (its engine keeps them)
};

bool HoldsOwnKey(const SoughtKeys& sought, const rt::Variant& stored) {
  if (rt::IsNullOrEmpty(stored)) return false;
  const storage::Bytes own = idx::EncodeIndexColumnKey(*sought.textKeys, stored, sought.columnType, sought.descending);
  return std::find(sought.keys.begin(), sought.keys.end(), own) != sought.keys.end();
}

// The single-column index of one column, found once for any number of
// values sought in it (an IN list seeks each of its items). `ready` is false
// where no index serves: the caller scans.
class IndexSeeker {
 public:
  // totalPages is the caller's count, followed as the file grows; it and
  // table outlive the seeker.
  IndexSeeker(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
              const std::u16string& column)
      : totalPages_(totalPages), table_(table), store_(file, totalPages) {
    if (file.fileNumber <= 0 || totalPages <= 2) return;
    if (table.TdefPage <= 0 || table.TdefPage >= totalPages) return;
    storage::RaiseIfDamaged(table, kLookupSource);
    if (rt::UpperEquals(rt::Trim(table.Name), u"MSYSACCESSSTORAGE")) return;
    position_ = FindColumn(table, column);
    if (position_ < 0) return;
    const storage::PageRef held = idx::HoldTableDefinition(store_, table.TdefPage);
    const storage::Bytes& tdef = *held;
    if (tdef.size() < static_cast<size_t>(kPageSize) || tdef[storage::page::kTypeOffset] != storage::page::kTypeTableDef)
      return;
    idx::VisitRealIndexBlocks(tdef, [this](const idx::RealIndexBlock& r) {
      if (r.keyColumns.size() != 1 || idx::KeyColumnPosition(table_, r.keyColumns[0]) != position_) return false;
      if (r.root <= 0 || r.root >= totalPages_) return false;
      rootPage_ = r.root;
      // The order byte is the key column's ascending flag, as the index
      // upkeep writes and reads it: 0 marks a descending column.
      descending_ = r.keyFlags[0] == 0;
      unique_ = (r.flags & storage::tdef::realindex::kFlagUnique) != 0;
      return true;
    });
    if (rootPage_ == 0) return;
    check_ = RowHoldsEntryKey(file, totalPages, table, position_, store_.TextKeys(), descending_);
    ready = true;
  }

  bool ready = false;
  // Set for a run of seeks (the items of a list): each descent starts where
  // the last one's pages hold its key. A single seek searches as the index
  // upkeep does, so that an insert of the key it checked finds its leaf
  // without a second descent.
  bool run = false;

  // Seeks value (not Null): adds the places its entries name or, with
  // places null, sets holds when one exists. False when its keys cannot
  // be listed: the caller scans.
  bool Seek(const rt::Variant& value, std::vector<storage::RowLocator>* places, bool* holds, SoughtKeys* sought) {
    // Keys are encoded with the tables fitted to this file, as the index
    // upkeep encodes them when it writes entries. Equal values may have more
    // than one key (signed zeros, forms of a text): each is sought.
    const int32_t type = table_.Columns[static_cast<size_t>(position_)].Type;
    std::optional<std::vector<storage::Bytes>> keys = idx::EqualValueKeys(store_.TextKeys(), value, type, descending_);
    if (!keys) return false;
    for (const storage::Bytes& key : *keys) {
      SeekKey(store_, totalPages_, table_.TdefPage, rootPage_, key, places, holds, unique_, check_, &leafKeys_,
              run ? &near_ : nullptr);
      if (holds && *holds) break;
    }
    if (sought) {
      sought->keys = std::move(*keys);
      sought->columnType = type;
      sought->descending = descending_;
      sought->textKeys = &store_.TextKeys();
    }
    return true;
  }

 private:
  int32_t& totalPages_;
  const storage::TableDescriptor& table_;
  idx::StorageIndexStore store_;
  int32_t position_ = -1;
  int32_t rootPage_ = 0;
  bool descending_ = false;
  bool unique_ = false;
  EntryCheck check_;
  LeafKeysMemo leafKeys_;
  idx::NearDescent near_;
};

bool SeekIndex(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
               const std::u16string& column, const rt::Variant& value, std::vector<storage::RowLocator>* places,
               bool* holds, SoughtKeys* sought = nullptr) {
  if (IsNullOrEmpty(value)) {
    // Nothing is sought, but a damaged definition still raises.
    if (table.TdefPage > 0 && table.TdefPage < totalPages && file.fileNumber > 0 && totalPages > 2)
      storage::RaiseIfDamaged(table, kLookupSource);
    return false;
  }
  IndexSeeker seeker(file, totalPages, table, column);
  return seeker.ready && seeker.Seek(value, places, holds, sought);
}

}  // namespace

bool IndexSeekLocators(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                       const std::u16string& column, const rt::Variant& value, std::vector<storage::RowLocator>& locators) {
  locators.clear();
  return SeekIndex(file, totalPages, table, column, value, &locators, nullptr);
}

bool IndexSeekHolds(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table,
                    const std::u16string& column, const rt::Variant& value, bool& holds) {
  holds = false;
  return SeekIndex(file, totalPages, table, column, value, nullptr, &holds);
}

namespace {

// A number or date bound of a walk as a value of the column's own type, so
// that its key is the key of that value: integers rounded outward (down for
// a low bound, up for a high one) and held to the type's range, Singles
// stepped outward where the conversion moved them. nullopt for a bound the
// column's values all lie beyond (the end stays open); `empty` is set when
// they all lie before it (no row can be in the range).
std::optional<rt::Variant> BoundOfColumnType(const rt::Variant& bound, int32_t type, bool low, bool& empty) {
  namespace ct = rows::coltype;
  const double d = rt::ToDouble(bound);
  if (std::isnan(d)) {
    empty = true;
    return std::nullopt;
  }
  auto integer = [&](double min, double max) -> std::optional<rt::Variant> {
    const double r = low ? std::ceil(d) : std::floor(d);
    if (low ? r <= min : r >= max) return std::nullopt;
    if (low ? r > max : r < min) {
      empty = true;
      return std::nullopt;
    }
    return rt::Variant(static_cast<int64_t>(r));
  };
  switch (type) {
    case ct::kByte: return integer(0, 255);
    case ct::kInteger: return integer(-32768, 32767);
    case ct::kLong: return integer(-2147483648.0, 2147483647.0);
    case ct::kBigInt: return integer(-9223372036854775808.0, 9223372036854774784.0);
    case ct::kSingle: {
      if (std::fabs(d) > 3.4e38) {
        if ((d < 0) == low) return std::nullopt;
        empty = true;
        return std::nullopt;
      }
      float f = static_cast<float>(d);
      if (low && f > d) f = std::nextafter(f, -INFINITY);
      if (!low && f < d) f = std::nextafter(f, INFINITY);
      return rt::Variant(f);
    }
    case ct::kDouble: return rt::Variant(d);
    case ct::kDateTime: return rt::Variant::FromDate(d);
    default: return std::nullopt;
  }
}

// The key spans of an ascending text index that hold every text that
// begins with prefix under the comparisons' folds (case; width for the
// comparison operators; the Arabic marks they drop), with the index's own
// rules: a text of printable ASCII is keyed by the codes of its characters
// (hyphens and apostrophes left to the tie-break, trailing blanks trimmed),
// any other by its locale sort key. So one span holds the codes of the
// prefix followed by anything, the other the locale keys from the prefix's
// up to the prefix followed by U+FFFF, the highest primary weight. "I" and
// "S" end the locale part: the dotless i and the long s upper-case to them
// but sort elsewhere. nullopt when no spans can say it: a prefix with a
// character outside printable ASCII, or nothing before the first I or S.
std::optional<std::vector<std::pair<storage::Bytes, storage::Bytes>>> TextPrefixSpans(
    std::u16string_view prefix, const idx::TextKeyState& keys) {
  prefix = rt::RTrimmedView(prefix);
  if (prefix.size() > idx::kMaxKeyTextLength) prefix = prefix.substr(0, idx::kMaxKeyTextLength);
  std::u16string codesOf, localeOf;
  bool localeCut = false;
  for (char16_t c : prefix) {
    c = rt::UpperChar(c);
    if (c < 32 || c > 126) return std::nullopt;
    if (c == u'I' || c == u'S') localeCut = true;
    if (!localeCut) localeOf.push_back(rt::LowerChar(c));
    if (c != u'-' && c != u'\'') codesOf.push_back(c);
  }
  if (codesOf.empty() || localeOf.empty()) return std::nullopt;
  constexpr uint8_t kPresent = 0x7F;  // the flag byte of a present ascending key column
  std::vector<std::pair<storage::Bytes, storage::Bytes>> spans;
  storage::Bytes codes{kPresent};
  idx::AppendTextKey(codesOf, keys, codes);
  if (codes.size() < 3) return std::nullopt;
  codes.resize(codes.size() - 2);  // the codes alone, without the 01 00 that ends a key
  storage::Bytes codesHigh = codes;
  codesHigh.insert(codesHigh.end(), 8, 0xFF);
  spans.emplace_back(std::move(codes), std::move(codesHigh));
  storage::Bytes localeLow{kPresent}, localeHigh{kPresent};
  const storage::Bytes low = idx::LocaleTextKey(localeOf);
  const storage::Bytes high = idx::LocaleTextKey(localeOf + u'\uFFFF');
  if (low.size() <= 2 || high.size() <= low.size()) return std::nullopt;  // no locale key could be made
  localeLow.insert(localeLow.end(), low.begin(), low.end());
  localeHigh.insert(localeHigh.end(), high.begin(), high.end());
  spans.emplace_back(std::move(localeLow), std::move(localeHigh));
  return spans;
}

// Reads back rows an index names: each row's values with only the marked
// columns and the one at position decoded (every column when none is
// marked), the others Null, read where the row lies in its page. The row's
// layout and fixed area are checked as a whole decode checks them. What the
// table's definition decides is worked out once, and the buffers keep their
// room from row to row.
class RowColumnsReader {
 public:
  RowColumnsReader(Database& db, const storage::TableDescriptor& d, int32_t position, const std::vector<bool>& columns)
      : db_(db), d_(d), position_(position), columns_(columns) {
    if (columns.empty()) return;  // each row decoded whole
    fixed_ = rows::FixedColumnsSpanOf(d);
    count_ = rows::DecodedColumnCount(d);
    for (size_t i = 0; i < count_; ++i)
      (static_cast<int32_t>(i) == position || (i < columns.size() && columns[i]) ? decoded_ : undecoded_).push_back(i);
  }

  // The row at page and slot; one without the column at position is damage.
  std::vector<rt::Variant> Read(int32_t page, int32_t slot) {
    std::vector<rt::Variant> values;
    ReadInto(page, slot, values);
    return values;
  }
  // The same into values, whose room is kept.
  void ReadInto(int32_t page, int32_t slot, std::vector<rt::Variant>& values) {
    const rows::HeldRowPlace row =
        rows::FindNamedRow(db_.FileState(), db_.TotalPages, page, slot, d_.TdefPage, kLookupSource, hold_);
    if (columns_.empty()) {
      const storage::Bytes bytes(row.page->begin() + row.start, row.page->begin() + row.end);
      values = rows::RowDecoder::CrackJet4Row(db_.FileState(), db_.TotalPages, bytes, d_);
    } else {
      rows::ReadRowLayout(*row.page, row.start, row.end - row.start, d_, layout_);
      if (!rows::FitsFixedColumns(layout_, fixed_)) rows::CheckFixedColumns(layout_, d_);
      // The columns not decoded stay Null from the row before, unless the
      // visitor took the buffer's values or gave them others.
      if (values.size() != count_) {
        values.assign(count_, rt::Variant::Null());
      } else {
        for (const size_t i : undecoded_)
          if (!values[i].isNull()) values[i] = rt::Variant::Null();
      }
      for (const size_t i : decoded_)
        values[i] = rows::DecodeStoredColumn(db_.FileState(), db_.TotalPages, layout_, d_.Columns[i]);
    }
    if (static_cast<size_t>(position_) >= values.size())
      storage::RaiseDamage(kLookupSource, u"the row at " + storage::FormatRowLocator(page, slot) + u" lacks its columns");
  }

 private:
  Database& db_;
  const storage::TableDescriptor& d_;
  const int32_t position_;
  const std::vector<bool>& columns_;
  rows::FixedColumnsSpan fixed_;
  size_t count_ = 0;
  std::vector<size_t> decoded_;  // the positions decoded: the marked ones and position
  std::vector<size_t> undecoded_;  // the others, left Null
  rows::StoredRowLayout layout_;
  rows::NamedPageHold hold_;  // the rows of a range mostly lie on few pages
};

// Reads back the rows the entries of one walk name (RowColumnsReader), and
// checks that keys are the values' own: an entry whose row holds another
// value was never made for that row (3343).
class EntryRowReader {
 public:
  EntryRowReader(Database& db, const storage::TableDescriptor& d, int32_t position, bool descending,
                 const idx::TextKeyState& textKeys, const std::vector<bool>& columns)
      : rows_(db, d, position, columns), position_(position), descending_(descending), textKeys_(textKeys),
        type_(d.Columns[static_cast<size_t>(position)].Type) {}

  // The row an index entry (keyPart) names at page and slot, into values
  // (its room kept).
  void Read(int32_t page, int32_t slot, const storage::Bytes& keyPart, std::vector<rt::Variant>& values) {
    rows_.ReadInto(page, slot, values);
    if (!idx::IsIndexColumnKey(textKeys_, values[static_cast<size_t>(position_)], type_, descending_, keyPart, key_))
      RaiseEntryNotOfRow(storage::RowLocator::At(page, slot));
  }

 private:
  RowColumnsReader rows_;
  const int32_t position_;
  const bool descending_;
  const idx::TextKeyState& textKeys_;
  const int32_t type_;
  storage::Bytes key_;
};

// The prefix walk of WalkIndexedRows over the text index at rootPage.
bool WalkTextPrefixes(TableDef& table, Database& db, idx::StorageIndexStore& store, int32_t rootPage, bool descending,
                      int32_t position, const TableDef::IndexWalk& walk,
                      const std::function<bool(std::vector<rt::Variant>& row, storage::RowLocator at)>& visit) {
  if (descending) return false;
  const idx::TextKeyState& textKeys = store.TextKeys();
  std::vector<std::pair<storage::Bytes, storage::Bytes>> spans;
  for (const std::u16string& prefix : walk.TextPrefixes) {
    auto more = TextPrefixSpans(prefix, textKeys);
    if (!more) return false;
    for (auto& span : *more) spans.push_back(std::move(span));
  }
  // In key order, so that a span that starts in the leaf where the one
  // before it ended is walked on from there (the codes of a range's two
  // prefixes, or of a prefix and its locale keys where they meet).
  std::sort(spans.begin(), spans.end(),
            [](const auto& a, const auto& b) { return idx::CompareIndexKeys(a.first, b.first) < 0; });
  TableReadWatch::NoteRead(table);
  const storage::TableDescriptor& d = table.Descriptor;
  // A row is in one span only, but spans of two prefixes may meet: where
  // one starts at or before the end of the one before it, the rows met are
  // noted so that each is visited once.
  bool overlap = false;
  for (size_t i = 1; i < spans.size(); ++i)
    if (idx::CompareIndexKeys(spans[i].first, spans[i - 1].second) <= 0) overlap = true;
  std::unordered_set<int32_t> seen;
  bool going = true;
  const EntryCheck checkBeyond = RowHoldsEntryKey(db.FileState(), db.TotalPages, d, position, textKeys, false);
  EntryRowReader reader(db, d, position, false, textKeys, walk.Columns);
  SpanEnd spanEnd;
  for (const auto& [low, high] : spans) {
    if (!going) break;
    WalkKeySpan(
        store, db.TotalPages, d.TdefPage, rootPage, low, high, false,
        [&](int32_t pointer, const storage::Bytes& keyPart) {
          if (overlap && !seen.insert(pointer).second) return true;
          const int32_t page = static_cast<int32_t>(static_cast<uint32_t>(pointer) >> 8);
          const int32_t slot = pointer & 0xFF;
          std::vector<rt::Variant> row;
          reader.Read(page, slot, keyPart, row);
          going = visit(row, storage::RowLocator{page, static_cast<uint16_t>(slot)});
          return going;
        },
        checkBeyond, &spanEnd);
  }
  return true;
}

}  // namespace

bool TableDef::WalkIndexedRows(
    const std::u16string& column, const IndexWalk& walk,
    const std::function<bool(std::vector<rt::Variant>& row, storage::RowLocator at)>& visit) {
  namespace ct = rows::coltype;
  auto db = Owner.lock();
  if (!db || !db->IsOpen || Descriptor.TdefPage <= 0 || Descriptor.TdefPage >= db->TotalPages) return false;
  if (db->FileNumber <= 0 || db->TotalPages <= 2) return false;
  storage::RaiseIfDamaged(Descriptor, kLookupSource);
  const int32_t position = FindColumn(Descriptor, column);
  if (position < 0) return false;
  const storage::ColumnDescriptor& col = Descriptor.Columns[static_cast<size_t>(position)];
  const bool prefixes = !walk.TextPrefixes.empty();
  switch (col.Type) {
    case ct::kByte: case ct::kInteger: case ct::kLong: case ct::kBigInt: case ct::kSingle: case ct::kDouble:
    case ct::kDateTime:
      if (prefixes) return false;
      break;
    case ct::kText: case ct::kMemo:
      if (!prefixes) return false;  // text keys need not follow the comparison's order
      break;
    default:
      return false;
  }
  for (const std::optional<rt::Variant>* bound : {&walk.Low, &walk.High})
    if (*bound && (!(*bound)->isNumberKind() && !(*bound)->isDate())) return false;

  idx::StorageIndexStore store(db->FileState(), db->TotalPages);
  const storage::PageRef held = idx::HoldTableDefinition(store, Descriptor.TdefPage);
  const storage::Bytes& tdef = *held;
  if (tdef.size() < static_cast<size_t>(kPageSize) || tdef[storage::page::kTypeOffset] != storage::page::kTypeTableDef)
    return false;
  int32_t rootPage = 0;
  bool descending = false, skipsNulls = false;
  const int32_t totalPages = db->TotalPages;
  idx::VisitRealIndexBlocks(tdef, [&](const idx::RealIndexBlock& r) {
    if (r.keyColumns.size() != 1 || idx::KeyColumnPosition(Descriptor, r.keyColumns[0]) != position) return false;
    if (r.root <= 0 || r.root >= totalPages) return false;
    rootPage = r.root;
    descending = r.keyFlags[0] == 0;  // as SeekIndex reads the order byte
    skipsNulls = (r.flags & idx::kIndexFlagIgnoreNulls) != 0;
    return true;
  });
  if (rootPage == 0 || (walk.WithNulls && skipsNulls)) return false;
  if (prefixes) return WalkTextPrefixes(*this, *db, store, rootPage, descending, position, walk, visit);

  // The span in key order: an ascending index keeps the values' order, a
  // descending one turns it round. Present keys start with their flag byte,
  // Null keys are the Null flag alone (below them ascending, above them
  // descending).
  const uint8_t present = descending ? 0x80 : 0x7F;
  storage::Bytes lowKey{present}, highKey{static_cast<uint8_t>(present + 1)};
  bool empty = false;
  for (bool low : {true, false}) {
    const std::optional<rt::Variant>& bound = low ? walk.Low : walk.High;
    if (!bound) continue;
    const std::optional<rt::Variant> value = BoundOfColumnType(*bound, col.Type, low, empty);
    if (!value) continue;  // that end stays open, or no row is in the range
    const auto keys = idx::EqualValueKeys(store.TextKeys(), *value, col.Type, descending);
    if (!keys || keys->empty()) return false;
    // In key order the bound is the lowest key of its equal forms where the
    // span starts, the highest where it ends.
    const bool start = low != descending;
    storage::Bytes pick = (*keys)[0];
    for (const storage::Bytes& k : *keys)
      if (start ? idx::CompareIndexKeys(k, pick) < 0 : idx::CompareIndexKeys(k, pick) > 0) pick = k;
    (start ? lowKey : highKey) = std::move(pick);
  }
  if (walk.WithNulls) (descending ? highKey : lowKey) = storage::Bytes{descending ? uint8_t{0xFF} : uint8_t{0x00}};
  TableReadWatch::NoteRead(*this);
  if (empty) return true;

  const idx::TextKeyState& textKeys = store.TextKeys();
  const EntryCheck checkBeyond = RowHoldsEntryKey(db->FileState(), totalPages, Descriptor, position, textKeys, descending);
  EntryRowReader reader(*db, Descriptor, position, descending, textKeys, walk.Columns);
  // One buffer for every row: a visitor that keeps a row moves it out, one
  // that reads it and lets it be has it filled again in place.
  std::vector<rt::Variant> row;
  WalkKeySpan(store, totalPages, Descriptor.TdefPage, rootPage, lowKey, highKey, walk.Descending != descending,
              [&](int32_t pointer, const storage::Bytes& keyPart) {
                const int32_t page = static_cast<int32_t>(static_cast<uint32_t>(pointer) >> 8);
                const int32_t slot = pointer & 0xFF;
                reader.Read(page, slot, keyPart, row);
                return visit(row, storage::RowLocator{page, static_cast<uint16_t>(slot)});
              },
              checkBeyond);
  return true;
}

namespace {

// Appends the rows an index seek of value named (candidates) that hold it in
// the column at `at`, each read back from its data page, with their places.
// An entry names a live row of this table: anything else is damage, never an
// answer.
void ReadSoughtRows(RowColumnsReader& reader, size_t at, const rt::Variant& value, const SoughtKeys& sought,
                    const std::vector<storage::RowLocator>& candidates, std::vector<std::vector<rt::Variant>>& rows,
                    std::vector<storage::RowLocator>& places) {
  for (const storage::RowLocator& place : candidates) {
    std::vector<rt::Variant> row = reader.Read(place.page, place.slot);
    if (!ValuesMatch(row[at], value)) {
      // Keys that equal values share may also be those of other values;
      // a row whose own key is none of them was never given this entry.
      // (Texts outside printable ASCII are keyed by the locale, whose
      // keys other writers may make differently: not checked.)
      const bool checkable = !row[at].isString() || IsPrintableAscii(row[at].str());
      if (checkable && !HoldsOwnKey(sought, row[at])) RaiseEntryNotOfRow(place);
      continue;
    }
    rows.push_back(std::move(row));
    places.push_back(place);
  }
}

}  // namespace

bool TableDef::FindRowsByColumnValues(const std::u16string& column, std::span<const rt::Variant* const> values,
                                      std::vector<std::vector<rt::Variant>>& rows,
                                      std::vector<storage::RowLocator>& places, const std::vector<bool>& columns) {
  rows.clear();
  places.clear();
  const int32_t position = FindColumn(Descriptor, column);
  auto db = Owner.lock();
  if (position < 0 || !db || !db->IsOpen || Descriptor.TdefPage <= 0 || Descriptor.TdefPage >= db->TotalPages)
    return false;
  IndexSeeker seeker(db->FileState(), db->TotalPages, Descriptor, column);
  if (!seeker.ready) return false;
  seeker.run = true;
  TableReadWatch::NoteRead(*this);
  std::vector<storage::RowLocator> candidates;
  SoughtKeys sought;
  RowColumnsReader reader(*db, Descriptor, position, columns);
  for (const rt::Variant* value : values) {
    if (IsNullOrEmpty(*value)) continue;  // Null matches no row
    candidates.clear();
    if (!seeker.Seek(*value, &candidates, nullptr, &sought)) {
      rows.clear();
      places.clear();
      return false;
    }
    ReadSoughtRows(reader, static_cast<size_t>(position), *value, sought, candidates, rows, places);
  }
  return true;
}

bool TableDef::FindRowsByColumnValue(const std::u16string& column, const rt::Variant& value,
                                     std::vector<std::vector<rt::Variant>>& rows, std::vector<storage::RowLocator>& locators,
                                     bool& usedIndex, bool indexOnly) {
  rows.clear();
  locators.clear();
  usedIndex = false;
  // Index only, the table is read (and so shown to the watch) only where an
  // index serves.
  if (!indexOnly) TableReadWatch::NoteRead(*this);
  const int32_t position = FindColumn(Descriptor, column);
  if (position < 0) return false;
  const size_t at = static_cast<size_t>(position);

  auto db = Owner.lock();
  const bool stored = db && db->IsOpen && Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages;
  if (stored) {
    std::vector<storage::RowLocator> candidates;
    SoughtKeys sought;
    if (SeekIndex(db->FileState(), db->TotalPages, Descriptor, column, value, &candidates, nullptr, &sought)) {
      usedIndex = true;
      if (indexOnly) TableReadWatch::NoteRead(*this);
      static const std::vector<bool> kEveryColumn;
      RowColumnsReader reader(*db, Descriptor, position, kEveryColumn);
      ReadSoughtRows(reader, at, value, sought, candidates, rows, locators);
      return !rows.empty();
    }
  }
  if (indexOnly) return false;

  std::vector<storage::RowLocator> allLocators;
  std::vector<std::vector<rt::Variant>> all;
  if (stored) {
    all = idx::ScanTableRows(db->FileState(), db->TotalPages, Descriptor, allLocators);
  } else if (MemoryRows) {
    all = *MemoryRows;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (at >= all[i].size() || !ValuesMatch(all[i][at], value)) continue;
    rows.push_back(std::move(all[i]));
    if (i < allLocators.size()) locators.push_back(allLocators[i]);
  }
  return !rows.empty();
}

}  // namespace objects
