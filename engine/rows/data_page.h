// Data pages and their row slots (header offsets in storage/page_format.h).
//
// Rows are stored back to back from the end of the page downward; the slot
// table grows from offset 14. A slot word holds the row's start in its low 13
// bits and two flags: 0x4000 a pointer slot (4 bytes naming the row's real
// place: slot, then page in 24 bits), 0x8000 an overflow row (the moved copy
// of a record whose home slot is a pointer slot; table scans skip it), both
// (0xC000) a deleted slot. A row ends where the next higher row start of the
// page begins, or at the page's end.
//
// Every helper here stays inside the page buffer: slots whose words do not fit
// the page are not looked at, and a row whose bytes would leave the page is
// treated as having none.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/page_format.h"
#include "engine/storage/table_def.h"

namespace rows {

using storage::Bytes;

using storage::datapage::kMaxSlotNumber;  // row pointers keep the slot in one byte

// Unsigned 16-bit read; an offset outside the buffer raises 9.
int32_t RowWriterReadUInt16LE(const Bytes& page, int32_t offset);

// SlotCapacity, SlotCount and GetLowestRowStart: storage/data_page_slots.h.
using storage::GetLowestRowStart;
using storage::SlotCapacity;
using storage::SlotCount;
uint16_t SlotWord(const Bytes& page, int32_t slot);
void SetSlotWord(Bytes& page, int32_t slot, uint16_t word);

inline int32_t LowestRowOffset(const Bytes& page, int32_t rowCount) { return GetLowestRowStart(page, rowCount); }
// The end of slot s's row, given its masked start: the smallest start of the
// other slots above it, at most 4096.
int32_t GetRowEnd(const Bytes& page, int32_t rowCount, int32_t slot, int32_t start);
// True for a deleted slot, and for an overflow slot without bytes.
bool IsRowSlotEmpty(uint16_t slotWord, int32_t length);
// The true length of a plain row followed by zero padding (the row's own
// end-of-data check finds its end); the given length when it cannot tell.
int32_t TrimRowLength(const Bytes& page, int32_t start, int32_t length, const storage::TableDescriptor& table);

// A data page without rows of the table whose first definition page is owner
// (0 for the catalog's own pages): the header only, every other byte free.
Bytes EmptyDataPage(int32_t owner);

// The bytes of one row, following a pointer slot one hop; empty when the slot
// holds no row. Page read errors pass on.
Bytes ReadRowSlot(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot);

// The bytes of a row that the file's own structures name (an index entry, a
// row pointer): the same reading as ReadRowSlot, except that a contradiction
// is damage and raises 3343 with source: the page lies beyond the file, is
// no data page of the table whose first definition page is ownerTdef, the
// slot lies past the slot table, holds no row, or a row whose bounds leave
// the page.
Bytes ReadNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                   std::u16string_view source);
// The same row where it lies: the data page's shared image (the page cache's)
// and the row's bounds in it, for readers that decode it without a copy.
struct NamedRowPlace {
  storage::PageRef page;
  int32_t start = 0, end = 0;
};
NamedRowPlace FindNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                           std::u16string_view source);
// The data page a walk over index entries read its last row from. While the
// file's change mark stands (no page written, no cache dropped), the next
// row named on that page is read from the same image, whose page checks
// already passed; each row's slot is still checked.
struct NamedPageHold {
  int32_t page = 0;
  uint64_t changes = 0;
  storage::PageRef image;
  bool descending = false;  // the image's starts descend in slot order over `slots` slots
  int32_t slots = 0;
  storage::PageRef moved;  // the page the last row pointer led to
};
// FindNamedRow's row through hold; the place stays valid while hold keeps
// its pages.
struct HeldRowPlace {
  const Bytes* page = nullptr;
  int32_t start = 0, end = 0;
};
HeldRowPlace FindNamedRow(storage::FileEngine& file, int32_t totalPages, int32_t page, int32_t slot, int32_t ownerTdef,
                          std::u16string_view source, NamedPageHold& hold);

// Every slot's row end at once (GetRowEnd of each slot), in O(n log n).
// ends receives one entry per slot of the first rowCount (clamped) slots.
void GetRowEnds(const Bytes& page, int32_t rowCount, std::vector<int32_t>& ends);

// Page rebuilds: the rows to keep for every slot, then placed again from the
// page's end in slot order. The kept bytes are copied into one buffer.
struct KeptRow {
  bool present = false;
  uint16_t flags = 0;  // kept with the row; a replaced slot gets 0
  int32_t offset = 0;  // the row's bytes: bytes[offset, offset + length) of KeptRows
  int32_t length = 0;
};
struct KeptRows {
  std::vector<KeptRow> slots;
  Bytes bytes;
  int64_t totalBytes = 0;
};
// removeSlot / replaceSlot may be -1; replacement is the new row of replaceSlot.
KeptRows CollectPageRows(const Bytes& page, const storage::TableDescriptor& table, int32_t removeSlot,
                         int32_t replaceSlot, const Bytes* replacement);
// True when the kept rows and the slot table fit the page.
bool KeptRowsFit(const Bytes& page, const KeptRows& kept);
// Zeroes the row area, places the kept rows from 4096 downward, marks slots
// without bytes deleted and sets the free space. The row count is unchanged.
void PlaceKeptRows(Bytes& page, const KeptRows& kept);

// A page laid out as a rebuild leaves it: slot starts falling with the slot
// number, every run of slots sharing a start holding one live row (none at
// the page's end), no start inside the slot table and no more slots counted
// than the page holds. Such a page passes storage::SlotTableDamage. For it,
// the bounds [start, end) of one slot's row (end as GetRowEnd gives it) and
// the lowest row start; holds is false for any other page or slot.
struct RebuiltPageLayout {
  bool holds = false;
  int32_t start = 0, end = 0, lowest = 0;
  int32_t runFirst = 0;  // the first slot of those sharing the slot's start
};
RebuiltPageLayout ReadRebuiltPageLayout(const Bytes& page, int32_t slot);
// The same for a page known to have that layout (an image RemoveRowInPlace
// made of one that had it): the slot's run and the last slot are read, not
// every slot.
RebuiltPageLayout HeldPageLayout(const Bytes& page, int32_t slot);
// Removes the row of one live slot in place when the page has that layout:
// the rows below it move up by its length, the freed bytes are zeroed and
// the slot is marked deleted, as PlaceKeptRows would place them except that
// rows keep any padding they carry. False, with the page as it was, for any
// other layout: the caller then rebuilds the page. The second form takes the
// layout read for the live slot from this very image.
bool RemoveRowInPlace(Bytes& page, int32_t slot);
void RemoveRowInPlace(Bytes& page, const RebuiltPageLayout& layout);
// Removes the row of one slot from the page image: in place where the layout
// allows, else by rebuilding the page without it.
void RemovePageRow(Bytes& page, const storage::TableDescriptor& table, int32_t slot);

// Free space for a slot count and a lowest row start, never negative.
int32_t FreeSpaceFor(int32_t slotCount, int32_t lowestStart);

}  // namespace rows
