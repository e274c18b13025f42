// Page 0 of a database file: the bytes the header checks read.
#pragma once

#include <cstdint>

namespace storage::header {

inline constexpr int kCheckedBytes = 32;      // bytes of page 0 read by the checks
inline constexpr int kMagicOffset = 0;        // 00 01 00 00
inline constexpr uint8_t kMagic[4] = {0x00, 0x01, 0x00, 0x00};
inline constexpr int kSignatureOffset = 4;    // ANSI text padded with zero bytes
inline constexpr int kSignatureLength = 16;
inline constexpr int kVersionOffset = 20;
inline constexpr int kVersionByte2Offset = 21;

inline constexpr char16_t kJetSignature[] = u"Standard Jet DB";
inline constexpr char16_t kAceSignature[] = u"Standard ACE DB";

inline constexpr uint8_t kJet3Version = 0;
inline constexpr uint8_t kJet4Version = 1;
inline constexpr uint8_t kAce12Version = 2;

}  // namespace storage::header
