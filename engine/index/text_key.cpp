/*
 * Turns text into bytes whose unsigned order is the sort order of an index, and checks stored keys
 * against a text. Printable ASCII goes through one generator, PutAsciiTextKey, which hands out the
 * key a byte at a time: AppendTextKey writes those bytes, while TextKeyIs compares them and stops
 * at the first difference. Other text takes its key from the ICU collator in LocaleTextKey. The
 * codes come from the caller's TextKeyState, which InitTextKeyTables fills and which may be
 * changed later, so a key matches only under the tables it was made with.
 */
#include "engine/index/text_key.h"

#include <unicode/ucol.h>

#include <cstring>
#include <memory>

#include "automation/text.h"

namespace idx {

namespace {

// Codes of one symbol under both schemes; a prefix1 of 0 means no prefix byte. The caret, for
// example, is 2B 02 in scheme 1 and 07 43 in scheme 2.
struct CodeRow {
  char16_t c;
  uint8_t prefix1, code1, group2, weight2;
};

// Initial codes of the printable characters; every code not listed is 0.
constexpr uint8_t kDigitCode1[10] = {0x36, 0x38, 0x3A, 0x3C, 0x3E, 0x40, 0x42, 0x44, 0x46, 0x48};
constexpr uint8_t kDigitWeight2[10] = {0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21};
constexpr uint8_t kLetterCode1[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59, 0x5B, 0x5C, 0x5E, 0x60,
                                      0x62, 0x64, 0x66, 0x68, 0x69, 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
constexpr uint8_t kLetterWeight2[26] = {0x02, 0x09, 0x0A, 0x1A, 0x21, 0x23, 0x25, 0x2C, 0x32, 0x35, 0x36, 0x48, 0x51,
                                        0x70, 0x7C, 0x7E, 0x89, 0x8A, 0x91, 0x99, 0x9F, 0xA2, 0xA4, 0xA6, 0xA7, 0xA9};
// Hyphen and apostrophe have no row here: they get no code in the main part of a key and appear
// only in its tie-break part.
constexpr CodeRow kSymbols[31] = {
    {u' ', 0x00, 0x07, 0x07, 0x02},  {u'!', 0x00, 0x09, 0x07, 0x1C},  {u'"', 0x00, 0x0A, 0x07, 0x1D},
    {u'#', 0x00, 0x0C, 0x07, 0x1F},  {u'$', 0x00, 0x0E, 0x07, 0x21},  {u'%', 0x00, 0x10, 0x07, 0x23},
    {u'&', 0x00, 0x12, 0x07, 0x25},  {u'(', 0x00, 0x14, 0x07, 0x27},  {u')', 0x00, 0x16, 0x07, 0x2A},
    {u'*', 0x00, 0x18, 0x07, 0x2D},  {u'+', 0x00, 0x2C, 0x08, 0x03},  {u',', 0x00, 0x1A, 0x07, 0x2F},
    {u'.', 0x00, 0x1C, 0x07, 0x33},  {u'/', 0x00, 0x1E, 0x07, 0x35},  {u':', 0x00, 0x20, 0x07, 0x37},
    {u';', 0x00, 0x22, 0x07, 0x3A},  {u'<', 0x00, 0x2E, 0x08, 0x0E},  {u'=', 0x00, 0x30, 0x08, 0x12},
    {u'>', 0x00, 0x32, 0x08, 0x14},  {u'?', 0x00, 0x24, 0x07, 0x3C},  {u'@', 0x00, 0x26, 0x07, 0x3E},
    {u'[', 0x00, 0x27, 0x07, 0x3F},  {u'\\', 0x00, 0x29, 0x07, 0x41}, {u']', 0x00, 0x2A, 0x07, 0x42},
    {u'^', 0x2B, 0x02, 0x07, 0x43},  {u'_', 0x2B, 0x03, 0x07, 0x44},  {u'`', 0x2B, 0x07, 0x07, 0x48},
    {u'{', 0x2B, 0x09, 0x07, 0x4A},  {u'|', 0x2B, 0x0B, 0x07, 0x4C},  {u'}', 0x2B, 0x0D, 0x07, 0x4E},
    {u'~', 0x2B, 0x0F, 0x07, 0x50},
};

constexpr char16_t kHyphen = 45;
constexpr char16_t kApostrophe = 39;
constexpr size_t kLocaleKeyBuffer = 1024;

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// The en-US collator at the strength that ignores case; null when ICU cannot
// open it (every locale key is then 01 00).
UCollator* EnUsCollator() {
  // Opened once, on first use, and shared by later calls. A failed open is remembered as null and
  // not tried again.
  static std::unique_ptr<UCollator, CollatorCloser> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("en_US", &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
      return std::unique_ptr<UCollator, CollatorCloser>();
    }
    ucol_setStrength(c, UCOL_SECONDARY);
    return std::unique_ptr<UCollator, CollatorCloser>(c);
  }();
  return collator.get();
}

}  // namespace

TextKeyState::TextKeyState() { InitTextKeyTables(*this); }

// Calibration compares states with this to see whether the tables changed and whether its
// remembered leaf hashes still hold. A new member that affects keys has to be compared here too,
// or such a change would go unnoticed.
bool TextKeyState::operator==(const TextKeyState& o) const {
  return TextKeyScheme == o.TextKeyScheme && std::memcmp(Scheme1Prefix, o.Scheme1Prefix, sizeof Scheme1Prefix) == 0 &&
         std::memcmp(Scheme1Code, o.Scheme1Code, sizeof Scheme1Code) == 0 &&
         std::memcmp(Scheme2Group, o.Scheme2Group, sizeof Scheme2Group) == 0 &&
         std::memcmp(Scheme2Weight, o.Scheme2Weight, sizeof Scheme2Weight) == 0 &&
         Scheme1UnderscoreLength == o.Scheme1UnderscoreLength && Scheme1UnderscorePrefix == o.Scheme1UnderscorePrefix &&
         Scheme2UnderscoreLength == o.Scheme2UnderscoreLength && SchemeFixed == o.SchemeFixed &&
         CatalogLearned == o.CatalogLearned;
}

void InitTextKeyTables(TextKeyState& s) {
  // Cleared first because the state may hold codes learned from another fit, and the loops below
  // set only some of the entries.
  for (int i = 0; i < 128; ++i) s.Scheme1Prefix[i] = s.Scheme1Code[i] = s.Scheme2Group[i] = s.Scheme2Weight[i] = 0;
  for (int i = 0; i < 10; ++i) {
    s.Scheme1Code[48 + i] = kDigitCode1[i];
    s.Scheme2Group[48 + i] = 0x0D;
    s.Scheme2Weight[48 + i] = kDigitWeight2[i];
  }
  // Only the lower-case letters get codes. The entries for A to Z stay 0, so a character must be
  // lower-cased before it is looked up.
  for (int i = 0; i < 26; ++i) {
    s.Scheme1Code[97 + i] = kLetterCode1[i];
    s.Scheme2Group[97 + i] = 0x0E;
    s.Scheme2Weight[97 + i] = kLetterWeight2[i];
  }
  for (const CodeRow& r : kSymbols) {
    s.Scheme1Prefix[r.c] = r.prefix1;
    s.Scheme1Code[r.c] = r.code1;
    s.Scheme2Group[r.c] = r.group2;
    s.Scheme2Weight[r.c] = r.weight2;
  }
  s.Scheme1UnderscoreLength = 2;
  s.Scheme1UnderscorePrefix = 0x2B;
  s.Scheme2UnderscoreLength = 2;
  s.TextKeyScheme = 1;
  // Clearing this lets learning choose the scheme again, so the scheme of a file's catalog has to
  // be applied after this call, not before it.
  s.SchemeFixed = false;
  s.CatalogLearned = false;
}

storage::Bytes LocaleTextKey(const std::u16string& text) {
  const std::u16string lower = rt::LowerCase(text);
  UCollator* c = EnUsCollator();
  if (c != nullptr && !lower.empty()) {
    uint8_t buffer[kLocaleKeyBuffer];
    // ICU returns the length the whole key needs even when the buffer is too small, so a result
    // above the buffer size means the key is incomplete and must not be used.
    const int32_t n = ucol_getSortKey(c, lower.data(), static_cast<int32_t>(lower.size()), buffer,
                                      static_cast<int32_t>(kLocaleKeyBuffer));
    if (n > 0 && static_cast<size_t>(n) <= kLocaleKeyBuffer) {
      for (int32_t i = 0; i < n; ++i) {
        // ICU separates the levels of a sort key with 01, so the bytes before the first one are
        // the primary weights. Cutting there drops accent differences: "e" and "é" get the same
        // key.
        if (buffer[i] == 0x01) {
          storage::Bytes key(buffer, buffer + i);
          key.push_back(0x01);
          key.push_back(0x00);
          return key;
        }
      }
    }
  }
  // This is also the key of an empty text, so texts that end up here sort together with it.
  return {0x01, 0x00};
}

storage::Bytes EncodeTextKey(std::u16string_view text, const TextKeyState& s) {
  storage::Bytes key;
  AppendTextKey(text, s, key);
  return key;
}

namespace {

// Calls put(b) for each byte of the key of a text of printable ASCII
// characters: the codes, 01, the tie-break part when there are hyphens or
// apostrophes (01 01 01 and four bytes for each), then 00. Stops, false, as
// soon as put answers false.
template <class Put>
bool PutAsciiTextKey(std::u16string_view text, const TextKeyState& s, bool extras, Put&& put) {
  // Characters index tables of 128 entries with no check here, so the callers must first turn away
  // text outside printable ASCII.
  const bool scheme1 = s.TextKeyScheme == 1;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = rt::LowerChar(text[i]);
    // Skipping these gives "co-op" and "coop" the same codes, so they sort side by side and differ
    // only after the 01.
    if (c == kHyphen || c == kApostrophe) continue;
    if (scheme1) {
      if (c == kUnderscore) {
        // The underscore has its own prefix and length fields because calibration can find it
        // stored as one byte or as two.
        if (s.Scheme1UnderscoreLength == 2 && !put(s.Scheme1UnderscorePrefix)) return false;
        if (!put(s.Scheme1Code[kUnderscore])) return false;
      } else {
        if (s.Scheme1Prefix[c] != 0 && !put(s.Scheme1Prefix[c])) return false;
        if (!put(s.Scheme1Code[c])) return false;
      }
    } else if (c == kUnderscore && s.Scheme2UnderscoreLength == 1) {
      if (!put(s.Scheme2Weight[kUnderscore])) return false;
    } else if (!put(s.Scheme2Group[c]) || !put(s.Scheme2Weight[c])) {
      return false;
    }
  }
  // With the initial tables this is lower than the first byte of any character, so a text sorts
  // before its extensions: "a" is 4A 01 00 and "ab" is 4A 4C 01 00.
  if (!put(0x01)) return false;
  if (extras) {
    // A text without hyphens or apostrophes has 00 at this point, so it sorts just before the same
    // text with them.
    if (!put(0x01) || !put(0x01) || !put(0x01)) return false;
    // Each entry is weighted by the number of other characters before it.
    uint32_t p = 0;
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = rt::LowerChar(text[i]);
      if (c != kHyphen && c != kApostrophe) {
        ++p;
        continue;
      }
      // A hyphen at the start gives 80 07, one after two other characters 80 0F. Hyphens and
      // apostrophes do not count themselves, so two in a row get the same weight.
      const uint32_t w = 0x8007 + 4 * p;
      if (!put(static_cast<uint8_t>(w >> 8)) || !put(static_cast<uint8_t>(w)) || !put(0x06) ||
          !put(c == kHyphen ? 0x82 : 0x80))
        return false;
    }
  }
  return put(0x00);
}

}  // namespace

// Works in two passes, so that out grows once to the exact size. In scheme 1 "a-b" counts 2 codes
// and 1 extra, 2 + 2 + 3 + 4 = 11 bytes: 4A 4C 01 01 01 01 80 0B 06 82 00.
void AppendTextKey(std::u16string_view text, const TextKeyState& s, storage::Bytes& out) {
  const size_t n = text.size();
  if (n == 0) {
    out.push_back(0x01);
    out.push_back(0x00);
    return;
  }
  const bool scheme1 = s.TextKeyScheme == 1;

  // First pass: size the codes of the lower-cased characters, and leave for
  // the locale path at the first character outside printable ASCII (the
  // characters before it lower-cased, as the locale key has always seen them).
  size_t codes = 0;
  size_t extras = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = rt::LowerChar(text[i]);
    if (c < 32 || c > 126) {
      std::u16string seen(text);
      for (size_t k = 0; k < i; ++k) seen[k] = rt::LowerChar(seen[k]);
      const storage::Bytes key = LocaleTextKey(seen);
      out.insert(out.end(), key.begin(), key.end());
      return;
    }
    if (c == kHyphen || c == kApostrophe) {
      ++extras;
    } else if (scheme1) {
      // These counts must follow the same conditions as PutAsciiTextKey, because the writing pass
      // below has no bounds check.
      codes += c == kUnderscore ? (s.Scheme1UnderscoreLength == 2 ? 2 : 1) : (s.Scheme1Prefix[c] != 0 ? 2 : 1);
    } else {
      codes += c == kUnderscore && s.Scheme2UnderscoreLength == 1 ? 1 : 2;
    }
  }

  const size_t from = out.size();
  // The 2 is for the closing 01 and 00, the 3 for the 01 01 01 before the tie-break entries. Bytes
  // already in out stay in front of the new key.
  out.resize(from + codes + 2 + (extras == 0 ? 0 : 3 + 4 * extras));
  // Taken after the resize, which may move the buffer.
  uint8_t* k = out.data() + from;
  PutAsciiTextKey(text, s, extras > 0, [&](uint8_t b) {
    *k++ = b;
    return true;
  });
}

std::optional<bool> TextKeyIs(std::u16string_view text, const TextKeyState& s, std::span<const uint8_t> key) {
  if (text.empty()) return key.size() == 2 && key[0] == 0x01 && key[1] == 0x00;
  bool extras = false;
  for (const char16_t c : text) {
    if (c < 32 || c > 126) return std::nullopt;
    extras = extras || c == kHyphen || c == kApostrophe;
  }
  size_t at = 0;
  // The size check inside stops at a key that is too short, and the one after the call rejects a
  // key with bytes left over. It has to come second, since the call is what moves at forward.
  return PutAsciiTextKey(text, s, extras, [&](uint8_t b) { return at < key.size() && key[at++] == b; }) &&
         at == key.size();
}

}  // namespace idx
