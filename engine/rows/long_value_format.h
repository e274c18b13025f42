// Long values (Memo and OLE columns).
//
// The row keeps a 12-byte reference as the column's variable bytes:
//   0  3 bytes  length of the value (24-bit)
//   3  1 byte   flags: 0x80 inline, 0x40 one long-value row, 0x00 a chain
//   4  1 byte   slot of the (first) long-value row
//   5  3 bytes  page of the (first) long-value row (24-bit)
//   8  4 bytes  zero
//  12  ...      inline form only: the value's bytes
//
// A long-value page is a data page whose owner field holds "LVAL". Pages this
// system writes hold exactly one row, in slot 0, ending at the page's end. A
// chain row starts with a 4-byte link (next slot, next page in 24 bits, 0 on
// the last row) followed by up to kChainChunk bytes of the value.
#pragma once

#include <cstdint>

namespace rows::lvfmt {

inline constexpr int kRefLengthOffset = 0;     // 24-bit
inline constexpr int kRefFlagsOffset = 3;
inline constexpr int kRefRowOffset = 4;
inline constexpr int kRefPageOffset = 5;       // 24-bit
inline constexpr int kRefSize = 12;            // inline data follows from here

inline constexpr uint8_t kFlagInline = 0x80;
inline constexpr uint8_t kFlagSingleRow = 0x40;
inline constexpr uint8_t kFlagChain = 0x00;

inline constexpr int kLinkSize = 4;            // next slot (1) + next page (3)
inline constexpr int kChainChunk = 4072;       // data bytes of a full chain row
inline constexpr int kInlineMax = 64;          // at most this many bytes inline
inline constexpr int kSingleRowMax = 4000;     // at most this many in one row
inline constexpr int kLowestRowStart = 16;     // header + one slot word
inline constexpr int32_t kMaxLength = 0xFFFFFF;  // the 24-bit length field

}  // namespace rows::lvfmt
