/*
 * Wraps OpenSSL's digest, HMAC, scrypt and random generator so that a failure surfaces as a
 * SysError instead of a return code. GUIDs are built on the random bytes, and both of their text
 * forms share one formatter that handles the mixed byte order.
 */
#include "sys/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>

#include "sys/error.h"

namespace sys {

Sha256Digest Sha256(const void* data, size_t len) {
  Sha256Digest out{};
  unsigned int n = 0;
  // The written length is checked too, so a digest that does not fill the array is never returned.
  if (EVP_Digest(data, len, out.data(), &n, EVP_sha256(), nullptr) != 1 || n != out.size()) {
    throw SysError("Sha256", "", 0);
  }
  return out;
}

Sha256Digest HmacSha256(const void* key, size_t keyLen, const void* data, size_t len) {
  Sha256Digest out{};
  unsigned int n = 0;
  // HMAC takes the key length as an int; without this check the cast below could change a longer
  // length.
  if (keyLen > static_cast<size_t>(INT_MAX) ||
      HMAC(EVP_sha256(), key, static_cast<int>(keyLen), static_cast<const unsigned char*>(data), len, out.data(),
           &n) == nullptr ||
      n != out.size()) {
    throw SysError("HmacSha256", "", 0);
  }
  return out;
}

void Scrypt(const void* password, size_t passwordLen, const void* salt, size_t saltLen, uint64_t n, uint64_t r,
            uint64_t p, uint8_t* out, size_t outLen) {
  // Room for the work area with some to spare; OpenSSL's default bound is
  // below what the usual parameters need.
  const uint64_t maxMemory = 128 * r * (n + p + 2) + (uint64_t{1} << 20);
  // For n 1024, r 8 and p 16 the bound is 128 * 8 * 1042 + 1048576 = 2115584 bytes.
  if (EVP_PBE_scrypt(static_cast<const char*>(password), passwordLen, static_cast<const unsigned char*>(salt),
                     saltLen, n, r, p, maxMemory, out, outLen) != 1) {
    throw SysError("Scrypt", "", 0);
  }
}

void RandomBytes(void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    // RAND_bytes takes an int count, so larger buffers are filled in pieces of at most INT_MAX.
    int chunk = len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
    if (RAND_bytes(p, chunk) != 1) throw SysError("RandomBytes", "", 0);
    p += chunk;
    len -= static_cast<size_t>(chunk);
  }
}

Guid NewGuid() {
  Guid g;
  RandomBytes(g.data(), g.size());
  // The third field is little-endian, so its high byte is g[7], not g[6]: 0xAB becomes 0x4B.
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4: top nibble of the third field
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // variant 10xx
  return g;
}

namespace {

// Byte order of the text form: the first three fields are little-endian.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

std::string HexInTextOrder(const Guid& g, const char* digits, bool dashed) {
  std::string s;
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which gives the groups of 8, 4, 4, 4 and 12 digits.
    if (dashed && (i == 4 || i == 6 || i == 8 || i == 10)) s += '-';
    uint8_t b = g[kTextOrder[i]];
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace

std::string GuidBraced(const Guid& g) { return "{" + HexInTextOrder(g, "0123456789ABCDEF", true) + "}"; }

std::string GuidHex32(const Guid& g) { return HexInTextOrder(g, "0123456789abcdef", false); }

}  // namespace sys
