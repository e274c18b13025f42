/*
 * Finds the pages that belong to a table, from the table's own map where possible and otherwise
 * from a scan of page headers. DecodeUsageMap and UsageMapLists both find the map row through
 * LocateMapRow, then read an inline bitmap or the bitmap pages of a reference map, so their bit
 * arithmetic must stay in step. FindAllDataPages tries the decoded map first and turns to the
 * owner directory in file.directory when the map gives nothing. BuildPageOwnerDirectory fills that
 * shared directory, RecordPageOwner extends it, and ForgetPageOwnerDirectory drops it so that the
 * next build scans again.
 */
#include "engine/storage/usage_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "automation/error.h"
#include "engine/storage/damage.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map_format.h"
#include "sys/file.h"

namespace storage {

const PageOwnerDirectory& GetPageOwnerDirectory(const FileEngine& file) { return file.directory; }

void ForgetPageOwnerDirectory(FileEngine& file) {
  PageOwnerDirectory& d = file.directory;
  d.built = false;
  d.pageCount = 0;
  // Swapping with an empty temporary gives the memory back, which clear() does not have to do.
  std::vector<int32_t>().swap(d.owner);
}

namespace {

// The table's page map row (definition offset 55): its page and the row's
// bytes [start, end). False on any defect, which DecodeUsageMap answers with
// an empty list.
struct MapRow {
  PageRef page;
  int32_t start = 0, end = 0;
};

// Follows the definition's row pointer to a slot of a data page and checks page type, row number
// and offsets before handing out the row's bytes. Defects found here return false, while an error
// raised by a page read passes to the caller.
bool LocateMapRow(FileEngine& file, int32_t totalPages, int32_t tdefPage, MapRow& out) {
  using namespace usagemap;
  if (file.fileNumber <= 0 || totalPages <= 0 || tdefPage <= 0) return false;
  const PageRef def = CatalogReader::ReadPage(file, totalPages, tdefPage);
  if ((*def)[0] != page::kTypeTableDef) return false;
  const int32_t ptr = Le32(def->data() + tdef::kUsageMapPointer);
  if (ptr <= 0) return false;
  // The pointer packs page and row: 1283 is 5 * 256 + 3, so page 5, row 3.
  const int32_t row = ptr & kRowMask;
  const int32_t mapPage = (ptr >> 8) & kPageMask;
  if (mapPage <= 0 || mapPage >= totalPages) return false;
  out.page = CatalogReader::ReadPage(file, totalPages, mapPage);
  const Bytes& mp = *out.page;
  if (mp[0] != page::kTypeData) return false;
  const int32_t rows = Le16(mp.data() + datapage::kRowCountOffset);
  if (row >= rows) return false;
  const int64_t maxRows = (page::kPageSize - datapage::kRowOffsetTable) / 2;
  if (row >= maxRows) return false;
  const uint16_t word = Le16(mp.data() + datapage::kRowOffsetTable + 2 * row);
  if (word & datapage::kSlotOverflow) return false;
  const int32_t start = word & datapage::kSlotOffsetMask;
  // A slot stores only where its row starts; the end is the nearest higher start of another row,
  // or the page end. With starts 4000, 3900 and 3800 on a 4096-byte page, row 1 covers 3900 to
  // 3999 and row 0 runs to 4095.
  int32_t end = page::kPageSize;
  for (int32_t j = 0; j < rows && j < maxRows; ++j) {
    if (j == row) continue;
    // The flag bits are masked off, so a flagged slot still bounds its neighbour.
    int32_t other = Le16(mp.data() + datapage::kRowOffsetTable + 2 * j) & datapage::kSlotOffsetMask;
    if (other > start && other < end) end = other;
  }
  if (start <= 0 || end > page::kPageSize || start >= end) return false;
  out.start = start;
  out.end = end;
  return true;
}

}  // namespace

std::vector<int32_t> DecodeUsageMap(FileEngine& file, int32_t totalPages, int32_t tdefPage,
                                    int64_t* pageBeyondEnd) {
  using namespace usagemap;
  std::vector<int32_t> out;
  if (pageBeyondEnd) *pageBeyondEnd = -1;
  // Keeps the first page reported. -1 can stand for none because a reported page is at least
  // totalPages, which is positive by then.
  auto beyond = [&](int64_t p) {
    if (pageBeyondEnd && *pageBeyondEnd < 0) *pageBeyondEnd = p;
  };
  MapRow row;
  if (!LocateMapRow(file, totalPages, tdefPage, row)) return out;
  const Bytes& mp = *row.page;
  const int32_t start = row.start, end = row.end;
  const uint8_t type = mp[start];
  if (type == kInline) {
    // The type byte and the 32-bit first page must fit; a row of exactly 5 bytes has no bitmap and
    // lists nothing.
    if (end - start < kInlineBitmap) return out;
    const int64_t first = Le32(mp.data() + start + kInlineFirstPage);
    for (int32_t i = 0; i < end - start - kInlineBitmap; ++i) {
      const uint8_t b = mp[start + kInlineBitmap + i];
      if (!b) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(b & (1 << bit))) continue;
        // With first = 512, byte 2 holding 0x05 gives pages 512 + 16 + 0 = 528 and 530. The sum is
        // 64-bit because first comes from the file and may lie near the 32-bit limit.
        const int64_t p = first + 8 * static_cast<int64_t>(i) + bit;
        if (p > 0 && p < totalPages) out.push_back(static_cast<int32_t>(p));
        if (p >= totalPages) beyond(p);
      }
    }
  } else if (type == kReference) {
    // A 69-byte row has (69 - 1) / 4 = 17 slots; leftover bytes are ignored.
    const int32_t n = (end - (start + 1)) / kReferenceSlotSize;
    for (int32_t m = 0; m < n; ++m) {
      const int32_t mpn = Le32(mp.data() + start + kReferenceSlots + kReferenceSlotSize * m);
      // A bitmap page past the end is reported like a listed page, since whatever its bits list
      // cannot be read either.
      if (mpn >= totalPages) beyond(mpn);
      if (mpn <= 0 || mpn >= totalPages) continue;
      const PageRef bm = CatalogReader::ReadPage(file, totalPages, mpn);
      if ((*bm)[0] != page::kTypeUsageMap) continue;
      for (int j = kMapPageBitmap; j < page::kPageSize; ++j) {
        const uint8_t b = (*bm)[j];
        if (!b) continue;
        for (int bit = 0; bit < 8; ++bit) {
          if (!(b & (1 << bit))) continue;
          // The slot's index fixes the range its bitmap covers: slot 1, bitmap byte 10, bit 3 is
          // page 32736 + 80 + 3 = 32819. Skipping an empty slot therefore does not shift the
          // ranges after it.
          const int64_t p = static_cast<int64_t>(m) * kPagesPerMapPage + (j - kMapPageBitmap) * 8 + bit;
          if (p > 0 && p < totalPages) out.push_back(static_cast<int32_t>(p));
          if (p >= totalPages) beyond(p);
        }
      }
    }
  }
  return out;
}

bool UsageMapLists(FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t pageNumber) {
  using namespace usagemap;
  if (pageNumber <= 0 || pageNumber >= totalPages) return false;
  MapRow row;
  try {
    if (!LocateMapRow(file, totalPages, tdefPage, row)) return false;
  } catch (const rt::Error&) {
    return false;
  }
  const Bytes& mp = *row.page;
  const uint8_t type = mp[row.start];
  if (type == kInline) {
    if (row.end - row.start < kInlineBitmap) return false;
    // Runs the sum in DecodeUsageMap backwards: page 530 with a first page of 512 gives 18, so
    // byte 2, bit 2. In 64 bits the subtraction cannot overflow when the stored first page is
    // negative.
    const int64_t rel = pageNumber - static_cast<int64_t>(Le32(mp.data() + row.start + kInlineFirstPage));
    if (rel < 0 || rel >= 8 * static_cast<int64_t>(row.end - row.start - kInlineBitmap)) return false;
    return (mp[static_cast<size_t>(row.start + kInlineBitmap + rel / 8)] >> (rel % 8)) & 1;
  }
  if (type != kReference) return false;
  // Page 32819 gives slot 1 and bit 83, which is byte 10, bit 3 of the bitmap.
  const int32_t m = pageNumber / kPagesPerMapPage, bit = pageNumber % kPagesPerMapPage;
  if (m >= (row.end - (row.start + 1)) / kReferenceSlotSize) return false;
  const int32_t mpn = Le32(mp.data() + row.start + kReferenceSlots + kReferenceSlotSize * m);
  if (mpn <= 0 || mpn >= totalPages) return false;
  const PageRef bm = CatalogReader::ReadPage(file, totalPages, mpn);
  return (*bm)[0] == page::kTypeUsageMap && (((*bm)[kMapPageBitmap + bit / 8] >> (bit % 8)) & 1);
}

std::vector<int32_t> FindAllDataPages(FileEngine& file, int32_t totalPages, int32_t tdefPage) {
  if (totalPages <= 0 || tdefPage <= 0) return {};
  // Declared outside the try so that a page noted before a read error still reaches the check
  // below and raises.
  int64_t beyond = -1;
  try {
    std::vector<int32_t> pages = DecodeUsageMap(file, totalPages, tdefPage, &beyond);
    if (beyond < 0 && !pages.empty()) return pages;
  } catch (const rt::Error&) {
    // An unreadable map falls back to the scan below.
  }
  if (beyond >= 0) {
    RaiseMissingPage(u"FindAllDataPages", static_cast<int32_t>(std::min<int64_t>(beyond, INT32_MAX)),
                     u"the usage map of the table defined at page " + Dec(tdefPage), totalPages);
  }
  // Outside the try, so a failed scan raises instead of passing for a table without pages.
  BuildPageOwnerDirectory(file, totalPages);
  std::vector<int32_t> out;
  const PageOwnerDirectory& directory = file.directory;
  if (!directory.built) return out;
  for (size_t p = 0; p < directory.owner.size() && p < static_cast<size_t>(totalPages); ++p) {
    if (directory.owner[p] != tdefPage) continue;
    // The directory may predate a release of the page: only a page that is
    // still the table's data page counts.
    const Bytes page = CatalogReader::ReadPageBytes(file, totalPages, static_cast<int32_t>(p));
    if (page[0] == page::kTypeData && Le32(page.data() + datapage::kOwnerOffset) == tdefPage) {
      out.push_back(static_cast<int32_t>(p));
    }
  }
  return out;
}

namespace {
// The owning definition page of a data page from its header; -1 for any
// other page, long-value pages included.
int32_t OwnerOfPage(const uint8_t* h) {
  if (h[0] != page::kTypeData) return -1;
  const int32_t o = Le32(h + datapage::kOwnerOffset);
  // A page of zeros ends here at the latest, as its owner field reads 0; the fill after a short
  // read in BuildPageOwnerDirectory relies on that. The long-value marker stands in the owner
  // field itself, so it must not be taken for a page number.
  if (o <= 0 || std::memcmp(h + datapage::kOwnerOffset, datapage::kLongValueMarker, 4) == 0) return -1;
  return o;
}
}  // namespace

void BuildPageOwnerDirectory(FileEngine& file, int32_t totalPages) {
  const int16_t fileNumber = file.fileNumber;
  PageOwnerDirectory& directory = file.directory;
  if (directory.built && directory.pageCount == totalPages && totalPages > 0) return;
  if (totalPages <= 0) return;
  // Filled aside and swapped in at the end, so an error during the scan leaves the previous
  // directory whole.
  std::vector<int32_t> owner(static_cast<size_t>(totalPages), -1);
  // Page headers are read straight from the file, a run of pages at a time.
  constexpr int32_t kRun = 64;
  std::vector<uint8_t> chunk(static_cast<size_t>(kRun) * page::kPageSize);
  WithFileErrors(u"BuildPageOwnerDirectory", [&] {
    for (int32_t first = 0; first < totalPages; first += kRun) {
      // 150 pages are read in runs of 64, 64 and 22.
      const int32_t count = std::min(kRun, totalPages - first);
      const size_t want = static_cast<size_t>(count) * page::kPageSize;
      const size_t got = sys::ReadAt(fileNumber, static_cast<uint64_t>(first) * page::kPageSize, chunk.data(), want);
      // The buffer still holds the previous run, so the part not read must be cleared or old
      // headers would be credited to these pages.
      if (got < want) std::memset(chunk.data() + got, 0, want - got);
      for (int32_t k = 0; k < count; ++k) {
        owner[static_cast<size_t>(first + k)] = OwnerOfPage(chunk.data() + static_cast<size_t>(k) * page::kPageSize);
      }
    }
    return 0;
  });
  // Pages a transaction of this process holds are not in the file yet (J8).
  ForEachPendingPage(file, [&](int32_t p, const Bytes& image) {
    // Replaces what the scan found, so this pass has to come second.
    if (p >= 0 && p < totalPages) owner[static_cast<size_t>(p)] = OwnerOfPage(image.data());
  });
  directory.owner.swap(owner);
  directory.built = true;
  directory.pageCount = totalPages;
}

void RecordPageOwner(FileEngine& file, int32_t page, int32_t owner) {
  if (page < 0) return;
  PageOwnerDirectory& directory = file.directory;
  // Nothing to keep up yet: a later build reads the page's header itself.
  if (!directory.built) return;
  if (static_cast<size_t>(page) >= directory.owner.size()) {
    directory.owner.resize(static_cast<size_t>(page) + 1, -1);
    // The count grows with the array, or the next build would see a different count and scan
    // again. Adding page 100 to a 100-page directory makes both 101.
    directory.pageCount = std::max(directory.pageCount, page + 1);
  }
  directory.owner[static_cast<size_t>(page)] = owner;
}

}  // namespace storage
