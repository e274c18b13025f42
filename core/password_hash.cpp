#include "core/password_hash.h"

#include <array>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/security_settings.h"
#include "sys/crypto.h"
#include "sys/error.h"

namespace core {

namespace {
constexpr int kHashRounds = 500;
}  // namespace

std::u16string HexDigits(const unsigned char* bytes, size_t count) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

bool SameSecretText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  char16_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<char16_t>(a[i] ^ b[i]);
  return diff == 0;
}

std::u16string Sha256Hex(std::u16string_view text) {
  const std::string bytes = rt::Utf16ToUtf8(text);
  try {
    const sys::Sha256Digest d = sys::Sha256(bytes.data(), bytes.size());
    return HexDigits(d.data(), d.size());
  } catch (const sys::SysError&) {
    rt::Raise(rt::OnBase(3000), u"Sha256Hex", u"The SHA-256 digest could not be computed.");
  }
}

std::u16string NewSalt() {
  std::array<unsigned char, 12> r{};
  try {
    sys::RandomBytes(r.data(), r.size());
  } catch (const sys::SysError&) {
    rt::Raise(rt::OnBase(3000), u"NewSalt", u"The system's random generator failed.");
  }
  return HexDigits(r.data(), r.size());
}

std::u16string HashPassword(std::u16string_view password, std::u16string_view salt) {
  std::u16string h = Sha256Hex(std::u16string(salt) + PasswordPepper() + std::u16string(password));
  for (int i = 1; i <= kHashRounds; ++i) h = Sha256Hex(std::u16string(salt) + u":" + rt::IntToText(i) + u":" + h);
  return u"sha256$" + h;
}

}  // namespace core
