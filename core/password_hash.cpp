/*
 * Turns passwords into hash texts that name their own form, and checks passwords against such
 * texts. New hashes use scrypt; a check picks the form from the stored prefix, computes the digest
 * again with the stored salt and parameters, and compares hexadecimal texts. Both forms mix in the
 * pepper, so a stored hash matches only while the pepper stays the same. Failures of the system's
 * crypto calls are raised as rt::Error.
 */
#include "core/password_hash.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/security_settings.h"
#include "sys/crypto.h"
#include "sys/error.h"

namespace core {

namespace {

// Part of the stored form: the text does not record the count, so another value would make
// existing sha256$ hashes fail.
constexpr int kHashRounds = 500;
constexpr std::u16string_view kScryptPrefix = u"scrypt$";
constexpr std::u16string_view kSha256Prefix = u"sha256$";
constexpr size_t kDigestDigits = 64;

// Bounds of the parameters a stored hash may ask for: beyond them a file
// could make one sign-in take minutes or gigabytes.
constexpr int32_t kMaxLog2N = 20, kMaxR = 32, kMaxP = 16;
// 256 MiB. The single limits alone would let through 128 * 32 * 2^20 bytes, which is 4 GiB.
constexpr uint64_t kMaxScryptMemory = uint64_t{256} << 20;

// ReadScryptCost parses exactly this layout, so the two must change together. The default cost
// gives "scrypt$ln=14,r=8,p=1$".
std::u16string ScryptPrefixOf(const ScryptCost& cost) {
  return std::u16string(kScryptPrefix) + u"ln=" + rt::IntToText(cost.log2N) + u",r=" + rt::IntToText(cost.r) +
         u",p=" + rt::IntToText(cost.p) + u"$";
}

// Reads "<key><decimal>" at text[at..], moving at past it.
bool ReadNumber(std::u16string_view text, size_t& at, std::u16string_view key, int32_t& value) {
  if (text.substr(at, key.size()) != key) return false;
  at += key.size();
  int64_t v = 0;
  const size_t start = at;
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < 4) v = v * 10 + (text[at++] - u'0');
  // At least one digit is required and at most four are taken, so the value fits easily. With
  // "ln=12345" the 5 is left over and the search for ",r=" then fails.
  if (at == start) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// The parameters of a stored scrypt hash and where its digest starts.
std::optional<ScryptCost> ReadScryptCost(std::u16string_view stored, size_t& digestAt) {
  if (!stored.starts_with(kScryptPrefix)) return std::nullopt;
  ScryptCost cost;
  size_t at = kScryptPrefix.size();
  if (!ReadNumber(stored, at, u"ln=", cost.log2N) || !ReadNumber(stored, at, u",r=", cost.r) ||
      !ReadNumber(stored, at, u",p=", cost.p) || at >= stored.size() || stored[at] != u'$')
    return std::nullopt;
  if (cost.log2N < 1 || cost.log2N > kMaxLog2N || cost.r < 1 || cost.r > kMaxR || cost.p < 1 || cost.p > kMaxP)
    return std::nullopt;
  // The range checks above must come first: they keep the shift and the product within 64 bits.
  // ln=14,r=8 needs 16 MiB and passes; ln=20,r=8 needs 1 GiB and is refused.
  if (uint64_t{128} * static_cast<uint64_t>(cost.r) * (uint64_t{1} << cost.log2N) > kMaxScryptMemory)
    return std::nullopt;
  digestAt = at + 1;
  // Only the length is checked, not that the characters are hexadecimal; UnmatchablePasswordHash
  // relies on this. The subtraction cannot wrap, because the closing $ was found inside the text.
  if (stored.size() - digestAt != kDigestDigits) return std::nullopt;
  return cost;
}

std::u16string ScryptDigest(std::u16string_view password, std::u16string_view salt, const ScryptCost& cost) {
  const std::string secret = rt::Utf16ToUtf8(PasswordPepper() + std::u16string(password));
  // The salt's characters are used as they stand, not decoded from hexadecimal, so a 24-digit salt
  // enters as 24 bytes.
  const std::string saltBytes = rt::Utf16ToUtf8(salt);
  std::array<uint8_t, 32> out{};
  try {
    sys::Scrypt(secret.data(), secret.size(), saltBytes.data(), saltBytes.size(), uint64_t{1} << cost.log2N,
                static_cast<uint64_t>(cost.r), static_cast<uint64_t>(cost.p), out.data(), out.size());
  } catch (const sys::SysError&) {
    rt::Raise(rt::OnBase(3000), u"HashPassword", u"The password hash could not be computed (scrypt failed).");
  }
  return HexDigits(out.data(), out.size());
}

}  // namespace

std::u16string HexDigits(const unsigned char* bytes, size_t count) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // High half first, so the byte 0x3A gives "3a".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

bool SameSecretText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  char16_t diff = 0;
  // Differences are gathered without an early exit, so the time does not show where the texts
  // part. Unequal lengths return at once above.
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
  // 12 bytes become the 24 digits of the salt.
  std::array<unsigned char, 12> r{};
  try {
    sys::RandomBytes(r.data(), r.size());
  } catch (const sys::SysError&) {
    rt::Raise(rt::OnBase(3000), u"NewSalt", u"The system's random generator failed.");
  }
  return HexDigits(r.data(), r.size());
}

std::u16string HashPassword(std::u16string_view password, std::u16string_view salt) {
  return ScryptPrefixOf(kPasswordScrypt) + ScryptDigest(password, salt, kPasswordScrypt);
}

std::u16string HashPasswordSha256(std::u16string_view password, std::u16string_view salt) {
  std::u16string h = Sha256Hex(std::u16string(salt) + PasswordPepper() + std::u16string(password));
  // Each round hashes the previous digest's hexadecimal text, not its bytes. The round numbers 1
  // to 500 enter the input, so the start and the separators are fixed by the hashes already
  // stored.
  for (int i = 1; i <= kHashRounds; ++i) h = Sha256Hex(std::u16string(salt) + u":" + rt::IntToText(i) + u":" + h);
  return std::u16string(kSha256Prefix) + h;
}

bool VerifyPassword(std::u16string_view password, std::u16string_view salt, std::u16string_view stored) {
  size_t digestAt = 0;
  // The cost comes from the stored text, not from kPasswordScrypt, so hashes made with another
  // cost within the bounds still verify.
  if (const std::optional<ScryptCost> cost = ReadScryptCost(stored, digestAt))
    return SameSecretText(ScryptDigest(password, salt, *cost), stored.substr(digestAt));
  // The length test spares 501 digests on a text that cannot match. HashPasswordSha256 returns its
  // prefix too, so whole texts are compared here, unlike the scrypt branch.
  if (stored.starts_with(kSha256Prefix) && stored.size() == kSha256Prefix.size() + kDigestDigits)
    return SameSecretText(HashPasswordSha256(password, salt), stored);
  return false;
}

// The 64 dashes satisfy the length check, so VerifyPassword does the full scrypt work, and the
// comparison fails because HexDigits yields no dash.
std::u16string UnmatchablePasswordHash() {
  return ScryptPrefixOf(kPasswordScrypt) + std::u16string(kDigestDigits, u'-');
}

bool IsCurrentPasswordHash(std::u16string_view stored) {
  size_t digestAt = 0;
  const std::optional<ScryptCost> cost = ReadScryptCost(stored, digestAt);
  // A cheaper and a dearer cost both count as not current, as does any text that ReadScryptCost
  // refuses.
  return cost && cost->log2N == kPasswordScrypt.log2N && cost->r == kPasswordScrypt.r &&
         cost->p == kPasswordScrypt.p;
}

}  // namespace core
