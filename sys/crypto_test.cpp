#include "sys/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace sys {
namespace {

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
}

TEST(CryptoTest, GuidTextFormsUseTheMixedEndianFieldOrder) {
  const Guid g = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(GuidBraced(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(GuidHex32(g), "00112233445566778899aabbccddeeff");
}

TEST(CryptoTest, NewGuidIsVersion4AndRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string text = GuidBraced(NewGuid());
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], '4') << text;                             // version
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;  // variant
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 50u);

  uint8_t a[32] = {}, b[32] = {};
  RandomBytes(a, sizeof a);
  RandomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace sys
