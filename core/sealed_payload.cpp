/*
 * Turns text into a sealed string and back. Sealing derives a key text from a new salt and the
 * installation's key, XORs the UTF-8 bytes with a keystream, and computes the tag over the Base64
 * result. Opening splits the string at its colons, derives the same key text from the salt it
 * finds, and compares the tag before it decodes and XORs again. Both directions use the same
 * helpers and labels, so changing any of these makes payloads already stored impossible to open.
 */
#include "core/sealed_payload.h"

#include <vector>

#include "app/crash_log.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/base64.h"
#include "core/password_hash.h"
#include "core/security_settings.h"
#include "sys/crypto.h"
#include "sys/error.h"

namespace core {

namespace {

// Fixed texts of the construction (10, 1, 5 and 5 characters); sealer and
// opener must agree on them.
constexpr std::u16string_view kDerivationLabel = u"QD-SEAL-V1";
constexpr std::u16string_view kDerivationSeparator = u"|";
constexpr std::u16string_view kTagLabel = u"|MAC|";
constexpr std::u16string_view kCounterLabel = u"|CTR|";
constexpr size_t kTagDigits = 16;

std::u16string DerivedKeyText(std::u16string_view salt) {
  return Sha256Hex(std::u16string(kDerivationLabel) + std::u16string(salt) + std::u16string(kDerivationSeparator) +
                   ProtectedRuntimeKey());
}

// Raises when the digest fails.
std::u16string IntegrityTag(const std::u16string& derivedKey, std::u16string_view ciphertext) {
  // The HMAC key is the hexadecimal key text itself, 64 bytes long, and not the 32 digest bytes it
  // spells.
  const std::string key = rt::Utf16ToUtf8(derivedKey);
  const std::string message = rt::Utf16ToUtf8(derivedKey + std::u16string(kTagLabel) + std::u16string(ciphertext));
  try {
    const sys::Sha256Digest mac = sys::HmacSha256(key.data(), key.size(), message.data(), message.size());
    // Sixteen hexadecimal digits keep the first 8 of the 32 bytes of the HMAC.
    return HexDigits(mac.data(), mac.size()).substr(0, kTagDigits);
  } catch (const sys::SysError&) {
    rt::Raise(rt::OnBase(3000), u"SealPayload", u"The integrity tag could not be computed.");
  }
}

// XORs data with the keystream of the derived key; false when a block
// cannot be computed.
bool ApplyKeystream(const std::u16string& derivedKey, std::vector<uint8_t>& data) {
  // XOR undoes itself, so this one function serves both directions. A block is computed at every
  // 32nd byte: 33 bytes need blocks 0 and 1, and the second supplies a single byte. After a
  // failure the earlier bytes are already changed, so the caller must discard the data.
  std::array<uint8_t, 32> block{};
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 32 == 0 &&
        !Sha256DigestBytes(derivedKey + std::u16string(kCounterLabel) + rt::IntToText(static_cast<int64_t>(i / 32)),
                           block))
      return false;
    data[i] ^= block[i % 32];
  }
  return true;
}

}  // namespace

bool Sha256DigestBytes(std::u16string_view text, std::array<uint8_t, 32>& bytes) {
  const std::string utf8 = rt::Utf16ToUtf8(text);
  try {
    bytes = sys::Sha256(utf8.data(), utf8.size());
    return true;
  } catch (const sys::SysError&) {
    // The output is cleared so that a caller cannot go on with bytes of an earlier block.
    bytes.fill(0);
    return false;
  }
}

std::u16string SealPayload(std::u16string_view plain) {
  const std::u16string salt = NewSalt();
  const std::u16string derived = DerivedKeyText(salt);
  const std::string utf8 = rt::Utf16ToUtf8(plain);
  std::vector<uint8_t> data(utf8.begin(), utf8.end());
  if (!ApplyKeystream(derived, data))
    rt::Raise(rt::OnBase(3000), u"SealPayload", u"The keystream could not be computed.");
  const std::u16string cipher = Base64Encode(data.data(), data.size());
  const std::u16string tag = IntegrityTag(derived, cipher);
  std::u16string sealed(kSealedMarker);
  // The 2 stands for the two colons between salt, tag and ciphertext.
  sealed.reserve(sealed.size() + salt.size() + tag.size() + cipher.size() + 2);
  sealed.append(salt).append(1, u':').append(tag).append(1, u':').append(cipher);
  return sealed;
}

bool OpenSealedPayload(std::u16string_view text, std::u16string& plain) {
  plain.clear();
  // Only sealed text opens: a payload without the marker is not trusted.
  if (text.size() < kSealedMarker.size() || !rt::UpperEquals(text.substr(0, kSealedMarker.size()), kSealedMarker))
    return false;
  const std::u16string_view rest = text.substr(kSealedMarker.size());
  const size_t first = rest.find(u':');
  // An empty salt or tag is refused here, but an empty ciphertext is let through because that is
  // what sealing an empty text gives.
  if (first == std::u16string_view::npos || first == 0) return false;
  const size_t second = rest.find(u':', first + 1);
  if (second == std::u16string_view::npos || second == first + 1) return false;
  const std::u16string_view salt = rest.substr(0, first);
  const std::u16string_view tag = rest.substr(first + 1, second - first - 1);
  const std::u16string_view cipher = rest.substr(second + 1);
  try {
    const std::u16string derived = DerivedKeyText(salt);
    if (!SameSecretText(IntegrityTag(derived, cipher), tag)) {
      app::AppendLog(u"ERROR", u"ProtectedRuntime",
                     u"Integrity MAC verification failed while decrypting protected payload.");
      return false;
    }
    // This must come before decoding: Base64Decode returns 0 for empty text as well as for bad
    // text, so a sealed empty text would otherwise be refused.
    if (cipher.empty()) return true;
    std::vector<uint8_t> data;
    if (Base64Decode(cipher, data) == 0) return false;
    if (!ApplyKeystream(derived, data)) return false;
    plain = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    return true;
  } catch (const rt::Error&) {
    // Clears plain again, so every false return leaves it empty.
    plain.clear();
    return false;
  }
}

}  // namespace core
