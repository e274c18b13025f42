// SHA-256, random bytes and GUIDs (OpenSSL libcrypto).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

using Sha256Digest = std::array<uint8_t, 32>;
using Guid = std::array<uint8_t, 16>;

Sha256Digest Sha256(const void* data, size_t len);

// HMAC-SHA-256 (RFC 2104) of the data under the key. Throws SysError when
// the provider fails.
Sha256Digest HmacSha256(const void* key, size_t keyLen, const void* data, size_t len);

// Cryptographically strong random bytes. Throws SysError when the generator
// fails.
void RandomBytes(void* buf, size_t len);

// A random (version 4) GUID in its binary layout: a 32-bit, two 16-bit
// little-endian fields, then 8 bytes as they are.
Guid NewGuid();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, the first three
// fields read as little-endian numbers.
std::string GuidBraced(const Guid& g);

// The digits of GuidBraced without braces and dashes, in lower case (32).
std::string GuidHex32(const Guid& g);

}  // namespace sys
