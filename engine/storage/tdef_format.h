// Table definition (TDEF) layout. Offsets count from the first byte of the
// definition string: the whole first page, followed by bytes 8..4095 of each
// continuation page in chain order.
#pragma once

#include <cstdint>

namespace storage::tdef {

// Header of every definition page.
inline constexpr int kPageType = 0;          // 2
inline constexpr int kPageConstant = 1;      // 1
inline constexpr int kFreeBytes = 2;         // 16-bit
inline constexpr int kNextPage = 4;          // 32-bit, 0 on the last page
inline constexpr int kPageHeaderSize = 8;    // bytes of each continuation page not carried
inline constexpr int kMaxContinuationPages = 16;

// Definition fields.
inline constexpr int kDefinitionLength = 8;  // 32-bit, end marker included (not read)
inline constexpr int kTableMarker = 12;      // 32-bit
inline constexpr int kRowCount = 16;         // 32-bit
inline constexpr int kNextAutoNumber = 20;   // 32-bit
inline constexpr int kAutoNumberFlag = 24;   // 1 byte
inline constexpr int kTableType = 40;        // 1 byte
inline constexpr int kMaxColumnCount = 41;   // 16-bit
inline constexpr int kVarColumnCount = 43;   // 16-bit
inline constexpr int kColumnCount = 45;      // 16-bit
inline constexpr int kIndexCount = 47;       // 32-bit logical indexes
inline constexpr int kRealIndexCount = 51;   // 32-bit
inline constexpr int kUsageMapPointer = 55;  // 32-bit row pointer of the page map
inline constexpr int kFreeMapPointer = 59;   // 32-bit row pointer of the free-space map
inline constexpr int kRealIndexCounters = 63;  // 12 bytes per real index

inline constexpr int kRealIndexCounterSize = 12;
inline constexpr int kRealIndexCounterRows = 4;  // within a counter: 32-bit row count
inline constexpr int kColumnBlockSize = 25;
inline constexpr int kRealIndexBlockSize = 52;
inline constexpr int kLogicalIndexEntrySize = 28;
inline constexpr int kLongValueMapEntrySize = 10;
inline constexpr uint16_t kLongValueMapEnd = 0xFFFF;

inline constexpr uint8_t kUserTable = 0x4E;
inline constexpr uint8_t kSystemTable = 0x53;
inline constexpr int32_t kDefaultTableMarker = 1625;
inline constexpr int32_t kRealIndexMarker = 1923;

// Column block (offsets within the 25 bytes).
namespace column {
inline constexpr int kType = 0;
inline constexpr int kTableMarker = 1;      // 32-bit
inline constexpr int kNumber = 5;           // 16-bit
inline constexpr int kVarIndex = 7;         // 16-bit
inline constexpr int kIndex = 9;            // 16-bit
inline constexpr int kSortOrder = 11;       // 16-bit (Text, Memo); Numeric: precision
inline constexpr int kPrecision = 11;
inline constexpr int kScale = 12;
inline constexpr int kSortVersion = 13;     // 16-bit (Text, Memo)
inline constexpr int kFlags = 15;
inline constexpr int kFlags2 = 16;
inline constexpr int kFixedOffset = 21;     // 16-bit
inline constexpr int kLength = 23;          // 16-bit

inline constexpr uint8_t kFlagFixed = 0x01;
inline constexpr uint8_t kFlagAlways = 0x02;
inline constexpr uint8_t kFlagAutoNumber = 0x04;
inline constexpr uint8_t kFlag2Compressed = 0x01;

inline constexpr uint16_t kDefaultSortOrder = 1033;
inline constexpr uint16_t kDefaultSortVersion = 256;
}  // namespace column

// Real-index block (52 bytes).
namespace realindex {
inline constexpr int kMarker = 0;           // 32-bit
inline constexpr int kKeyColumns = 4;       // 10 x (16-bit column number, 1-byte order)
inline constexpr int kMaxKeyColumns = 10;
inline constexpr int kUsageMap = 34;        // 32-bit row pointer
inline constexpr int kRootPage = 38;        // 32-bit
inline constexpr int kFlags = 46;           // 0x01 unique
inline constexpr uint8_t kFlagUnique = 0x01;
}  // namespace realindex

// Logical-index entry (28 bytes).
namespace logicalindex {
inline constexpr int kTableMarker = 0;
inline constexpr int kNumber = 4;
inline constexpr int kRealIndex = 8;
inline constexpr int kRelatedTableType = 12;
inline constexpr int kRelatedIndex = 13;
inline constexpr int kRelatedTablePage = 17;
inline constexpr int kCascadeUpdates = 21;
inline constexpr int kCascadeDeletes = 22;
inline constexpr int kIndexType = 23;
inline constexpr uint8_t kPrimaryKey = 1;
inline constexpr uint8_t kForeignKey = 2;
}  // namespace logicalindex

}  // namespace storage::tdef
