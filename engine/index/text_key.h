// Text sort keys: the bytes a Text or Memo key column contributes to an index
// key. Their unsigned byte order ignores case, puts each printable ASCII
// character at a fixed weight and lets hyphens and apostrophes only break
// ties. Two schemes exist, chosen by the file's text sort order: scheme 1 has
// one code byte per character (two for a few symbols), scheme 2 a group byte
// and a weight byte per character. Texts with a character outside printable
// ASCII use the locale sort key instead.
//
// The tables are process-wide and never reset: the key calibration corrects
// them from a file's stored entries and later files start from what it
// learned.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/bytes.h"

namespace idx {

// The process-wide text key tables, indexed by the lower-cased character's
// code unit (0..127).
struct TextKeyState {
  int32_t TextKeyScheme = 0;  // 1 = scheme 1, any other value = scheme 2; 0 until initialised
  uint8_t Scheme1Prefix[128] = {};   // byte before a character's scheme-1 code; 0 = none
  uint8_t Scheme1Code[128] = {};
  uint8_t Scheme2Group[128] = {};
  uint8_t Scheme2Weight[128] = {};
  int32_t Scheme1UnderscoreLength = 2;    // 2: prefix then code; 1: the code alone
  uint8_t Scheme1UnderscorePrefix = 0x2B;
  int32_t Scheme2UnderscoreLength = 2;    // 2: group and weight; 1: the weight alone
  bool TextKeyTablesReady = false;
};

TextKeyState& TextKeys();

// Fills the tables once per process; later calls return at once. A scheme set
// before the first call is kept.
void InitTextKeyTables();

// The sort key of a text; never fails. "" gives 01 00.
storage::Bytes EncodeTextKey(std::u16string text);

// The locale path on its own: the primary weights of the en-US collation of
// the text (lower-cased first) followed by 01 00; 01 00 when no key can be made
// or it would pass 1024 bytes.
storage::Bytes LocaleTextKey(const std::u16string& text);

}  // namespace idx
