// Sealed payloads: the text form in which a protected runtime stores its
// forms, reports, modules, configuration and accounts.
//
//   "QDENC1:" salt ":" tag ":" ciphertext
//
// salt: 24 lower-case hexadecimal digits, new for every seal. The derived
// key text is Sha256Hex of a fixed label, the salt, a separator and the
// installation's protected-runtime key (core/security_settings.h). The
// ciphertext is the Base64 form of the text's UTF-8 bytes XORed with a
// keystream whose 32-byte block b is SHA-256 of derived key text + a counter
// label + b in decimal. The tag is the first 16 lower-case hexadecimal
// digits of HMAC-SHA-256, keyed with the derived key text, over derived key
// text + a tag label + the Base64 text as stored; it is checked before
// anything is decoded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::u16string_view kSealedMarker = u"QDENC1:";

// Seals the text under a fresh salt. Raises when a digest or the random
// generator fails, so that nothing is ever sealed with a partial keystream.
std::u16string SealPayload(std::u16string_view plain);

// Opens a sealed payload into plain (cleared first). False for a text
// without the marker (compared ignoring case), a missing salt or tag, a tag
// that does not match (logged at ERROR, source "ProtectedRuntime"), invalid
// Base64 or a failing digest. Never raises.
bool OpenSealedPayload(std::u16string_view text, std::u16string& plain);

// The 32 bytes of SHA-256 over the text's UTF-8 bytes; false when the digest
// cannot be computed.
bool Sha256DigestBytes(std::u16string_view text, std::array<uint8_t, 32>& bytes);

}  // namespace core
