#include "core/base64.h"

#include <utility>

namespace core {

namespace {
constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::u16string Base64Encode(const uint8_t* bytes, size_t count) {
  std::u16string out;
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    const size_t left = count - i;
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
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) {
      bytes.clear();
      return 0;
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    for (int k = 0; k < 3 && out < count; ++k) bytes[out++] = static_cast<uint8_t>(n >> (16 - 8 * k));
  }
  return count;
}

}  // namespace core

namespace core {

size_t Base64DecodeLenient(std::u16string_view text, std::vector<uint8_t>& bytes) {
  if (text.empty()) return 0;
  if (text.size() >= 5) {
    std::u16string head(text.substr(0, 5));
    for (char16_t& c : head)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    const size_t comma = text.find(u',');
    if (head == u"data:" && comma != std::u16string_view::npos) text.remove_prefix(comma + 1);
  }
  if (text.empty()) return 0;
  std::vector<uint8_t> out;
  out.reserve((text.size() + 3) / 4 * 3);
  int group[4];
  int n = 0;
  for (char16_t c : text) {
    if (c == u'=') break;
    int v = c == u'-' ? 62 : c == u'_' ? 63 : Base64CharValue(c);
    if (v < 0) continue;
    group[n++] = v;
    if (n == 4) {
      out.push_back(static_cast<uint8_t>(group[0] * 4 + group[1] / 16));
      out.push_back(static_cast<uint8_t>((group[1] % 16) * 16 + group[2] / 4));
      out.push_back(static_cast<uint8_t>((group[2] % 4) * 64 + group[3]));
      n = 0;
    }
  }
  if (n >= 2) out.push_back(static_cast<uint8_t>(group[0] * 4 + group[1] / 16));
  if (n == 3) out.push_back(static_cast<uint8_t>((group[1] % 16) * 16 + group[2] / 4));
  bytes = std::move(out);
  return bytes.size();
}

}  // namespace core
