// Usage-map updates. Reads go through the page cache, writes through
// PageWriter::WritePageBytes, so every change is journaled with the rest of
// the transaction.
#include <vector>

#include "automation/error.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"
#include "engine/storage/usage_map_format.h"

namespace storage {

namespace {

using usagemap::kGlobalBitmap;
using usagemap::kGlobalMapRowPointer;
using usagemap::kInline;
using usagemap::kInlineBitmap;
using usagemap::kInlineFirstPage;
using usagemap::kMapPageBitmap;
using usagemap::kPageMask;
using usagemap::kReference;
using usagemap::kReferenceSlots;
using usagemap::kReferenceSlotSize;
using usagemap::kRowMask;

// Never returns; UpdateBit calls it where going on would leave a page out of its table's map.
[[noreturn]] void CannotRecord(int32_t mapPointer, int32_t pageNumber) {
  rt::Raise(3197, u"UpdateUsageMapBit",
            u"The usage map at row pointer " + Dec(mapPointer) + u" cannot record page " + Dec(pageNumber) + u".");
}

// mustRecord: a page to be set that the map cannot hold raises instead of
// being left out (table maps); the free-page map of page 1 may skip it.
void UpdateBit(FileEngine& file, int32_t& totalPages, int32_t pointer, int32_t pageNumber, bool set,
               bool mustRecord) {
  // The same row lookup as in LocateMapRow, but on a copy of the page that is edited and written
  // back whole. Pointer 256 means page 1, row 0.
  const int32_t row = pointer & kRowMask;
  const int32_t mapPage = static_cast<int32_t>((static_cast<uint32_t>(pointer) >> 8) & kPageMask);
  if (mapPage <= 0 || mapPage >= totalPages) return;
  Bytes mp = CatalogReader::ReadPageBytes(file, totalPages, mapPage);
  if (mp[0] != page::kTypeData) return;
  const int32_t rows = Le16(mp.data() + datapage::kRowCountOffset);
  const int32_t maxRows = (page::kPageSize - datapage::kRowOffsetTable) / 2;
  if (row < 0 || row >= rows || row >= maxRows) return;
  const uint16_t word = Le16(mp.data() + datapage::kRowOffsetTable + 2 * row);
  if (word & datapage::kSlotOverflow) return;
  const int32_t start = word & datapage::kSlotOffsetMask;
  int32_t end = page::kPageSize;
  for (int32_t j = 0; j < rows && j < maxRows; ++j) {
    if (j == row) continue;
    const int32_t other = Le16(mp.data() + datapage::kRowOffsetTable + 2 * j) & datapage::kSlotOffsetMask;
    if (other > start && other < end) end = other;
  }
  // At least one bitmap byte is required. A row of 6 bytes or more also has room for a reference
  // slot, (6 - 1) / 4 = 1.
  if (start <= 0 || end <= start + kInlineBitmap || end > page::kPageSize) return;

  const uint8_t type = mp[start];
  if (type == kInline) {
    int64_t s = Le32(mp.data() + start + kInlineFirstPage);
    const int32_t n = end - start - kInlineBitmap;
    const int64_t bits = 8LL * n;
    bool empty = true;
    for (int32_t j = 0; j < n && empty; ++j) empty = mp[start + kInlineBitmap + j] == 0;
    // Only an empty window may move, because set bits count from s and would name other pages
    // after a shift. Page 1003 moves the window to 1000, so rel becomes 3: byte 0, mask 0x08.
    if (empty && (s < 0 || pageNumber < s || pageNumber - s >= bits)) {
      s = (pageNumber / 8) * 8;
      PutLe32(mp.data() + start + kInlineFirstPage, static_cast<uint32_t>(s));
    }
    const int64_t rel = pageNumber - s;
    if (rel >= 0 && rel < bits) {
      uint8_t& b = mp[static_cast<size_t>(start + kInlineBitmap + rel / 8)];
      const uint8_t mask = static_cast<uint8_t>(1u << (rel % 8));
      b = set ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
      PageWriter::WritePageBytes(file, totalPages, mapPage, mp);
      return;
    }
    // Four bitmap bytes make a row of 9 bytes, enough for two slots. A new 69-byte row goes from a
    // window of 512 pages to 17 slots, or 17 * 32736 = 556512 pages. Clearing a page outside the
    // window changes nothing, as it has no bit there.
    if (set && n >= 4) {
      // The window cannot reach the page: the row becomes a reference map
      // holding the same pages.
      std::vector<int32_t> pages;
      // Collected first, since the slots take over the bytes of the bitmap.
      for (int32_t j = 0; j < n; ++j) {
        const uint8_t b = mp[start + kInlineBitmap + j];
        for (int bit = 0; bit < 8; ++bit) {
          const int64_t p = s + 8LL * j + bit;
          if ((b & (1 << bit)) && p >= 0 && p <= 0x7FFFFFFF) pages.push_back(static_cast<int32_t>(p));
        }
      }
      mp[start] = kReference;
      // A zero slot means no bitmap page yet; old bitmap bytes left here would be read as page
      // numbers.
      for (int32_t k = start + 1; k < end; ++k) mp[k] = 0;
      // Must be written before the calls below: each reads the row again and has to find the
      // reference type, or it would take the inline branch once more.
      PageWriter::WritePageBytes(file, totalPages, mapPage, mp);
      // These calls allocate bitmap pages on demand, so listed pages of the same range end up
      // sharing one.
      for (int32_t p : pages) UpdateBit(file, totalPages, pointer, p, true, mustRecord);
      UpdateBit(file, totalPages, pointer, pageNumber, true, mustRecord);
      return;
    }
    // A page to be set gets this far only when the row is too short to convert.
    if (set && mustRecord && pageNumber >= 0) CannotRecord(pointer, pageNumber);
    return;
  }
  if (type != kReference) return;

  const int32_t slots = (end - start - 1) / kReferenceSlotSize;
  const int32_t perMapPage = (page::kPageSize - kMapPageBitmap) * 8;
  if (pageNumber < 0) return;
  // Page 70000 gives slot 2 and bit 70000 - 65472 = 4528, which is byte 566, bit 0 of that bitmap.
  const int32_t k = pageNumber / perMapPage;
  const int32_t bit = pageNumber % perMapPage;
  if (k >= slots) {
    if (set && mustRecord) CannotRecord(pointer, pageNumber);
    return;
  }
  const int32_t slotPos = start + kReferenceSlots + kReferenceSlotSize * k;
  int32_t bitmapPage = Le32(mp.data() + slotPos);
  if (bitmapPage <= 0) {
    // Without a bitmap page nothing in this range is listed, so a clear has nothing to do.
    if (!set) return;
    // totalPages goes along by reference, so any change the allocation makes to it counts in the
    // range test below.
    bitmapPage = PageWriter::AllocateNewPage(file, totalPages, page::kTypeUsageMap, 0);
    Bytes fresh = CatalogReader::ReadPageBytes(file, totalPages, bitmapPage);
    // The header is set and written before the slot names the page, so the slot leads to a page
    // whose type DecodeUsageMap accepts.
    fresh[0] = page::kTypeUsageMap;
    fresh[1] = page::kConstantValue;
    fresh[2] = 0;
    fresh[3] = 0;
    PageWriter::WritePageBytes(file, totalPages, bitmapPage, fresh);
    // The allocation may itself have changed the row's page (page 1 is one).
    mp = CatalogReader::ReadPageBytes(file, totalPages, mapPage);
    // slotPos was worked out before the page was read again; it holds as long as the allocation
    // does not move the row within its page.
    PutLe32(mp.data() + slotPos, static_cast<uint32_t>(bitmapPage));
    PageWriter::WritePageBytes(file, totalPages, mapPage, mp);
  }
  // An existing slot may name a page past the end of the file: a clear is then dropped, and a set
  // raises if the page must be recorded.
  if (bitmapPage > 0 && bitmapPage < totalPages) {
    Bytes bm = CatalogReader::ReadPageBytes(file, totalPages, bitmapPage);
    uint8_t& b = bm[static_cast<size_t>(kMapPageBitmap + bit / 8)];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    b = set ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    PageWriter::WritePageBytes(file, totalPages, bitmapPage, bm);
  } else if (set && mustRecord) {
    CannotRecord(pointer, pageNumber);
  }
}

// A name at pos (2-byte length + text) skipped; false when it runs out.
bool SkipName(const Bytes& d, int64_t& pos) {
  if (pos < 0 || pos + 2 > page::kPageSize) return false;
  // Only the length field has been checked, so pos may now lie past the page end; whatever reads
  // at pos next has to test it.
  pos += 2 + Le16(d.data() + pos);
  return true;
}

}  // namespace

// Table maps are updated through here, so a page that does not fit raises.
void UpdateUsageMapBit(FileEngine& file, int32_t& totalPages, int32_t mapPointer, int32_t pageNumber, bool set) {
  UpdateBit(file, totalPages, mapPointer, pageNumber, set, true);
}

void MarkPageInTableMaps(FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t pageNumber, bool set) {
  if (file.fileNumber <= 0 || tdefPage <= 0 || tdefPage >= totalPages || pageNumber <= 0 || pageNumber >= totalPages) return;
  Bytes def = CatalogReader::ReadPageBytes(file, totalPages, tdefPage);
  if (def[0] != page::kTypeTableDef) return;
  const int32_t p = Le32(def.data() + tdef::kUsageMapPointer);
  // 256 is the smallest pointer with a page number, page 1 row 0; anything below it names no map.
  if (p >= 256) UpdateUsageMapBit(file, totalPages, p, pageNumber, set);
  const int32_t q = Le32(def.data() + tdef::kFreeMapPointer);
  // When both fields name the same row, one update serves for both.
  if (q >= 256 && q != p) UpdateUsageMapBit(file, totalPages, q, pageNumber, set);
}

void SetTablePageUsage(FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t pageNumber, bool set) {
  if (file.fileNumber <= 0 || tdefPage <= 0 || tdefPage >= totalPages || pageNumber <= 0 || pageNumber >= totalPages) return;
  const Bytes d = CatalogReader::ReadPageBytes(file, totalPages, tdefPage);
  if (d[0] != page::kTypeTableDef || Le32(d.data() + tdef::kNextPage) != 0) return;
  const int64_t columns = Le16(d.data() + tdef::kColumnCount);
  const int64_t indexes = Le32(d.data() + tdef::kIndexCount);
  const int64_t reals = Le32(d.data() + tdef::kRealIndexCount);
  // Steps over the counters and column blocks to the first column name. The counts come from the
  // page, so the sum is kept in 64 bits and tested when it is used.
  int64_t pos = tdef::kRealIndexCounters + tdef::kRealIndexCounterSize * reals + tdef::kColumnBlockSize * columns;
  for (int64_t c = 0; c < columns; ++c)
    if (!SkipName(d, pos)) return;
  const int64_t base = pos + tdef::kRealIndexBlockSize * reals + tdef::kLogicalIndexEntrySize * indexes;
  pos = base;
  // The index names are looked for 0, 4 and 8 bytes after the computed place, and the first offset
  // that looks like a name wins: a length of 1 to 128 that fits the page, then a printable ASCII
  // character stored in two bytes. Bytes 02 00 49 00 pass, as length 2 and the letter I. If none
  // fits, the computed place stands.
  for (int probe : {0, 4, 8}) {
    const int64_t c = base + probe;
    if (c < 0 || c + 4 >= page::kPageSize) continue;
    const int32_t len = Le16(d.data() + c);
    if (len >= 1 && len <= 128 && c + 2 + len <= page::kPageSize && d[c + 3] == 0 && d[c + 2] >= 32 && d[c + 2] <= 126) {
      pos = c;
      break;
    }
  }
  for (int64_t i = 0; i < indexes; ++i)
    if (!SkipName(d, pos)) return;
  // An entry is a 16-bit word followed by two row pointers, at +2 and +6. The walk stops at the
  // end mark or where a whole entry no longer fits on the page.
  while (pos >= 0 && pos + tdef::kLongValueMapEntrySize <= page::kPageSize) {
    if (Le16(d.data() + pos) == tdef::kLongValueMapEnd) break;
    const int32_t owned = Le32(d.data() + pos + 2);
    const int32_t free = Le32(d.data() + pos + 6);
    if (owned >= 256) UpdateUsageMapBit(file, totalPages, owned, pageNumber, set);
    if (free >= 256 && free != owned) UpdateUsageMapBit(file, totalPages, free, pageNumber, set);
    pos += tdef::kLongValueMapEntrySize;
  }
}

void SetGlobalPageUsage(FileEngine& file, int32_t totalPages, int32_t pageNumber, bool used) {
  // Pages 0 and 1 are left alone, and so is a page beyond the bitmap, which holds (4096 - 8) * 8 =
  // 32704.
  if (file.fileNumber <= 0 || pageNumber <= 1 || totalPages <= 2 || pageNumber >= (page::kPageSize - kGlobalBitmap) * 8) return;
  Bytes global = CatalogReader::ReadPageBytes(file, totalPages, page::kGlobalMapPage);
  if (global[0] == page::kTypeUsageMap) {
    // Page 100 is byte 8 + 12 = 20, mask 0x10.
    uint8_t& b = global[static_cast<size_t>(kGlobalBitmap + pageNumber / 8)];
    const uint8_t mask = static_cast<uint8_t>(1u << (pageNumber % 8));
    b = used ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
    PageWriter::WritePageBytes(file, totalPages, page::kGlobalMapPage, global);
  } else if (global[0] == page::kTypeData) {
    // UpdateBit needs a count it may change; the change stays local here, as the caller's count
    // came by value.
    int32_t total = totalPages;
    // This row marks free pages, so the flag is turned round: marking a page used clears its bit.
    UpdateBit(file, total, kGlobalMapRowPointer, pageNumber, !used, false);
  }
}

}  // namespace storage
