// Page layout shared by every page of a database file, and the header of a
// data page. Every reader and writer of pages takes its offsets from here.
#pragma once

#include <cstdint>

namespace storage::page {

inline constexpr int32_t kPageSize = 4096;
inline constexpr int32_t kJet3PageSize = 2048;

// Byte 0 of every page: its type.
inline constexpr int kTypeOffset = 0;
// Byte 1: 1 on every page this system makes.
inline constexpr int kConstantOffset = 1;
inline constexpr uint8_t kConstantValue = 1;

inline constexpr uint8_t kTypeHeader = 0;      // page 0
inline constexpr uint8_t kTypeData = 1;        // rows, usage-map rows, long values
inline constexpr uint8_t kTypeTableDef = 2;    // table definition chain
inline constexpr uint8_t kTypeUsageMap = 5;    // bitmap page of a reference map
inline constexpr uint8_t kTypeReleased = 9;    // free page, reusable from kFirstReusablePage

// Fixed positions of the file.
inline constexpr int32_t kGlobalMapPage = 1;
inline constexpr int32_t kSystemCatalogPage = 2;  // MSysObjects definition
inline constexpr int32_t kFirstReusablePage = 52; // pages 0..51 are never reused

// Largest page that may exist: a page must end before byte 2147483647.
inline constexpr int64_t kFileSizeLimit = 2147483647;

}  // namespace storage::page

namespace storage::datapage {

// Data page header (page type 1).
inline constexpr int kFreeSpaceOffset = 2;   // 16-bit
inline constexpr int kOwnerOffset = 4;       // 32-bit first TDEF page of the owner, or "LVAL"
inline constexpr int kReservedOffset = 8;    // 32-bit, zero
inline constexpr int kRowCountOffset = 12;   // 16-bit slots, deleted ones included
inline constexpr int kRowOffsetTable = 14;   // 16-bit slot words, 2 bytes each
inline constexpr int kHeaderSize = 14;
inline constexpr int kEmptyFreeSpace = 4096 - kHeaderSize;  // 4082
// Highest slot number a row may take: row pointers keep the slot in one byte.
inline constexpr int32_t kMaxSlotNumber = 255;

// Slot word: start offset in the low 13 bits plus two flags.
inline constexpr uint16_t kSlotOffsetMask = 0x1FFF;
inline constexpr uint16_t kSlotPointer = 0x4000;
inline constexpr uint16_t kSlotOverflow = 0x8000;
inline constexpr uint16_t kSlotDeleted = 0xC000;

// Long-value pages carry these four bytes where a data page has its owner.
inline constexpr uint8_t kLongValueMarker[4] = {'L', 'V', 'A', 'L'};

}  // namespace storage::datapage
