// Text sort keys: the bytes a Text or Memo key column contributes to an index
// key. Their unsigned byte order ignores case, puts each printable ASCII
// character at a fixed weight and lets hyphens and apostrophes only break
// ties. Two schemes exist, chosen by the file's text sort order: scheme 1 has
// one code byte per character (two for a few symbols), scheme 2 a group byte
// and a weight byte per character. Texts with a character outside printable
// ASCII use the locale sort key instead.
//
// The tables belong to one open file (see FileTextKeys in
// text_key_calibration.h): they are fitted to the file when it is opened, and
// the key calibration corrects them from that file's stored entries only, so
// that two files open side by side each keep their own scheme and codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/bytes.h"

namespace idx {

// The underscore: both schemes give it a code of its own length
// (Scheme1UnderscoreLength, Scheme2UnderscoreLength).
inline constexpr char16_t kUnderscore = u'_';

// The text key tables of one file, indexed by the lower-cased character's
// code unit (0..127). A new state holds the initial tables and scheme 1.
struct TextKeyState {
  TextKeyState();

  int32_t TextKeyScheme = 1;  // 1 = scheme 1, any other value = scheme 2
  uint8_t Scheme1Prefix[128] = {};   // byte before a character's scheme-1 code; 0 = none
  uint8_t Scheme1Code[128] = {};
  uint8_t Scheme2Group[128] = {};
  uint8_t Scheme2Weight[128] = {};
  int32_t Scheme1UnderscoreLength = 2;    // 2: prefix then code; 1: the code alone
  uint8_t Scheme1UnderscorePrefix = 0x2B;
  int32_t Scheme2UnderscoreLength = 2;    // 2: group and weight; 1: the weight alone
  bool SchemeFixed = false;     // the file's catalog set the scheme: learning never changes it
  bool CatalogLearned = false;  // codes were learned from the file's MSysObjects index

  // Every member equal (the code tables compared as bytes).
  bool operator==(const TextKeyState& other) const;
};

// Puts the initial tables and settings into keys (scheme 1, nothing fixed or
// learned).
void InitTextKeyTables(TextKeyState& keys);

// The sort key of a text under the given tables; never fails. "" gives 01 00.
storage::Bytes EncodeTextKey(std::u16string_view text, const TextKeyState& keys);
// The same key appended to out.
void AppendTextKey(std::u16string_view text, const TextKeyState& keys, storage::Bytes& out);
// Whether key is the sort key of a text of printable ASCII characters (or
// of ""), compared byte by byte as it would be made; nullopt for any other
// text, whose key only EncodeTextKey makes.
std::optional<bool> TextKeyIs(std::u16string_view text, const TextKeyState& keys, std::span<const uint8_t> key);

// The locale path on its own: the primary weights of the en-US collation of
// the text (lower-cased first) followed by 01 00; 01 00 when no key can be made
// or it would pass 1024 bytes.
storage::Bytes LocaleTextKey(const std::u16string& text);

}  // namespace idx
