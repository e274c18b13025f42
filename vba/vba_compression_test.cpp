#include "vba/vba_compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace vba {
namespace {

Bytes Of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

TEST(VbaCompression, PinnedContainersOfSmallInputs) {
  struct Case {
    std::string input;
    Bytes container;
  };
  const Case cases[] = {
      {"abc", {0x01, 0x03, 0xB0, 0x00, 'a', 'b', 'c'}},
      // One literal, then a token of offset 1 that overlaps itself (length 99).
      {std::string(100, 'a'), {0x01, 0x03, 0xB0, 0x02, 'a', 0x60, 0x00}},
      // Three literals and a token of offset 3, length 6.
      {"abcabcabc", {0x01, 0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20}},
      // Among the matches of the greatest length the farthest wins: the last
      // "abc" copies from offset 8, not 4.
      {"abcXabcYabc", {0x01, 0x09, 0xB0, 0x50, 'a', 'b', 'c', 'X', 0x00, 0x30, 'Y', 0x00, 0x70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 12));
    EXPECT_EQ(CompressVbaContainer(Of(c.input)), c.container);
    EXPECT_EQ(DecompressVbaContainer(c.container, 0), Of(c.input));
  }
  EXPECT_TRUE(CompressVbaContainer({}).empty());
}

TEST(VbaCompression, RoundTripsAcrossChunkShapes) {
  std::string source;
  while (source.size() < 20000) source += "Private Sub cmdOK_Click()\r\n    DoCmd.Close\r\nEnd Sub\r\n";
  struct Case {
    const char* what;
    Bytes input;
    size_t chunks;
  };
  const Case cases[] = {
      {"long repeats", Of(source), 5},
      {"no repeats", RandomBytes(10000, 7), 3},
      {"exactly one chunk", Of(std::string(source.begin(), source.begin() + 4096)), 1},
      {"one byte into a second chunk", Of(std::string(source.begin(), source.begin() + 4097)), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes container = CompressVbaContainer(c.input);
    // Walk the chunk headers: each says its own size.
    size_t pos = 1, chunks = 0;
    while (pos + 2 <= container.size()) {
      const uint16_t h = static_cast<uint16_t>(container[pos] | (container[pos + 1] << 8));
      EXPECT_EQ(h & 0x7000, 0x3000);
      pos += (h & 0xFFF) + 3;
      ++chunks;
    }
    EXPECT_EQ(pos, container.size());
    EXPECT_EQ(chunks, c.chunks);
    Bytes back = DecompressVbaContainer(container, 0);
    back.resize(std::min(back.size(), c.input.size()));  // raw last chunks are zero-padded
    EXPECT_EQ(back, c.input);
  }
  EXPECT_LT(CompressVbaContainer(Of(source)).size(), source.size() / 5);
}

TEST(VbaCompression, IncompressibleChunksAreWrittenRaw) {
  const Bytes full = RandomBytes(4096, 1);
  const Bytes c = CompressVbaContainer(full);
  ASSERT_EQ(c.size(), 1 + 2 + 4096u);
  EXPECT_EQ(c[1], 0xFF);
  EXPECT_EQ(c[2], 0x3F);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), c.begin() + 3));
  EXPECT_EQ(DecompressVbaContainer(c, 0), full);

  // A shorter incompressible last chunk is padded with zeros to 4096 bytes,
  // and those zeros come back out.
  Bytes twoChunks = RandomBytes(4096 + 3800, 2);
  const Bytes c2 = CompressVbaContainer(twoChunks);
  ASSERT_EQ(c2.size(), 1 + 2 * (2 + 4096u));
  EXPECT_EQ(c2[4099], 0xFF);
  EXPECT_EQ(c2[4100], 0x3F);
  EXPECT_TRUE(std::all_of(c2.end() - 296, c2.end(), [](uint8_t b) { return b == 0; }));
  twoChunks.resize(8192, 0);
  EXPECT_EQ(DecompressVbaContainer(c2, 0), twoChunks);
}

TEST(VbaCompression, DecompressorToleratesMalformedData) {
  const Bytes input = Of("Attribute VB_Name = \"Module1\"\r\nAttribute VB_Name = \"Module1\"\r\n");
  const Bytes c = CompressVbaContainer(input);

  // The signature byte is optional.
  const Bytes bare(c.begin() + 1, c.end());
  EXPECT_EQ(DecompressVbaContainer(bare, 0), input);
  // A container behind other bytes is decoded from its start position.
  Bytes prefixed(40 + c.size(), 0x99);
  std::copy(c.begin(), c.end(), prefixed.begin() + 40);
  EXPECT_EQ(DecompressVbaContainer(prefixed, 40), input);
  // The chunk loop alone does not look for the signature.
  EXPECT_EQ(DecompressVbaChunks(prefixed, 41), input);

  // Cut short inside the chunk: what was decoded up to the cut.
  const Bytes cut(c.begin(), c.begin() + 12);
  const Bytes partial = DecompressVbaContainer(cut, 0);
  ASSERT_FALSE(partial.empty());
  EXPECT_LT(partial.size(), input.size());
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), input.begin()));

  // A chunk header with other signature bits ends decoding quietly.
  Bytes two = CompressVbaContainer(Of("first chunk"));
  two.push_back(0x00);
  two.push_back(0x00);
  two.push_back('x');
  EXPECT_EQ(DecompressVbaContainer(two, 0), Of("first chunk"));

  // A token whose source lies before the first output byte drops those
  // bytes; a token cut in half ends the chunk.
  EXPECT_EQ(DecompressVbaContainer(Bytes{0x01, 0x04, 0xB0, 0x02, 'q', 0x00, 0x10}, 0), Of("qqq"));
  EXPECT_EQ(DecompressVbaContainer(Bytes{0x01, 0x02, 0xB0, 0x02, 'q', 0x00}, 0), Of("q"));

  EXPECT_TRUE(DecompressVbaContainer(Bytes{0x01, 0x03}, 0).empty());
  EXPECT_TRUE(DecompressVbaContainer(c, static_cast<int64_t>(c.size())).empty());
  EXPECT_TRUE(DecompressVbaContainer(c, -1).empty());
}

TEST(VbaCompression, PowerOfTwoAndTokenBits) {
  EXPECT_EQ(PowerOfTwo(0), 1);
  EXPECT_EQ(PowerOfTwo(12), 4096);
  EXPECT_EQ(PowerOfTwo(16), 65536);
  EXPECT_EQ(PowerOfTwo(17), 1);
  EXPECT_EQ(PowerOfTwo(-1), 1);
  const std::pair<int64_t, int32_t> bits[] = {{0, 4}, {16, 4}, {17, 5}, {32, 5}, {33, 6}, {2048, 11}, {2049, 12},
                                              {4095, 12}};
  for (auto [d, b] : bits) EXPECT_EQ(CopyTokenBitCount(d), b) << d;
}

}  // namespace
}  // namespace vba
