// Usage maps: one row of a data page (inline or reference map), the bitmap
// pages of a reference map, and the database-wide map on page 1.
#pragma once

#include <cstdint>

#include "engine/storage/page_format.h"

namespace storage::usagemap {

// A map is named by a row pointer: page * 256 + row.
inline constexpr int32_t kRowMask = 0xFF;
inline constexpr int32_t kPageMask = 0xFFFFFF;
inline constexpr int32_t MakeRowPointer(int32_t pageNumber, int32_t row) { return pageNumber * 256 + row; }

// Map row.
inline constexpr int kMapType = 0;           // 1 byte
inline constexpr uint8_t kInline = 0;
inline constexpr uint8_t kReference = 1;
inline constexpr int kInlineFirstPage = 1;   // 32-bit first page covered
inline constexpr int kInlineBitmap = 5;      // bitmap bytes to the end of the row
inline constexpr int kReferenceSlots = 1;    // 32-bit map page numbers, 0 = none
inline constexpr int kReferenceSlotSize = 4;

// Map page (page type 5) of a reference map.
inline constexpr int kMapPageBitmap = 4;
inline constexpr int32_t kPagesPerMapPage = (page::kPageSize - kMapPageBitmap) * 8;  // 32736

// Page 1 as a bitmap page: a set bit marks a used page.
inline constexpr int kGlobalBitmap = 8;
inline constexpr int32_t kGlobalMapPages = (page::kPageSize - kGlobalBitmap) * 8;   // 32704
// Page 1 as a data page: row 0 is a map in which a set bit marks a free page.
inline constexpr int32_t kGlobalMapRowPointer = 256;

// The inline map row that a new table gets: 64 bitmap bytes (512 pages).
inline constexpr int kNewInlineRowLength = 69;

}  // namespace storage::usagemap
