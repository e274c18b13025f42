#include "engine/rows/data_page.h"

#include <algorithm>
#include <cstring>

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
  Bytes bytes;
  bool pointer = false;
};

NamedSlot ReadNamedSlot(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                        std::u16string_view source, std::u16string_view holder) {
  if (page <= 0 || page >= totalPages) storage::RaiseMissingPage(source, page, holder, totalPages);
  const storage::PageRef image = storage::CatalogReader::ReadPage(file, totalPages, page);
  const Bytes& buf = *image;
  if (buf.size() < static_cast<size_t>(kPageSize) || buf[0] != storage::page::kTypeData)
    storage::RaiseDamagedPage(source, page, u"a data page", buf.empty() ? 0 : buf[0]);
  // The row's name in messages, made only when one is raised.
  const auto where = [&] { return u"row " + storage::Dec(slot) + u" of data page " + storage::Dec(page); };
  if (ownerTdef > 0 && static_cast<int32_t>(storage::Le32(buf.data() + dp::kOwnerOffset)) != ownerTdef)
    storage::RaiseDamage(source, std::u16string(holder) + u" names " + where() + u", which belongs to another table");
  const int32_t n = SlotCount(buf);
  if (slot < 0 || slot >= n || n > SlotCapacity(buf))
    storage::RaiseDamage(source, std::u16string(holder) + u" names " + where() + u", which the page does not hold");
  const uint16_t w = SlotWord(buf, slot);
  const uint16_t flags = w & dp::kSlotDeleted;
  if (flags == dp::kSlotDeleted)
    storage::RaiseDamage(source, std::u16string(holder) + u" names " + where() + u", which is deleted");
  const int32_t start = w & dp::kSlotOffsetMask;
  // One pass over the slot table finds both the row's end (the nearest start
  // of another slot above its own, else the page's end) and a live slot that
  // shares its start.
  int32_t end = PageEnd(buf);
  int32_t other = -1;
  const uint8_t* table = buf.data() + dp::kRowOffsetTable;
  for (int32_t i = 0; i < n; ++i) {
    if (i == slot) continue;
    const uint16_t word = static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
    const int32_t s = word & dp::kSlotOffsetMask;
    if (s > start && s < end) end = s;
    if (other < 0 && s == start && (word & dp::kSlotDeleted) != dp::kSlotDeleted) other = i;
  }
  if (start < dp::kRowOffsetTable + 2 * n) end = start;
  if (end - start < (flags == dp::kSlotPointer ? 4 : 1) || end > PageEnd(buf))
    storage::RaiseDamage(source, where() + u" has bounds outside the page");
  if (other >= 0)
    storage::RaiseDamage(source, where() + u" starts where row " + storage::Dec(other) + u" does: one row is read for two");
  return {Bytes(buf.begin() + start, buf.begin() + end), flags == dp::kSlotPointer};
}

}  // namespace

Bytes ReadNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                   std::u16string_view source) {
  NamedSlot home = ReadNamedSlot(file, totalPages, page, slot, ownerTdef, source, u"an index entry");
  if (!home.pointer) return std::move(home.bytes);
  const int32_t r = home.bytes[0];
  const int32_t p = home.bytes[1] | (home.bytes[2] << 8) | (home.bytes[3] << 16);
  const std::u16string holder = u"the row pointer at row " + storage::Dec(slot) + u" of page " + storage::Dec(page);
  NamedSlot moved = ReadNamedSlot(file, totalPages, p, r, ownerTdef, source, holder);
  if (moved.pointer) storage::RaiseDamage(source, holder + u" leads to another pointer");
  return std::move(moved.bytes);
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

int32_t FreeSpaceFor(int32_t slotCount, int32_t lowestStart) {
  return std::max(0, lowestStart - (dp::kRowOffsetTable + 2 * slotCount));
}

}  // namespace rows
