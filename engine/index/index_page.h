// Index pages in memory: the entries of a page (full forms, the shared prefix
// restored) and laying a sorted run of entries back onto a page.
//
// An entry is the full key bytes followed by 4 pointer bytes: on a leaf the
// row's data page (3 bytes) and row number (1 byte), on an intermediate page
// the child page (4 bytes); all big-endian. Nothing here reads or writes the
// file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/index/index_page_format.h"
#include "engine/storage/bytes.h"

namespace idx {

using storage::Bytes;
using EntryList = std::vector<Bytes>;
using EntryView = std::span<const uint8_t>;
using EntryViews = std::vector<EntryView>;

// The entries of a leaf or intermediate page in page order (the type byte is
// not looked at). Bits of the entry-end bitmask that do not advance (offset 0,
// an offset not above the previous end, offsets above 3616) are passed over.
// A shared prefix longer than the first entry's stored bytes has no usable
// prefix: restoring the second entry then raises 9 "Subscript out of range",
// as does a buffer shorter than a page. Never reads outside the buffer.
EntryList ParseIndexPageEntries(const Bytes& page);
// The same, also giving the entry-area offset where the last entry ends (0
// when there is none).
EntryList ParseIndexPageEntries(const Bytes& page, int32_t& lastEnd);

// Lays entries[first..last] onto the page: shared prefix length (the leading
// bytes that the first and last entry share in their key parts, at most 255),
// entry-end bitmask, entry area and free space. Only offsets 2 and 24 and
// bytes 27..4095 change. An empty range leaves an empty entry area with free
// space 3616. Callers pass runs that fit the entry area after compression.
void WriteIndexPageEntries(Bytes& page, const EntryList& entries, int32_t first, int32_t last);
// The same for entries viewed where they lie.
void WriteIndexPageEntryViews(Bytes& page, std::span<const EntryView> entries, int32_t first, int32_t last);

// How many entries ParseIndexPageEntries finds: the set bits of offsets 1..3616.
size_t CountIndexPageEntries(const Bytes& page);
// The same, counted up to limit at most.
size_t CountIndexPageEntries(const Bytes& page, size_t limit);

// 2 to the power n for 0..6, 128 for every other n.
uint8_t BitMask8(int16_t n);

// Key order of two entries, their last 4 bytes left out: unsigned bytes, then
// the shorter key part first. -1, 0 or 1.
int32_t CompareEntryKeyParts(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Walks the entries of a page in order without copying them, by the rules of
// ParseIndexPageEntries. Each entry is the first PrefixLength() bytes of the
// page's shared prefix followed by its stored bytes.
class IndexEntryCursor {
 public:
  // page must hold a whole page and outlive the cursor.
  explicit IndexEntryCursor(const Bytes& page);
  // Moves to the next entry; false at the end. Raises 9 where
  // ParseIndexPageEntries does (a prefix the first entry cannot supply).
  bool Next();

  size_t size() const { return prefixUsed_ + storedLength_; }
  uint8_t operator[](size_t i) const { return i < prefixUsed_ ? prefix_[i] : stored_[i - prefixUsed_]; }
  Bytes Copy() const;
  // Writes the entry's bytes at out; returns how many.
  size_t CopyTo(uint8_t* out) const;
  // Entry-area offset where the last entry visited ends (0 before any).
  int32_t LastEnd() const { return previousEnd_; }

 private:
  const uint8_t* page_;           // the page's bytes
  int32_t prefixLength_ = 0;      // shared prefix length of the page
  const uint8_t* prefix_ = nullptr;  // the first entry's stored bytes
  int32_t prefixAvailable_ = 0;   // how many of them the prefix may use
  size_t prefixUsed_ = 0;         // prefix bytes of the current entry
  const uint8_t* stored_ = nullptr;
  size_t storedLength_ = 0;
  int32_t previousEnd_ = 0;
  int32_t nextBit_ = 0;           // next entry-area offset to test
  int32_t count_ = 0;             // entries visited
};

// CompareEntryKeyParts of a key and the cursor's entry.
int32_t CompareKeyWithEntry(const Bytes& key, const IndexEntryCursor& entry);

// The entries of a page located in place, by the rules of
// ParseIndexPageEntries: entry i is stored at [Start(i), End(i)) of the entry
// area, and every entry after the first is the page's shared prefix (the
// first Prefix() bytes of entry 0) followed by its stored bytes. Nothing is
// copied, so searches compare a key with entries where they lie; the view is
// valid while the page buffer is left alone.
class IndexPageEntries {
 public:
  // Raises 9 where ParseIndexPageEntries does: a page shorter than a page,
  // or a second entry that needs a prefix the first cannot supply.
  explicit IndexPageEntries(const Bytes& page);

  int32_t Count() const { return count_; }
  int32_t Prefix() const { return prefix_; }
  // Entry-area offset where the last entry ends (0 without entries).
  int32_t Used() const { return count_ > 0 ? ends_[count_ - 1] : 0; }
  int32_t Start(int32_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  int32_t End(int32_t i) const { return ends_[i]; }
  // Full length of entry i.
  size_t Length(int32_t i) const { return static_cast<size_t>(End(i) - Start(i) + (i == 0 ? 0 : prefix_)); }
  EntryView Stored(int32_t i) const { return {area_ + Start(i), static_cast<size_t>(End(i) - Start(i))}; }
  // The full bytes of entry i.
  Bytes Copy(int32_t i) const;

  // CompareIndexKeys(key, entry i): whole entries, row pointers included.
  int32_t CompareWhole(EntryView key, int32_t i) const { return Compare(key, i, false); }
  // CompareEntryKeyParts(key, entry i): the last 4 bytes of both left out.
  int32_t CompareKeyPart(EntryView key, int32_t i) const { return Compare(key, i, true); }
  // True when entry i holds at least 5 bytes and its row pointer is
  // (dataPage, row).
  bool PointsAt(int32_t i, int32_t dataPage, int16_t row) const;

  // The first entry that compares above key as a whole (Count() when none):
  // where a new entry goes after the equal ones. Entries must be in order.
  int32_t UpperBound(EntryView key) const;

 private:
  int32_t Compare(EntryView key, int32_t i, bool keyParts) const;
  uint8_t Byte(int32_t i, size_t k) const {
    return i == 0 || k >= static_cast<size_t>(prefix_) ? area_[Start(i) + k - (i == 0 ? 0 : prefix_)] : area_[k];
  }

  const uint8_t* area_;   // the page's entry area
  int32_t prefix_ = 0;    // shared prefix length of the page
  int32_t count_ = 0;
  uint16_t ends_[page::kEntryAreaSize];  // entry-area offset where each entry ends
};

// The entries of a page by the rules of ParseIndexPageEntries, found through
// the entry-end bitmask when asked for instead of listed up front. An entry is
// named by its start offset s in the entry area (0, or the end of the entry
// before it) and ends at End(s); searches bisect the entry area by offset, so
// a lookup in a full leaf reads a few words of the mask and compares a few
// entries where they lie. The view is valid while the page buffer is left
// alone.
class IndexPageView {
 public:
  static constexpr int kOrderUnknown = 2;  // a prefix order not found yet
  // Raises 9 where IndexPageEntries does.
  explicit IndexPageView(const Bytes& page);

  int32_t Prefix() const { return prefix_; }
  // Entry-area offset where the last entry ends (0 without entries).
  int32_t Used() const { return used_; }
  // End of the entry that starts at s (s below Used()).
  int32_t End(int32_t s) const { return NextEndAfter(s); }
  // Start of the entry that holds entry-area byte `offset` (below Used()).
  int32_t StartOf(int32_t offset) const;
  // Full length of the entry [s, e).
  size_t Length(int32_t s, int32_t e) const { return static_cast<size_t>(e - s + (s == 0 ? 0 : prefix_)); }
  // The full bytes of the entry [s, e).
  Bytes Copy(int32_t s, int32_t e) const;
  // The same into out (room for Length(s, e) bytes); returns that length.
  size_t CopyTo(int32_t s, int32_t e, uint8_t* out) const;

  // CompareIndexKeys(key, entry [s, e)): whole entries, row pointers included.
  int32_t CompareWhole(EntryView key, int32_t s, int32_t e) const { return Compare(key, s, e, false); }
  // CompareEntryKeyParts(key, entry [s, e)): the last 4 bytes of both left out.
  int32_t CompareKeyPart(EntryView key, int32_t s, int32_t e) const { return Compare(key, s, e, true); }
  // The 4 trailing bytes of the entry [s, e) as a big-endian number (callers
  // check that the entry holds 4 bytes).
  int32_t Trailer(int32_t s, int32_t e) const;

  // Start of the first entry that compares above key as a whole (Used() when
  // none): where a new entry goes after the equal ones. Entries must be in
  // order.
  int32_t UpperBound(EntryView key) const;
  // The same, tried first at the entry start `hint` (a search of the page
  // made earlier): two comparisons confirm it, else the search runs.
  int32_t UpperBound(EntryView key, int32_t hint) const;
  // Start of the first entry whose key part is not below the key's (Used()
  // when none). Entries must be in order.
  int32_t LowerBoundKeyPart(EntryView key) const;
  // Start of the first entry whose key part is above the key's (Used() when
  // none). Entries must be in order.
  int32_t UpperBoundKeyPart(EntryView key) const;
  // The number of entries that end in (from, to].
  int32_t EndsIn(int32_t from, int32_t to) const;
  // True when every entry holds at least `bytes` bytes.
  bool AllAtLeast(size_t bytes) const;
  // One pass over the row pointers of the entries of at least 5 bytes: found
  // when one points at (dataPage, row); otherwise also the number of entries
  // and the highest pointer (its 4 bytes as a big-endian number, 0 without
  // one).
  struct PointerScan {
    bool found = false;
    size_t count = 0;
    uint32_t highest = 0;
  };
  PointerScan ScanPointers(int32_t dataPage, int16_t row) const;
  // True when some entry of at least 5 bytes points at (dataPage, row).
  bool AnyPointsAt(int32_t dataPage, int16_t row) const { return ScanPointers(dataPage, row).found; }

 private:
  // prefixOrder: the order of the key's first Prefix() bytes against the
  // page's prefix, found once for a search, or kOrderUnknown.
  int32_t Compare(EntryView key, int32_t s, int32_t e, bool keyParts, int prefixOrder = kOrderUnknown) const;
  // Start of the first entry above the key (with stopAtEqual: not below
  // it), compared whole or by key parts (Used() when none).
  int32_t Bisect(EntryView key, bool keyParts, bool stopAtEqual) const;
  // The lowest entry end above offset (Used() + 1 past the last, never read).
  int32_t NextEndAfter(int32_t offset) const;
  // The 64 mask bits from bit 64 * i on.
  uint64_t Word(int32_t i) const { return words_[i]; }

  static constexpr int kWords = (page::kEntryAreaSize + 64) / 64;
  const uint8_t* area_;   // the page's entry area
  int32_t prefix_ = 0;    // shared prefix length of the page (0 when unusable)
  int32_t used_ = 0;      // end of the last entry
  uint64_t words_[kWords];  // the entry-end bitmask, bit 0 and bits past 3616 cleared
};

// Puts `entry` at entry-area offset `at` of the page (the start of an entry,
// or Used() to append), moving the stored bytes after it up and the entry-end
// marks after it with them, with free space = capacity minus the bytes used:
// byte for byte the page a layout of the entries anew with the same prefix
// gives. The page keeps its shared prefix: entry must begin with it unless it
// becomes entry 0 of a page without one. False, with the page unchanged, when
// that does not hold or the entry does not fit. entries: the view of page.
// tailClear: the caller knows the entry area past Used() to hold zeros
// already (a page this function wrote), so it is not cleared again.
bool InsertEntryInPlace(Bytes& page, const IndexPageView& entries, int32_t at, EntryView entry, int32_t capacity,
                        bool tailClear = false);
// Takes the entries whose `remove` flag is set out of the page, moving the
// stored bytes after each down, with free space = capacity minus the bytes
// used. The page keeps its shared prefix: false, with the page unchanged,
// when entry 0 goes while the page has one.
bool RemoveEntriesInPlace(Bytes& page, const IndexPageEntries& entries, const std::vector<bool>& remove,
                          int32_t capacity);
// The same for the entries [from, after) (one run, at least one entry);
// false as well for a run outside the page's entries.
bool RemoveEntryRunInPlace(Bytes& page, const IndexPageEntries& entries, int32_t from, int32_t after,
                           int32_t capacity);
// The same for the entries stored from entry start `from` up to entry start
// `after` of the view (Used() for the last), found by offset.
bool RemoveEntrySpanInPlace(Bytes& page, const IndexPageView& entries, int32_t from, int32_t after,
                            int32_t capacity);

// ---- Helpers shared by the tree code -----------------------------------------
//
// The run helpers take any list whose items are byte sequences (EntryList,
// or EntryViews over one buffer, which the rewrite paths use to avoid one
// allocation per entry).

// The entries of a page restored into buffer (replaced), as views into it;
// lastEnd as for ParseIndexPageEntries. The views live as long as buffer is
// left alone.
EntryViews RestoreIndexPageEntries(const Bytes& page, Bytes& buffer, int32_t& lastEnd);
EntryViews ViewsOf(const EntryList& entries);
EntryList CopyOf(const EntryViews& views);

// Leading positions below limit where a and b agree.
int32_t CommonPrefixLength(EntryView a, EntryView b, int32_t limit);

// The shared prefix the page writers use for a sorted run: 0 for fewer than 2
// entries, else the agreement of the first and last key parts, capped at cap
// (cap < 0: no cap).
template <class List>
int32_t RunPrefixLength(const List& entries, int32_t first, int32_t last, int32_t cap) {
  if (last - first + 1 < 2) return 0;
  const EntryView a = entries[first];
  const EntryView b = entries[last];
  int64_t m = static_cast<int64_t>(std::min(a.size(), b.size()));
  m = m > 4 ? m - 4 : 0;
  if (cap >= 0) m = std::min<int64_t>(m, cap);
  return CommonPrefixLength(a, b, static_cast<int32_t>(m));
}

// Entry-area bytes of a run stored with the given prefix.
template <class List>
int64_t StoredRunSize(const List& entries, int32_t first, int32_t last, int32_t prefix) {
  int64_t size = 0;
  for (int32_t i = first; i <= last; ++i) {
    const int64_t len = static_cast<int64_t>(entries[i].size());
    size += i == first ? len : std::max<int64_t>(0, len - prefix);
  }
  return size;
}

// Sum of the entry lengths of a run.
template <class List>
int64_t RawRunSize(const List& entries, int32_t first, int32_t last) {
  int64_t size = 0;
  for (int32_t i = first; i <= last; ++i) size += static_cast<int64_t>(entries[i].size());
  return size;
}

// Writes the prefix length, clears bytes 27..4095 and lays entries[first..last]
// from offset 480 (the first whole, the others without their first prefix
// bytes; nothing past the page end), setting the bitmask bit after each.
// Returns the entry-area bytes used. The free-space field is left to the
// caller.
int32_t LayIndexPageEntries(Bytes& page, std::span<const EntryView> entries, int32_t first, int32_t last,
                            int32_t prefix);
int32_t LayIndexPageEntries(Bytes& page, const EntryList& entries, int32_t first, int32_t last, int32_t prefix);

// Pointer bytes of an entry (callers check the entry holds at least 4 bytes).
int32_t EntryChildPage(EntryView entry);   // last 4 bytes, big-endian
int32_t EntryDataPage(EntryView entry);    // the 3 bytes before the last
int32_t EntryRowNumber(EntryView entry);   // last byte
// The entry without its last 4 bytes (empty for 4 bytes or fewer).
Bytes EntryKeyPart(EntryView entry);
// key followed by page as 4 big-endian bytes.
Bytes MakeIntermediateEntry(EntryView key, int32_t childPage);

// A leaf page without entries of the table whose first definition page is
// tdefPage: the whole entry area free, no neighbours.
Bytes EmptyLeafPage(int32_t tdefPage);

}  // namespace idx
