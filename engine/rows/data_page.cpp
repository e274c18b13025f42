#include "engine/rows/data_page.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "automation/error.h"
#include "engine/rows/row_format.h"
#include "engine/rows/rows_util.h"
#include "engine/storage/damage.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"

namespace rows {

namespace dp = storage::datapage;
using storage::page::kPageSize;

namespace {

// Where rows may end: the page's end, or the buffer's when it is shorter.
int32_t PageEnd(const Bytes& page) { return static_cast<int32_t>(std::min<size_t>(page.size(), kPageSize)); }

int32_t ClampCount(const Bytes& page, int32_t rowCount) {
  return std::clamp(rowCount, 0, SlotCapacity(page));
}

}  // namespace

int32_t RowWriterReadUInt16LE(const Bytes& page, int32_t offset) {
  if (offset < 0 || int64_t{offset} + 2 > static_cast<int64_t>(page.size())) rt::Raise(9, u"");
  return U16(page, offset);
}

uint16_t SlotWord(const Bytes& page, int32_t slot) {
  return static_cast<uint16_t>(U16(page, dp::kRowOffsetTable + 2 * slot));
}

void SetSlotWord(Bytes& page, int32_t slot, uint16_t word) {
  storage::PutLe16(page.data() + dp::kRowOffsetTable + 2 * slot, word);
}

int32_t GetRowEnd(const Bytes& page, int32_t rowCount, int32_t slot, int32_t start) {
  int32_t n = ClampCount(page, rowCount);
  int32_t end = PageEnd(page);
  for (int32_t i = 0; i < n; ++i) {
    if (i == slot) continue;
    int32_t s = SlotWord(page, i) & dp::kSlotOffsetMask;
    if (s > start && s < end) end = s;
  }
  return end;
}

bool IsRowSlotEmpty(uint16_t slotWord, int32_t length) {
  uint16_t flags = slotWord & dp::kSlotDeleted;
  if (flags == dp::kSlotDeleted) return true;
  return flags == dp::kSlotOverflow && length <= 0;
}

int32_t TrimRowLength(const Bytes& page, int32_t start, int32_t length, const storage::TableDescriptor& table) {
  const int32_t varColumns = table.VarColumnCount;
  if (varColumns <= 0 || start < dp::kHeaderSize || length < 6 || int64_t{start} + length > PageEnd(page)) {
    return length;
  }
  int32_t c = U16(page, start);
  if (c < 1 || c > 255) return length;
  int32_t m = rowfmt::MaskLength(c);
  if (length < m + 6) return length;
  auto consistent = [&](int32_t L) {
    int32_t k = U16(page, start + L - m - 2);
    int32_t e = L - m - 4 - 2 * k;
    return k >= 1 && k <= varColumns && e >= 2 && U16(page, start + e) == e;
  };
  if (consistent(length)) return length;
  for (int32_t L = length - 1; L >= m + 6; --L) {
    if (page[start + L] != 0) return length;
    if (consistent(L)) return L;
  }
  return length;
}

Bytes EmptyDataPage(int32_t owner) {
  namespace dp = storage::datapage;
  Bytes page(storage::page::kPageSize, 0);
  page[storage::page::kTypeOffset] = storage::page::kTypeData;
  page[storage::page::kConstantOffset] = storage::page::kConstantValue;
  storage::PutLe16(page.data() + dp::kFreeSpaceOffset, static_cast<uint16_t>(dp::kEmptyFreeSpace));
  storage::PutLe32(page.data() + dp::kOwnerOffset, static_cast<uint32_t>(owner));
  return page;
}

Bytes ReadRowSlot(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot) {
  if (slot < 0 || page <= 0 || page >= totalPages) return {};
  const storage::PageRef image = storage::CatalogReader::ReadPage(file, totalPages, page);
  const Bytes& buf = *image;
  if (buf.size() < dp::kRowOffsetTable || buf[0] != storage::page::kTypeData) return {};
  int32_t n = SlotCount(buf);
  if (slot >= n) return {};
  uint16_t w = SlotWord(buf, slot);
  uint16_t flags = w & dp::kSlotDeleted;
  if (flags == dp::kSlotDeleted) return {};
  int32_t start = w & dp::kSlotOffsetMask;
  if (start < dp::kRowOffsetTable + 2 * n) return {};  // inside the header: damaged
  int32_t end = GetRowEnd(buf, n, slot, start);
  if (flags == dp::kSlotPointer) {
    if (end - start < 4) return {};
    int32_t r = buf[start];
    int32_t p = buf[start + 1] | (buf[start + 2] << 8) | (buf[start + 3] << 16);
    if (!(p > 0 && p < totalPages)) return {};
    const storage::PageRef targetImage = storage::CatalogReader::ReadPage(file, totalPages, p);
    const Bytes& target = *targetImage;
    if (target.size() < dp::kRowOffsetTable || target[0] != storage::page::kTypeData) return {};
    int32_t n2 = SlotCount(target);
    if (r >= n2) return {};
    uint16_t w2 = SlotWord(target, r);
    if ((w2 & dp::kSlotDeleted) == dp::kSlotDeleted) return {};
    int32_t start2 = w2 & dp::kSlotOffsetMask;
    if (start2 < dp::kRowOffsetTable + 2 * n2) return {};
    int32_t end2 = GetRowEnd(target, n2, r, start2);
    if (end2 - start2 <= 0) return {};
    return Bytes(target.begin() + start2, target.begin() + end2);
  }
  if (end - start <= 0) return {};
  return Bytes(buf.begin() + start, buf.begin() + end);
}

namespace {

// One hop of ReadNamedRow: the row at slot of page, or the pointer it holds.
struct NamedSlot {
  NamedRowPlace place;
  bool pointer = false;
};

// Where each slot's row of one page image ends (the nearest start of
// another slot above its own, else the page's end) and the first other live
// slot that shares its start (-1: none), found in one sort of the slot table.
struct SlotBounds {
  std::vector<int32_t> ends;
  std::vector<int16_t> sharing;
};

// The bounds of one run of slots sharing a start: each ends at end, and
// names the lowest other live slot of the run (the two lowest name each other).
template <class Slots>
void TakeRun(const Bytes& buf, const Slots& slots, int32_t end, SlotBounds& out) {
  int32_t lowest = -1, second = -1;
  for (const int32_t i : slots) {
    if ((SlotWord(buf, i) & dp::kSlotDeleted) == dp::kSlotDeleted) continue;
    if (lowest < 0 || i < lowest) second = lowest, lowest = i;
    else if (second < 0 || i < second) second = i;
  }
  for (const int32_t i : slots) {
    out.ends[static_cast<size_t>(i)] = end;
    out.sharing[static_cast<size_t>(i)] = static_cast<int16_t>(i == lowest ? second : lowest);
  }
}

// Slots a..b-1 as a range of numbers.
struct SlotRange {
  int32_t a, b;
  struct It {
    int32_t i;
    int32_t operator*() const { return i; }
    It& operator++() { return ++i, *this; }
    bool operator!=(const It& o) const { return i != o.i; }
  };
  It begin() const { return {a}; }
  It end() const { return {b}; }
};

void FindSlotBounds(const Bytes& buf, int32_t n, SlotBounds& out) {
  const int32_t pageEnd = PageEnd(buf);
  out.ends.assign(static_cast<size_t>(n), pageEnd);
  out.sharing.assign(static_cast<size_t>(n), -1);
  const uint8_t* table = buf.data() + dp::kRowOffsetTable;
  const auto startOf = [table](int32_t i) { return (table[2 * i] | (table[2 * i + 1] << 8)) & dp::kSlotOffsetMask; };
  bool descending = true;
  for (int32_t i = 1; i < n && descending; ++i) descending = startOf(i) <= startOf(i - 1);
  if (descending) {
    // The usual page: rows placed from the page's end downward in slot
    // order, so a run of equal starts ends where the run before it starts.
    int32_t above = pageEnd;
    for (int32_t a = 0; a < n;) {
      int32_t b = a + 1;
      while (b < n && startOf(b) == startOf(a)) ++b;
      TakeRun(buf, SlotRange{a, b}, std::min(above, pageEnd), out);
      above = startOf(a);
      a = b;
    }
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> byStart(static_cast<size_t>(n));  // (start, slot)
  for (int32_t i = 0; i < n; ++i) byStart[static_cast<size_t>(i)] = {startOf(i), i};
  std::sort(byStart.begin(), byStart.end());
  std::vector<int32_t> run;
  for (size_t from = 0; from < byStart.size();) {
    size_t to = from;
    run.clear();
    while (to < byStart.size() && byStart[to].first == byStart[from].first) run.push_back(byStart[to++].second);
    TakeRun(buf, run, to < byStart.size() ? std::min(byStart[to].first, pageEnd) : pageEnd, out);
    from = to;
  }
}

// The same bounds on a page whose starts descend in slot order: the slots
// sharing the row's start stand next to it, and the slot before them holds
// the nearest start above it. So only that run of slots is read.
// On a page whose starts descend in slot order: the first slot of the run
// that shares slot's start, and the row's end (the start of the slot before
// that run, else the page's end).
int32_t DescendingRunOf(const Bytes& buf, int32_t slot, int32_t start, int32_t& end) {
  const uint8_t* table = buf.data() + dp::kRowOffsetTable;
  const auto startOf = [table](int32_t i) { return (table[2 * i] | (table[2 * i + 1] << 8)) & dp::kSlotOffsetMask; };
  int32_t a = slot;
  while (a > 0 && startOf(a - 1) == start) --a;
  end = PageEnd(buf);
  if (a > 0) end = std::min(end, startOf(a - 1));
  return a;
}

void RunSlotBounds(const Bytes& buf, int32_t n, int32_t slot, int32_t start, int32_t& end, int32_t& other) {
  const uint8_t* table = buf.data() + dp::kRowOffsetTable;
  const auto wordOf = [table](int32_t i) { return static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8)); };
  const int32_t a = DescendingRunOf(buf, slot, start, end);
  other = -1;
  for (int32_t i = a; i < n; ++i) {
    const uint16_t word = wordOf(i);
    if ((word & dp::kSlotOffsetMask) != start) break;
    if (i != slot && (word & dp::kSlotDeleted) != dp::kSlotDeleted) {
      other = i;
      break;
    }
  }
}

// One row's bounds: its end (the nearest start of another slot above its
// own, else the page's end) and the first other live slot that shares its
// start (-1: none); and whether the starts descend in slot order (the usual
// page), found first, so that such a page reads only the row's neighbours.
void ScanSlotBounds(const Bytes& buf, int32_t n, int32_t slot, int32_t start, int32_t& end, int32_t& other,
                    bool& descending) {
  const uint8_t* table = buf.data() + dp::kRowOffsetTable;
  descending = true;
  int32_t previous = dp::kSlotOffsetMask + 1;
  for (int32_t i = 0; i < n && descending; ++i) {
    const int32_t s = (table[2 * i] | (table[2 * i + 1] << 8)) & dp::kSlotOffsetMask;
    descending = s <= previous;
    previous = s;
  }
  if (descending) return RunSlotBounds(buf, n, slot, start, end, other);
  end = PageEnd(buf);
  other = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (i == slot) continue;
    const uint16_t word = static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
    const int32_t s = word & dp::kSlotOffsetMask;
    if (s > start && s < end) end = s;
    if (other < 0 && s == start && (word & dp::kSlotDeleted) != dp::kSlotDeleted) other = i;
  }
}

// The data page images index lookups read last, by image (address and
// owner, as the page cache shares them): the first row named on an image
// is found by one pass over the slot table, which also tells whether the
// starts descend in slot order. On such a page each later row reads only
// the slots next to its own; on any other a second row of the image finds
// the bounds of all its rows at once. So the rows of a range that lie on
// one page take one pass over its slot table, and a lookup of one row no
// more than its own.
struct NamedRowBounds : storage::FileEngineState {
  // 2^9 places in pairs: an image may sit in either place of the pair its
  // mixed address picks, so that two images meeting on one pair do not
  // push each other out in turn.
  static constexpr size_t kImages = 512;
  struct Entry {
    const Bytes* address = nullptr;
    std::weak_ptr<const Bytes> image;
    int32_t slot = -1, end = 0, other = -1;  // the first row named, before bounds were found
    bool found = false;                      // bounds holds the image's bounds
    bool descending = false;                 // the image's starts descend in slot order...
    int32_t slots = 0;                       // ...over this many slots
    bool recent = false;                     // of its pair, the one met last
    SlotBounds bounds;

    bool Holds(const storage::PageRef& of) const {
      return address == of.get() && !image.expired() && !image.owner_before(of) && !of.owner_before(image);
    }
  };
  std::vector<Entry> entries = std::vector<Entry>(kImages);

  // The place that holds the image, else the one to take it: its pair's
  // place met less recently. known tells which.
  Entry& PlaceOf(const storage::PageRef& image, bool& known) {
    // The address is mixed before it picks a pair: images and their buffers
    // are allocated in turn at a near-constant stride, which the low bits
    // alone would spread over a quarter of the places.
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image.get())) * 0x9E3779B97F4A7C15ULL;
    const size_t pair = static_cast<size_t>(mixed >> 56) * 2;
    Entry& a = entries[pair];
    Entry& b = entries[pair + 1];
    known = true;
    Entry* e = a.Holds(image) ? &a : (b.Holds(image) ? &b : nullptr);
    if (e == nullptr) {
      known = false;
      e = a.recent ? &b : &a;
    }
    a.recent = e == &a;
    b.recent = e == &b;
    return *e;
  }
};

// The row's end and the first other live slot sharing its start (-1: none),
// for a slot below the image's n slots that starts at start. True when the
// image's starts descend in slot order.
bool NamedSlotBounds(storage::FileEngine& file, const storage::PageRef& image, int32_t n, int32_t slot, int32_t start,
                     int32_t& end, int32_t& other) {
  NamedRowBounds& memo =
      storage::StateOf<NamedRowBounds>(file, storage::EngineStateKind::NamedRowBounds);
  bool known = false;
  NamedRowBounds::Entry& e = memo.PlaceOf(image, known);
  if (known && e.descending && e.slots == n) {
    RunSlotBounds(*image, n, slot, start, end, other);
    return true;
  }
  if (!known || (!e.found && e.slot == slot)) {
    if (!known) {
      ScanSlotBounds(*image, n, slot, start, e.end, e.other, e.descending);
      e.slots = n;
    }
    e.address = image.get();
    e.image = image;
    e.slot = slot;
    e.found = false;
    end = e.end;
    other = e.other;
    return e.descending && e.slots == n;
  }
  if (!e.found || e.bounds.ends.size() != static_cast<size_t>(n)) {
    FindSlotBounds(*image, n, e.bounds);
    e.found = true;
  }
  end = e.bounds.ends[static_cast<size_t>(slot)];
  other = e.bounds.sharing[static_cast<size_t>(slot)];
  return false;
}

// The data page a structure names, checked: in the file, a data page, of
// the table whose first definition page is ownerTdef.
storage::PageRef NamedDataPage(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t ownerTdef,
                               std::u16string_view source, std::u16string_view holder, int32_t slot) {
  if (page <= 0 || page >= totalPages) storage::RaiseMissingPage(source, page, holder, totalPages);
  storage::PageRef image = storage::CatalogReader::ReadPage(file, totalPages, page);
  const Bytes& buf = *image;
  if (buf.size() < static_cast<size_t>(kPageSize) || buf[0] != storage::page::kTypeData)
    storage::RaiseDamagedPage(source, page, u"a data page", buf.empty() ? 0 : buf[0]);
  if (ownerTdef > 0 && static_cast<int32_t>(storage::Le32(buf.data() + dp::kOwnerOffset)) != ownerTdef)
    storage::RaiseDamage(source, std::u16string(holder) + u" names row " + storage::Dec(slot) + u" of data page " +
                                     storage::Dec(page) + u", which belongs to another table");
  return image;
}

// The bounds of the row at slot of a checked data page's image, and whether
// it is a row pointer. descending: whether the image's starts are known to
// descend in slot order over its slot count (then only the slots next to the
// row are read), set when the bounds memo finds they do.
struct SlotOnPage {
  int32_t start = 0, end = 0;
  bool pointer = false;
};
SlotOnPage NamedSlotOn(storage::FileEngine& file, const storage::PageRef& image, int32_t page, int32_t slot,
                       std::u16string_view source, std::u16string_view holder, bool& descending, int32_t& slots) {
  const Bytes& buf = *image;
  // The row's name in messages, made only when one is raised.
  const auto where = [&] { return u"row " + storage::Dec(slot) + u" of data page " + storage::Dec(page); };
  const int32_t n = SlotCount(buf);
  if (slot < 0 || slot >= n || n > SlotCapacity(buf))
    storage::RaiseDamage(source, std::u16string(holder) + u" names " + where() + u", which the page does not hold");
  const uint16_t w = SlotWord(buf, slot);
  const uint16_t flags = w & dp::kSlotDeleted;
  if (flags == dp::kSlotDeleted)
    storage::RaiseDamage(source, std::u16string(holder) + u" names " + where() + u", which is deleted");
  const int32_t start = w & dp::kSlotOffsetMask;
  // The row's end and a live slot that shares its start.
  int32_t end = 0, other = -1;
  if (descending && slots == n) {
    RunSlotBounds(buf, n, slot, start, end, other);
  } else {
    descending = NamedSlotBounds(file, image, n, slot, start, end, other);
    slots = n;
  }
  if (start < dp::kRowOffsetTable + 2 * n) end = start;
  if (end - start < (flags == dp::kSlotPointer ? 4 : 1) || end > PageEnd(buf))
    storage::RaiseDamage(source, where() + u" has bounds outside the page");
  if (other >= 0)
    storage::RaiseDamage(source, where() + u" starts where row " + storage::Dec(other) + u" does: one row is read for two");
  return {start, end, flags == dp::kSlotPointer};
}

NamedSlot ReadNamedSlot(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                        std::u16string_view source, std::u16string_view holder) {
  storage::PageRef image = NamedDataPage(file, totalPages, page, ownerTdef, source, holder, slot);
  bool descending = false;
  int32_t slots = 0;
  const SlotOnPage row = NamedSlotOn(file, image, page, slot, source, holder, descending, slots);
  return {{std::move(image), row.start, row.end}, row.pointer};
}

// The page a row pointer at place names and the slot there.
void PointerTarget(const Bytes& page, int32_t start, int32_t& p, int32_t& r) {
  const uint8_t* at = page.data() + start;
  r = at[0];
  p = at[1] | (at[2] << 8) | (at[3] << 16);
}

std::u16string PointerHolder(int32_t page, int32_t slot) {
  return u"the row pointer at row " + storage::Dec(slot) + u" of page " + storage::Dec(page);
}

constexpr std::u16string_view kEntry = u"an index entry";  // measured once, not per row

}  // namespace

NamedRowPlace FindNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                           std::u16string_view source) {
  NamedSlot home = ReadNamedSlot(file, totalPages, page, slot, ownerTdef, source, kEntry);
  if (!home.pointer) return std::move(home.place);
  int32_t p = 0, r = 0;
  PointerTarget(*home.place.page, home.place.start, p, r);
  const std::u16string holder = PointerHolder(page, slot);
  NamedSlot moved = ReadNamedSlot(file, totalPages, p, r, ownerTdef, source, holder);
  if (moved.pointer) storage::RaiseDamage(source, holder + u" leads to another pointer");
  return std::move(moved.place);
}

HeldRowPlace FindNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                          std::u16string_view source, NamedPageHold& hold) {
  if (hold.page != page || hold.changes != file.changes || !hold.image || page >= totalPages) {
    hold.image = NamedDataPage(file, totalPages, page, ownerTdef, source, kEntry, slot);
    hold.page = page;
    hold.changes = file.changes;
    hold.descending = false;
  }
  const SlotOnPage home = NamedSlotOn(file, hold.image, page, slot, source, kEntry, hold.descending, hold.slots);
  if (!home.pointer) return {hold.image.get(), home.start, home.end};
  int32_t p = 0, r = 0;
  PointerTarget(*hold.image, home.start, p, r);
  const std::u16string holder = PointerHolder(page, slot);
  NamedSlot moved = ReadNamedSlot(file, totalPages, p, r, ownerTdef, source, holder);
  if (moved.pointer) storage::RaiseDamage(source, holder + u" leads to another pointer");
  hold.moved = std::move(moved.place.page);
  return {hold.moved.get(), moved.place.start, moved.place.end};
}

Bytes ReadNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                   std::u16string_view source) {
  const NamedRowPlace place = FindNamedRow(file, totalPages, page, slot, ownerTdef, source);
  return Bytes(place.page->begin() + place.start, place.page->begin() + place.end);
}

void GetRowEnds(const Bytes& page, int32_t rowCount, std::vector<int32_t>& ends) {
  const int32_t n = ClampCount(page, rowCount);
  const int32_t pageEnd = PageEnd(page);
  ends.resize(static_cast<size_t>(n));
  // Rows placed from the page's end downward in slot order (the usual page,
  // where a deleted slot shares the start of the row after it) end at the
  // nearest higher start before them; any other order is sorted.
  bool descending = true;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = SlotWord(page, i) & dp::kSlotOffsetMask;
    ends[static_cast<size_t>(i)] = s;
    descending = descending && (i == 0 || s <= ends[static_cast<size_t>(i) - 1]);
  }
  if (descending) {
    int32_t above = pageEnd, previous = pageEnd;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t s = ends[static_cast<size_t>(i)];
      if (i > 0 && s < previous) above = previous;
      previous = s;
      ends[static_cast<size_t>(i)] = std::min(above, pageEnd);
    }
    return;
  }
  std::vector<int32_t> sorted(ends);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < ends.size(); ++i) {
    // The smallest start of another slot above this one's (a slot sharing
    // the start does not end it).
    auto above = std::upper_bound(sorted.begin(), sorted.end(), ends[i]);
    ends[i] = above == sorted.end() ? pageEnd : std::min(*above, pageEnd);
  }
}

KeptRows CollectPageRows(const Bytes& page, const storage::TableDescriptor& table, int32_t removeSlot,
                         int32_t replaceSlot, const Bytes* replacement) {
  KeptRows kept;
  int32_t n = SlotCount(page);
  kept.slots.resize(n);
  std::vector<int32_t> ends;
  GetRowEnds(page, n, ends);
  kept.bytes.reserve(kPageSize + (replacement ? replacement->size() : 0));
  auto keep = [&](KeptRow& k, const uint8_t* from, int32_t len) {
    k.offset = static_cast<int32_t>(kept.bytes.size());
    k.length = len;
    kept.bytes.insert(kept.bytes.end(), from, from + len);
    kept.totalBytes += len;
  };
  for (int32_t i = 0; i < n; ++i) {
    KeptRow& k = kept.slots[i];
    if (i == removeSlot) continue;
    if (i == replaceSlot && replacement) {
      k.present = !replacement->empty();
      k.flags = 0;
      keep(k, replacement->data(), static_cast<int32_t>(replacement->size()));
      continue;
    }
    uint16_t w = SlotWord(page, i);
    uint16_t flags = w & dp::kSlotDeleted;
    int32_t s = w & dp::kSlotOffsetMask;
    int32_t e = i < static_cast<int32_t>(ends.size()) ? ends[static_cast<size_t>(i)] : GetRowEnd(page, n, i, s);
    // A start inside the header or slot table marks a damaged slot: no bytes.
    if (s < dp::kRowOffsetTable + 2 * n || e <= s || IsRowSlotEmpty(w, e - s)) continue;
    int32_t len = e - s;
    if (flags == 0) len = TrimRowLength(page, s, len, table);
    k.present = true;
    k.flags = flags;
    keep(k, page.data() + s, len);
  }
  return kept;
}

bool KeptRowsFit(const Bytes& page, const KeptRows& kept) {
  (void)page;
  return kept.totalBytes + dp::kRowOffsetTable + 2 * static_cast<int64_t>(kept.slots.size()) <= kPageSize;
}

void PlaceKeptRows(Bytes& page, const KeptRows& kept) {
  const int32_t n = static_cast<int32_t>(kept.slots.size());
  const int32_t tableEnd = dp::kRowOffsetTable + 2 * n;
  if (page.size() != static_cast<size_t>(kPageSize) || !KeptRowsFit(page, kept)) {
    rt::Raise(3197, u"RecordWriter.RebuildDataPage", u"The rows of data page do not fit the page.");
  }
  std::fill(page.begin() + tableEnd, page.end(), uint8_t{0});
  int32_t top = kPageSize;
  for (int32_t i = 0; i < n; ++i) {
    const KeptRow& k = kept.slots[i];
    if (k.present) {
      top -= k.length;
      if (k.length > 0) std::memcpy(page.data() + top, kept.bytes.data() + k.offset, static_cast<size_t>(k.length));
      SetSlotWord(page, i, static_cast<uint16_t>(k.flags | (top & dp::kSlotOffsetMask)));
    } else {
      SetSlotWord(page, i, static_cast<uint16_t>(dp::kSlotDeleted | (top & dp::kSlotOffsetMask)));
    }
  }
  storage::PutLe16(page.data() + dp::kFreeSpaceOffset, static_cast<uint32_t>(FreeSpaceFor(n, top)));
}

RebuiltPageLayout ReadRebuiltPageLayout(const Bytes& page, int32_t slot) {
  RebuiltPageLayout layout;
  if (page.size() != static_cast<size_t>(kPageSize)) return layout;
  const int32_t n = storage::Le16(page.data() + dp::kRowCountOffset);
  if (n > SlotCapacity(page) || slot < 0 || slot >= n) return layout;
  const uint8_t* const table = page.data() + dp::kRowOffsetTable;
  const int32_t tableEnd = dp::kRowOffsetTable + 2 * n;
  // One pass over the slots: the runs of equal starts, each ending where the
  // run before it starts, and the bounds of the slot's row. The starts fall,
  // so the last one is the lowest: only it is checked against the table.
  int32_t above = kPageSize, run = kPageSize, live = 0, runFirst = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t w = static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
    const int32_t s = w & dp::kSlotOffsetMask;
    if (s > run) return layout;
    if (s < run) {
      if (live != (run == kPageSize ? 0 : 1)) return layout;
      above = run;
      run = s;
      live = 0;
      runFirst = i;
    }
    if ((w & dp::kSlotDeleted) != dp::kSlotDeleted) ++live;
    if (i == slot) layout.start = s, layout.end = above, layout.runFirst = runFirst;
  }
  if (live != (run == kPageSize ? 0 : 1) || run < tableEnd) return layout;
  layout.lowest = run;
  layout.holds = true;
  return layout;
}

RebuiltPageLayout HeldPageLayout(const Bytes& page, int32_t slot) {
  RebuiltPageLayout layout;
  const int32_t n = SlotCount(page);
  if (slot < 0 || slot >= n) return layout;
  // The starts fall with the slot number: the slot's run begins after the
  // last greater start, which is where its row ends.
  layout.start = SlotWord(page, slot) & dp::kSlotOffsetMask;
  layout.runFirst = DescendingRunOf(page, slot, layout.start, layout.end);
  layout.lowest = SlotWord(page, n - 1) & dp::kSlotOffsetMask;
  layout.holds = true;
  return layout;
}

void RemoveRowInPlace(Bytes& page, const RebuiltPageLayout& layout) {
  const int32_t n = SlotCount(page);
  uint8_t* const bytes = page.data();
  uint8_t* const table = bytes + dp::kRowOffsetTable;
  const int32_t start = layout.start, end = layout.end, lowest = layout.lowest, length = end - start;
  std::memmove(bytes + lowest + length, bytes + lowest, static_cast<size_t>(start - lowest));
  std::memset(bytes + lowest, 0, static_cast<size_t>(length));
  // The slots before the removed slot's run start above its row and stay.
  for (int32_t i = layout.runFirst; i < n; ++i) {
    const uint16_t w = static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
    const int32_t s = w & dp::kSlotOffsetMask;
    // The rows below the removed one move up; the removed slot and the
    // deleted slots sharing its start take its end.
    const uint16_t moved = s < start   ? static_cast<uint16_t>((w & dp::kSlotDeleted) | (s + length))
                           : s == start ? static_cast<uint16_t>(dp::kSlotDeleted | end)
                                        : w;
    table[2 * i] = static_cast<uint8_t>(moved);
    table[2 * i + 1] = static_cast<uint8_t>(moved >> 8);
  }
  storage::PutLe16(bytes + dp::kFreeSpaceOffset, static_cast<uint32_t>(FreeSpaceFor(n, lowest + length)));
}

bool RemoveRowInPlace(Bytes& page, int32_t slot) {
  const RebuiltPageLayout layout = ReadRebuiltPageLayout(page, slot);
  if (!layout.holds || (SlotWord(page, slot) & dp::kSlotDeleted) == dp::kSlotDeleted || layout.end <= layout.start)
    return false;
  RemoveRowInPlace(page, layout);
  return true;
}

void RemovePageRow(Bytes& page, const storage::TableDescriptor& table, int32_t slot) {
  if (RemoveRowInPlace(page, slot)) return;
  PlaceKeptRows(page, CollectPageRows(page, table, slot, -1, nullptr));
}

int32_t FreeSpaceFor(int32_t slotCount, int32_t lowestStart) {
  return std::max(0, lowestStart - (dp::kRowOffsetTable + 2 * slotCount));
}

}  // namespace rows
