// Layout of index pages (leaf pages, type 4, and intermediate pages, type 3).
// Every reader and writer of index pages takes its offsets from here.
//
//   0    1  page type (3 intermediate, 4 leaf)
//   1    1  constant 1
//   2    2  free bytes of the entry area (16-bit LE)
//   4    4  owning table's TDEF page
//   8    4  not interpreted, copied with the header
//   12   4  previous leaf (leaf pages)
//   16   4  next leaf (leaf pages)
//   20   4  tail page (intermediate pages): child for keys above the last entry
//   24   2  shared prefix length
//   26   1  not interpreted
//   27 453  entry-end bitmask, bit n = an entry ends before entry-area offset n
//   480     entry area (3616 bytes)
//
// Header fields are little-endian; page numbers inside entries (the row
// pointer of a leaf entry, the child of an intermediate entry) are big-endian.
#pragma once

#include <cstdint>

#include "engine/storage/page_format.h"

namespace idx::page {

using storage::page::kPageSize;  // 4096, as every page of the file

inline constexpr int kTypeOffset = 0;
inline constexpr int kConstantOffset = 1;
inline constexpr int kFreeSpaceOffset = 2;
inline constexpr int kOwnerOffset = 4;
inline constexpr int kPrevPageOffset = 12;
inline constexpr int kNextPageOffset = 16;
inline constexpr int kTailPageOffset = 20;
inline constexpr int kPrefixLengthOffset = 24;
inline constexpr int kBitmaskOffset = 27;
inline constexpr int kBitmaskSize = 453;
inline constexpr int kEntryAreaOffset = 480;
inline constexpr int kEntryAreaSize = 3616;  // == kPageSize - kEntryAreaOffset
inline constexpr int kHeaderCopySize = 27;   // bytes 0..26 carried to pages split from a page

inline constexpr uint8_t kTypeIntermediate = 3;
inline constexpr uint8_t kTypeLeaf = 4;
inline constexpr uint8_t kConstantValue = 1;

// Trailing bytes of an entry: the row pointer of a leaf entry (3-byte data
// page, 1-byte row) or the child page of an intermediate entry (4 bytes).
inline constexpr int kPointerSize = 4;

static_assert(kEntryAreaOffset + kEntryAreaSize == kPageSize);
static_assert(kBitmaskOffset + kBitmaskSize == kEntryAreaOffset);

}  // namespace idx::page
