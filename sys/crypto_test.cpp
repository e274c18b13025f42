/*
 * Checks the hash, HMAC and scrypt wrappers against published vectors, and the GUID functions
 * against a fixed layout and their version bits. Random output has no expected value, so those
 * tests look only at its form and at whether results differ.
 */
#include "sys/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "sys/error.h"

namespace sys {
namespace {

// Writes the high nibble first, in lower case, to match the way the expected digests are spelled.
std::string Hex(const Sha256Digest& d) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

TEST(CryptoTest, Sha256KnownDigests) {
  EXPECT_EQ(Hex(Sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(Sha256("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 56 bytes: with the padding byte and the 8-byte length this no longer fits one 64-byte block,
  // so a second one is needed.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Hex(Sha256(two.data(), two.size())), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Exactly 15625 blocks of 64 bytes, which leaves the padding a block of its own.
  const std::string million(1000000, 'a');
  EXPECT_EQ(Hex(Sha256(million.data(), million.size())),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 4231 test cases 1, 2, 4 and 6 (a key longer than the block).
TEST(CryptoTest, HmacSha256KnownDigests) {
  struct Case {
    std::string key, data, digest;
  };
  // The 25-byte key can be a plain literal because it contains no zero byte, which would cut the
  // string short.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(HmacSha256(c.key.data(), c.key.size(), c.data.data(), c.data.size())), c.digest) << c.data;
}

// RFC 7914's second vector (its first has an empty password and salt); a
// cost that is no power of two is refused.
TEST(CryptoTest, ScryptKnownVectorAndRefusedCost) {
  uint8_t out[64];
  Scrypt("password", 8, "NaCl", 4, 1024, 8, 16, out, sizeof out);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : out) hex += std::string{kHex[b >> 4], kHex[b & 15]};
  EXPECT_EQ(hex,
            "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830da"
            "c727afb94a83ee6d8360cbdfa2cc0640");
  // 1000 lies between the powers 512 and 1024, so the provider refuses it and the wrapper throws.
  EXPECT_THROW(Scrypt("password", 8, "NaCl", 4, 1000, 8, 1, out, 32), SysError);
}

TEST(CryptoTest, GuidTextFormsUseTheMixedEndianFieldOrder) {
  // The first three fields are stored reversed, so bytes 33 22 11 00 must read 00112233, while the
  // last eight keep their order.
  const Guid g = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(GuidBraced(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(GuidHex32(g), "00112233445566778899aabbccddeeff");
}

TEST(CryptoTest, NewGuidIsVersion4AndRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string text = GuidBraced(NewGuid());
    // 32 digits, 4 dashes and 2 braces; asserted first because fixed positions are read next.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], '4') << text;                             // version
    // Position 20 opens the fourth group; top bits 10 leave only the digits 8, 9, A and B.
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;  // variant
    seen.insert(text);
  }
  // The set drops duplicates, so a repeated GUID would make it smaller than 50.
  EXPECT_EQ(seen.size(), 50u);

  uint8_t a[32] = {}, b[32] = {};
  RandomBytes(a, sizeof a);
  RandomBytes(b, sizeof b);
  // Two 32-byte draws agree by chance once in 2^256, so equality means the buffers were not filled
  // randomly.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace sys
