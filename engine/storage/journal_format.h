// Rollback journal file: the database path followed by ".journal".
//
//   0   8     magic "QDJRNL02"
//   8   4     page count of the database when the transaction began
//   12  4     record count, rewritten after every appended record
//   16  4     41 BE 02 00
//   20  4     zero
//   24 + 4100 * i       4     page number of record i
//   28 + 4100 * i       4096  image of that page before its first write
//   24 + 4100 * count   16    commit footer "QDCOMMIT" + its bytewise complement
#pragma once

#include <cstdint>

#include "engine/storage/page_format.h"

namespace storage::journal {

inline constexpr char kSuffix[] = ".journal";
inline constexpr char16_t kSuffix16[] = u".journal";

inline constexpr int kMagicOffset = 0;
inline constexpr char kMagic[] = "QDJRNL02";
inline constexpr int kMagicLength = 8;
inline constexpr int kOriginalPageCountOffset = 8;
inline constexpr int kRecordCountOffset = 12;
inline constexpr int kStateOffset = 16;
inline constexpr uint8_t kState[4] = {0x41, 0xBE, 0x02, 0x00};
inline constexpr int kHeaderSize = 24;

inline constexpr int kRecordPageOffset = 0;
inline constexpr int kRecordImageOffset = 4;
inline constexpr int kRecordSize = 4 + page::kPageSize;

inline constexpr char kFooterText[] = "QDCOMMIT";
inline constexpr int kFooterSize = 16;

// The 16 footer bytes: the text, then the complement of each of its bytes.
inline void FooterBytes(uint8_t out[kFooterSize]) {
  for (int k = 0; k < 8; ++k) {
    out[k] = static_cast<uint8_t>(kFooterText[k]);
    out[8 + k] = static_cast<uint8_t>(255 - out[k]);
  }
}
inline bool IsValidFooter(const uint8_t* p) {
  for (int k = 0; k < 8; ++k) {
    if (p[k] != static_cast<uint8_t>(kFooterText[k]) || p[8 + k] != static_cast<uint8_t>(255 - p[k])) return false;
  }
  return true;
}

inline constexpr int64_t RecordPosition(int64_t i) { return kHeaderSize + kRecordSize * i; }

}  // namespace storage::journal
