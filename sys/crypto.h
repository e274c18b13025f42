// SHA-256, HMAC-SHA-256, scrypt, random bytes and GUIDs (OpenSSL
// libcrypto).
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

// scrypt (RFC 7914) of the password under the salt with the cost N (a power
// of two above 1), block size r and parallelism p, into out[0..outLen).
// It needs about 128 * r * N bytes of memory while it runs. Throws SysError
// when the provider refuses the parameters or fails.
void Scrypt(const void* password, size_t passwordLen, const void* salt, size_t saltLen, uint64_t n, uint64_t r,
            uint64_t p, uint8_t* out, size_t outLen);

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
