/*
 * Adds 69-byte usage-map rows to data pages whose owner is 0. A page comes from the hint kept in
 * file.hints, then from a scan of the low page numbers, then from a new allocation, and
 * CatalogPageHasRoom decides on the first two. The row is built in a memory copy of the page,
 * which is written back once, and then the hint moves to that page for the next call.
 */
#include "engine/catalog/row_placement.h"

#include <algorithm>

#include "engine/rows/data_page.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"

namespace catalog {

namespace {

using storage::datapage::kFreeSpaceOffset;
using storage::datapage::kOwnerOffset;
using storage::datapage::kRowCountOffset;
using storage::page::kPageSize;
constexpr int32_t kSlotTable = storage::datapage::kRowOffsetTable;
// A map row is 1 type byte, a 4-byte first page and 64 bitmap bytes, and 64 * 8 gives these 512
// pages.
constexpr int32_t kBitmapPages = 512;
constexpr int32_t kScanLimit = 128;

int32_t RowCount(const storage::Bytes& page) { return storage::ReadUInt16LE(page, kRowCountOffset); }

// The page's bytes when it is one we may place on, else empty.
storage::Bytes ReadIfRoom(storage::FileEngine& file, int32_t totalPages, int32_t pageNumber, bool needRows) {
  storage::Bytes page = storage::CatalogReader::ReadPageBytes(file, totalPages, pageNumber);
  if (!CatalogPageHasRoom(page)) return {};
  if (needRows && RowCount(page) < 1) return {};
  return page;
}

}  // namespace

bool CatalogPageHasRoom(const storage::Bytes& page) {
  if (page.size() != static_cast<size_t>(kPageSize) || page[storage::page::kTypeOffset] != storage::page::kTypeData)
    return false;
  if (storage::ReadUInt32LE(page, kOwnerOffset) != 0) return false;
  const int32_t rows = RowCount(page);
  if (rows >= kCatalogPageMaxRows) return false;
  const int32_t start = rows::LowestRowOffset(page, rows);
  // The free gap runs from the end of the slot table to the lowest row. It must take 69 row bytes
  // plus a 2-byte slot, 71 in all.
  return start - (kSlotTable + 2 * rows) >= kUsageMapRowSize + 2;
}

int32_t StoreRowOnDataPage(storage::FileEngine& file, int32_t& totalPages, int32_t markPage) {
  storage::WriterPlacementHints& hints = file.hints;
  int32_t pageNumber = 0;
  storage::Bytes page;

  if (hints.placerLastDataPage > 0 && hints.placerLastDataPage < totalPages) {
    page = ReadIfRoom(file, totalPages, hints.placerLastDataPage, false);
    if (!page.empty()) pageNumber = hints.placerLastDataPage;
  }
  const int32_t last = std::min(totalPages - 1, kScanLimit);
  // The scan starts at 1 because pageNumber 0 means that nothing has been found yet.
  for (int32_t p = 1; pageNumber == 0 && p <= last; ++p) {
    page = ReadIfRoom(file, totalPages, p, true);
    if (!page.empty()) pageNumber = p;
  }
  if (pageNumber == 0) {
    pageNumber = storage::PageWriter::AllocateNewPage(file, totalPages, storage::page::kTypeData, 0);
    page = rows::EmptyDataPage(0);
  }

  const int32_t rowCount = RowCount(page);
  const int32_t offset = rows::LowestRowOffset(page, rowCount) - kUsageMapRowSize;
  std::fill(page.begin() + offset, page.begin() + offset + kUsageMapRowSize, uint8_t{0});
  // A page of 512 or more gets a start rounded down to a multiple of 8: 700 gives first 696 and
  // bit 4, while 300 gives first 0 and bit 300.
  const int32_t first = markPage < kBitmapPages ? 0 : markPage - markPage % 8;
  page[offset] = 0x00;  // inline bitmap
  storage::WriteUInt32LE(page, offset + 1, first);
  if (markPage > 0 && markPage - first < kBitmapPages) {
    const int32_t bit = markPage - first;
    page[offset + 5 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  storage::WriteUInt16LE(page, kSlotTable + 2 * rowCount, offset);
  storage::WriteUInt16LE(page, kRowCountOffset, rowCount + 1);
  storage::WriteUInt16LE(page, kFreeSpaceOffset, offset - (kSlotTable + 2 * (rowCount + 1)));

  storage::PageWriter::WritePageBytes(file, totalPages, pageNumber, page);
  // Set after the write returns, so a write that throws leaves the old hint.
  hints.placerLastDataPage = pageNumber;
  return pageNumber * 256 + rowCount;
}

}  // namespace catalog
