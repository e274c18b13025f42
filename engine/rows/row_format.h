// Stored row layout (one row of a data page) and the column type codes.
//
//   offset 0          2 bytes   column count C the row was written with
//   offset 2          F bytes   fixed area: fixed column at 2 + FixedOffset
//   offset 2+F        D bytes   variable data, back to back in VarIndex order
//   offset 2+F+D      2 bytes   end-of-data word (holds its own offset)
//   then              2V bytes  variable offsets, VarIndex V-1 first, 0 last
//   then              2 bytes   variable-column count V
//   then              M bytes   null mask, M = (C + 7) / 8, bit k = column k
//
// The three fields between the variable data and the mask exist only when the
// table has variable columns. Offsets count from the row's first byte and are
// full 16-bit values; no row exceeds kMaxRowSize.
#pragma once

#include <cstdint>

namespace rows::rowfmt {

inline constexpr int kColumnCountOffset = 0;
inline constexpr int kFixedAreaOffset = 2;     // fixed column bytes at 2 + FixedOffset
inline constexpr int kEndOfDataSize = 2;
inline constexpr int kVarCountSize = 2;
inline constexpr int kVarEntrySize = 2;
inline constexpr int kMaxRowSize = 4080;

// Mask length for a column count.
constexpr int MaskLength(int columnCount) { return (columnCount + 7) / 8; }

}  // namespace rows::rowfmt

namespace rows::coltype {

inline constexpr int32_t kBoolean = 1;
inline constexpr int32_t kByte = 2;
inline constexpr int32_t kInteger = 3;
inline constexpr int32_t kLong = 4;
inline constexpr int32_t kCurrency = 5;
inline constexpr int32_t kSingle = 6;
inline constexpr int32_t kDouble = 7;
inline constexpr int32_t kDateTime = 8;
inline constexpr int32_t kBinary = 9;
inline constexpr int32_t kText = 10;
inline constexpr int32_t kOle = 11;
inline constexpr int32_t kMemo = 12;
inline constexpr int32_t kGuid = 15;
inline constexpr int32_t kNumeric = 16;
inline constexpr int32_t kAttachment = 18;
inline constexpr int32_t kBigInt = 19;

}  // namespace rows::coltype
