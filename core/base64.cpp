/*
 * Converts bytes to Base64 text and back, one group at a time, through a 24-bit number that holds
 * three bytes or four 6-bit values. The decoder gets each value from Base64CharValue and takes a
 * text whole or not at all. No state is kept between calls.
 */
#include "core/base64.h"

namespace core {

namespace {
constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::u16string Base64Encode(const uint8_t* bytes, size_t count) {
  std::u16string out;
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t left = count - i;
    // Bytes past the end count as 0: 4D 61 gives v = 0x4D6100, values 19, 22, 4 and the text
    // "TWE=".
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left > 1 ? kAlphabet[(v >> 6) & 63] : u'=';
    out += left > 2 ? kAlphabet[v & 63] : u'=';
  }
  return out;
}

int Base64CharValue(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

size_t Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() < 4 || text.size() % 4 != 0) return 0;
  const size_t pad = text.ends_with(u"==") ? 2 : text.ends_with(u"=") ? 1 : 0;
  // "TWE=" has one pad, so 4 / 4 * 3 - 1 = 2 bytes.
  const size_t count = text.size() / 4 * 3 - pad;
  if (count == 0) return 0;
  bytes.resize(count);
  size_t out = 0;
  for (size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    int v[4];
    for (int k = 0; k < 4; ++k) {
      const char16_t c = text[g + static_cast<size_t>(k)];
      // Padding counts as 0 only in the places it may stand.
      v[k] = (c == u'=' && last && k >= 4 - static_cast<int>(pad)) ? 0 : Base64CharValue(c);
    }
    // A misplaced "=" is -1 here too; bytes from earlier groups are dropped with it.
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) {
      bytes.clear();
      return 0;
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // The bound on out stops the last group before the bytes that padding stands for.
    for (int k = 0; k < 3 && out < count; ++k) bytes[out++] = static_cast<uint8_t>(n >> (16 - 8 * k));
  }
  return count;
}

}  // namespace core
