/*
 * Checks the QR generator from its arithmetic up to its finished pictures. The lower tests call
 * single stages and compare them with worked-out numbers: field products, block layouts, format
 * bits, penalty sums. The upper ones go through CreateQRCode, read the stored bitmap back, take
 * the version from its width and let zbarimg decode it, so that encoder and decoder are
 * independent of each other. Further tests cover failing calls that must leave an earlier file
 * alone, pinned file hashes, and two encodes running at once.
 */
#include "reports/qr_code.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/error.h"
#include "reports/qr_code_lib.h"
#include "reports/reports_test_util.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// The byte-mode capacities of versions 1 to 10 at L, M, Q and H.
constexpr int kCapacity[4][10] = {
    {17, 32, 53, 78, 106, 134, 154, 192, 230, 271},
    {14, 26, 42, 62, 84, 106, 122, 152, 180, 213},
    {11, 20, 32, 46, 60, 74, 86, 108, 130, 151},
    {7, 14, 24, 34, 44, 58, 64, 84, 98, 119},
};
// The order follows the level index of the library and the rows of kCapacity, so one number
// selects level and capacity together.
constexpr const char16_t* kLevels[4] = {u"L", u"M", u"Q", u"H"};

// Assembles four little-endian bytes. Each char goes through uint8_t first, since a signed char of
// 0x80 or more would otherwise spread its sign over the higher bytes; the sum is kept unsigned so
// that the shift by 24 stays defined.
int32_t ReadInt32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v |= uint32_t{static_cast<uint8_t>(b[at + k])} << (8 * k);
  return static_cast<int32_t>(v);
}

// The version of a bitmap drawn with one pixel per module.
int VersionOf(const std::string& bmp) { return (ReadInt32(bmp, 18) - 25) / 4; }

// The bytes zbarimg reads from each bitmap, in order ("<no code>" where it
// finds none). "-Sbinary" keeps the bytes as they are instead of guessing a
// character set; it prints no separator, so each file gets its own run.
std::vector<std::string> DecodedAll(const std::vector<std::string>& paths) {
  // Without the tool the list is empty, and Decoded then returns an empty string instead of
  // reading element 0.
  if (!RequireTool("zbarimg", "zbar-tools")) return {};
  std::string command = "for f in";
  for (const auto& p : paths) command += " " + Quoted(p);
  // The byte 036 (octal) ends the output of each file, code found or not, so the results stay
  // aligned with the paths. It is a control character that the encoded texts do not contain.
  command += "; do zbarimg --quiet --raw -Sbinary \"$f\" 2>/dev/null || printf '<no code>'; printf '\\036'; done";
  const ToolRun r = RunTool(command);
  std::vector<std::string> out;
  size_t start = 0;
  // Takes only pieces closed by a separator; one path therefore gives one entry, even if its
  // decoded text is empty.
  for (size_t end; (end = r.out.find('\036', start)) != std::string::npos; start = end + 1)
    out.push_back(r.out.substr(start, end - start));
  return out;
}
std::string Decoded(const std::string& path) {
  const std::vector<std::string> all = DecodedAll({path});
  return all.empty() ? std::string() : all[0];
}

std::u16string Repeat(std::u16string_view unit, int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Expected values follow from alpha = 2: alpha^8 is 256, reduced by 0x11D to 0x1D, and the powers
// repeat after 255 steps, which is why entry 255 is 1 again.
TEST(QrGaloisTest, TablesAndGenerators) {
  const GaloisTables& q = Galois();
  EXPECT_EQ(q.exponent[0], 1);
  EXPECT_EQ(q.exponent[8], 0x1D);
  EXPECT_EQ(q.exponent[255], 1);
  EXPECT_EQ(q.exponent[511], q.exponent[256]);
  EXPECT_EQ(q.logarithm[2], 1);
  // The logarithms 7 and 1 add up to 8, and entry 8 of the exponent table is 0x1D.
  EXPECT_EQ(GfMultiply(0x80, 2), 0x1D);
  EXPECT_EQ(GfMultiply(0, 7), 0);
  EXPECT_EQ(BuildGeneratorPolynomial(1), (std::vector<int32_t>{1, 1}));
  // (x + 1)(x + 2) with addition as XOR: the middle coefficient is 1 ^ 2 = 3, the last 1 * 2 = 2.
  EXPECT_EQ(BuildGeneratorPolynomial(2), (std::vector<int32_t>{1, 3, 2}));
  // The generator of 10 codewords, as exponents of alpha.
  const int exponents[] = {0, 251, 67, 46, 61, 118, 70, 64, 94, 32, 45};
  const std::vector<int32_t> g = BuildGeneratorPolynomial(10);
  for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], q.exponent[static_cast<size_t>(exponents[i])]) << i;
}

// Data followed by its remainder is a multiple of the generator, so the whole word must evaluate
// to zero at alpha^0 to alpha^(e-1). This checks the division without a list of expected
// codewords.
TEST(QrGaloisTest, ErrorCorrectionMakesTheCodewordPolynomialVanishAtTheRoots) {
  const GaloisTables& q = Galois();
  const std::vector<uint8_t> data = {0x40, 0x14, 0x10, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                                     0xEC, 0x11, 0xEC, 0x11, 0xEC};
  // The 16 data bytes are longer than the first two code lengths and shorter than the last two, so
  // both proportions of block to remainder are exercised.
  for (int32_t e : {7, 10, 17, 28}) {
    std::vector<uint8_t> word = data;
    const std::vector<uint8_t> ec = ComputeBlockErrorCorrection(data, BuildGeneratorPolynomial(e));
    ASSERT_EQ(ec.size(), static_cast<size_t>(e));
    word.insert(word.end(), ec.begin(), ec.end());
    for (int32_t root = 0; root < e; ++root) {
      int32_t value = 0;  // Horner's rule at alpha^root
      for (uint8_t c : word) value = GfMultiply(value, q.exponent[static_cast<size_t>(root)]) ^ c;
      EXPECT_EQ(value, 0) << e << " " << root;
    }
  }
  // An all-zero block never produces a division factor, so its remainder stays zero.
  EXPECT_EQ(ComputeBlockErrorCorrection(std::vector<uint8_t>(9, 0), BuildGeneratorPolynomial(17)),
            std::vector<uint8_t>(17, 0));
}

// Covers a layout with one block, where interleaving leaves the data in order, and one with two
// groups of unequal length, where the last column is incomplete.
TEST(QrGaloisTest, BlockLayoutsAndInterleaving) {
  const EcBlockLayout l1 = GetEcBlockLayout(1, 0);
  EXPECT_EQ((std::vector<int32_t>{l1.ecPerBlock, l1.group1Blocks, l1.group1DataPerBlock, l1.group2Blocks}),
            (std::vector<int32_t>{7, 1, 19, 0}));
  const EcBlockLayout m1 = GetEcBlockLayout(1, 1);
  std::vector<uint8_t> data(16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> out = InterleaveCodewords(data, m1);
  // 16 data codewords and 10 for error correction.
  ASSERT_EQ(out.size(), 26u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), data);

  const EcBlockLayout q5 = GetEcBlockLayout(5, 2);
  EXPECT_EQ((std::vector<int32_t>{q5.ecPerBlock, q5.group1Blocks, q5.group1DataPerBlock, q5.group2Blocks,
                                  q5.group2DataPerBlock}),
            (std::vector<int32_t>{18, 2, 15, 2, 16}));
  data.resize(62);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  out = InterleaveCodewords(data, q5);
  // 62 data codewords and 4 blocks of 18 for error correction make 134.
  ASSERT_EQ(out.size(), 134u);
  // Blocks start at 0, 15, 30 and 46; column 15 has codewords of blocks 2 and 3 only.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), (std::vector<uint8_t>{0, 15, 30, 46, 1, 16, 31, 47}));
  // Fifteen full columns of four blocks fill positions 0 to 59. The two longer blocks then give
  // their last codewords, 30 + 15 = 45 and 46 + 15 = 61.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 60, out.begin() + 62), (std::vector<uint8_t>{45, 61}));

  const EcBlockLayout h10 = GetEcBlockLayout(10, 3);
  // 6 * 15 + 2 * 16 = 122 data codewords and 8 * 28 = 224 for error correction.
  EXPECT_EQ(h10.DataCodewords() + h10.Blocks() * h10.ecPerBlock, 346);
}

TEST(QrMatrixTest, FunctionPatternsFormatAndVersionBits) {
  // Level M has code 0, so with mask 0 the data and its remainder are both zero and only the final
  // XOR constant is left.
  EXPECT_EQ(FormatBits(1, 0), 0x5412);
  EXPECT_EQ(FormatBits(0, 0), 0x77C4);
  EXPECT_EQ(VersionBits(7), 0x07C94);
  EXPECT_EQ(GetAlignmentPositions(1), std::vector<int32_t>{});
  EXPECT_EQ(GetAlignmentPositions(2), (std::vector<int32_t>{6, 18}));
  EXPECT_EQ(GetAlignmentPositions(7), (std::vector<int32_t>{6, 22, 38}));
  EXPECT_EQ(GetAlignmentPositions(10), (std::vector<int32_t>{6, 28, 50}));

  // One QrEncoding serves all three versions, because MakeMatrix sets the side anew and clears
  // colours and flags.
  QrEncoding q;
  MakeMatrix(q, 1);
  DrawFunctionPatterns(q, 1, 1);
  EXPECT_EQ(q.side, 21);
  EXPECT_TRUE(IsDark(q, 8, 13) && IsFunctionModule(q, 8, 13));  // the dark module
  // Distances from the finder centre (3, 3): the corner lies on the dark border at 3, (7, 7) on
  // the light separator at 4, and (1, 1) on the light ring at 2.
  EXPECT_TRUE(IsDark(q, 0, 0) && !IsDark(q, 7, 7) && IsDark(q, 3, 3) && !IsDark(q, 1, 1));
  // The bottom right corner has no finder, and version 1 has no alignment pattern, so this module
  // belongs to the data.
  EXPECT_FALSE(IsFunctionModule(q, 20, 20));

  MakeMatrix(q, 2);
  DrawFunctionPatterns(q, 2, 1);
  // The version 2 pattern is centred on (18, 18) and reaches from 16 to 20, so (20, 20) is a
  // function module here though it was free in version 1.
  EXPECT_TRUE(IsDark(q, 18, 18) && !IsDark(q, 17, 18) && IsDark(q, 16, 16) && IsFunctionModule(q, 20, 20));

  MakeMatrix(q, 7);
  DrawFunctionPatterns(q, 7, 0);
  // Six alignment patterns: a dark centre, a light ring, a dark border.
  for (int y : {6, 22, 38})
    for (int x : {6, 22, 38}) {
      // These three centres would fall on the finders, which leaves six of the nine combinations.
      if ((x == 6 && y == 6) || (x == 38 && y == 6) || (x == 6 && y == 38)) continue;
      EXPECT_TRUE(IsDark(q, x, y) && IsFunctionModule(q, x, y)) << x << "," << y;
      for (int d = -1; d <= 1; d += 2) {
        EXPECT_FALSE(IsDark(q, x + d, y) || IsDark(q, x, y + d) || IsDark(q, x + d, y + d)) << x << "," << y;
        EXPECT_TRUE(IsDark(q, x + 2 * d, y) && IsDark(q, x, y + 2 * d) && IsDark(q, x + 2 * d, y - 2 * d)) << x << "," << y;
      }
    }
  // Version blocks: bit i at (side - 11 + i mod 3, i div 3) and mirrored.
  const int side = q.side;
  for (int i = 0; i < 18; ++i) {
    // Side 45 puts bit 0 at (34, 0) and, mirrored, at (0, 34).
    EXPECT_EQ(IsDark(q, side - 11 + i % 3, i / 3), GetBit(0x07C94, i)) << i;
    EXPECT_EQ(IsDark(q, i / 3, side - 11 + i % 3), GetBit(0x07C94, i)) << i;
  }
}

// Each picture is painted directly, without function patterns, so that one penalty term at a time
// can be worked out by hand.
TEST(QrMatrixTest, PenaltyTerms) {
  QrEncoding q;
  // MakeMatrix expects a version, so the side is turned back into one: (21 - 17) / 4 = 1. The
  // colours then overwrite the cleared modules; the penalty does not look at the function flags.
  const auto fill = [&q](int32_t side, auto colour) {
    MakeMatrix(q, (side - 17) / 4);
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) q.modules[static_cast<size_t>(y * side + x)] = colour(x, y);
  };
  // All light: runs 21 x 19 twice, 400 blocks of 3, balance 9 steps of 10.
  fill(21, [](int, int) { return 0; });
  // A line of 21 equal modules costs 3 at the fifth and 1 for each of the 16 after it, 19 in all,
  // over 21 rows and 21 columns. There are 20 * 20 overlapping 2 x 2 blocks.
  EXPECT_EQ(GetPenaltyScore(q), 2 * 21 * 19 + 400 * 3 + 90);
  // A checkerboard is 50 % dark and has no runs, blocks or finder-like patterns.
  fill(21, [](int x, int y) { return (x + y) % 2 == 0; });
  // 221 of 441 modules are dark; that small excess over one half rounds to no balance step.
  EXPECT_EQ(GetPenaltyScore(q), 0);
  // A run of 7 dark modules at the start of row 0 adds 5.
  fill(21, [](int x, int y) { return (x + y) % 2 == 0 || (y == 0 && x < 7); });
  // 3 for the fifth module, then 1 each for the sixth and seventh. The three modules darkened for
  // it are too few to add a balance penalty.
  EXPECT_EQ(GetPenaltyScore(q), 5);
  // Two runs of 5 in one row add 3 each.
  fill(21, [](int x, int y) { return (x + y) % 2 == 0 || (y == 0 && (x < 5 || (x >= 10 && x < 15))); });
  EXPECT_EQ(GetPenaltyScore(q), 6);
}

// The surrogate cases pin that an unpaired half becomes three bytes by itself and that the x after
// it is kept, not swallowed as the second half of a pair.
TEST(QrCodeTest, Utf8BytesAndDataStream) {
  const struct {
    std::u16string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {u"A", {0x41}},
      {u"\u00e9", {0xC3, 0xA9}},
      {u"\u20ac", {0xE2, 0x82, 0xAC}},
      {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {std::u16string(1, char16_t(0xD800)), {0xED, 0xA0, 0x80}},
      {std::u16string{char16_t(0xDC00), u'x'}, {0xED, 0xB0, 0x80, 0x78}},
      {std::u16string{char16_t(0xD83D), u'x'}, {0xED, 0xA0, 0xBD, 0x78}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToUtf8Bytes(c.text), c.bytes);

  MemoryDir dir;
  const std::u16string path = rt::U(dir / "a.bmp");
  ASSERT_TRUE(CreateQRCode(u"A", path, 1, u"M"));
  // Mode 0100, count 00000001, the letter 01000001 and the terminator 0000 join to the bytes 40 14
  // 10. The remaining 13 of the 16 codewords alternate between EC and 11, starting with EC.
  std::vector<uint8_t> expected = {0x40, 0x14, 0x10};
  for (int i = 0; expected.size() < 16; ++i) expected.push_back(i % 2 ? 0x11 : 0xEC);
  EXPECT_EQ(EncodeQrSymbol(u"A", u"M").dataCodewords, expected);

  // 14 bytes fill version 1-M without pad bytes; the terminator is 4 bits.
  ASSERT_TRUE(CreateQRCode(u"ABCDEFGHIJKLMN", path, 1, u"M"));
  EXPECT_EQ(VersionOf(ReadFile(Utf8(path))), 1);
  // 4 mode bits, 8 count bits, 112 text bits and 4 terminator bits are exactly 128. The text
  // therefore sits half a byte off, and the last codeword holds the low half of N followed by
  // zeros: 0xE0.
  EXPECT_EQ(EncodeQrSymbol(u"ABCDEFGHIJKLMN", u"M").dataCodewords.back(), uint8_t{'N' << 4 & 0xF0});
}

// Version 1 has a different number of data codewords at each level, so the size of the buffer
// tells which level was chosen. Only the first character counts: a leading blank gives M although
// an H follows.
TEST(QrCodeTest, LevelLetters) {
  MemoryDir dir;
  const std::u16string path = rt::U(dir / "l.bmp");
  const struct {
    const char16_t* level;
    size_t dataCodewords;  // of version 1
  } cases[] = {{u"", 16}, {u"Z", 16}, {u" H", 16}, {u"h", 9}, {u"Low", 19}, {u"q", 13}, {u"M", 16}};
  for (const auto& c : cases) {
    ASSERT_TRUE(CreateQRCode(u"x", path, 1, c.level));
    EXPECT_EQ(EncodeQrSymbol(u"x", c.level).dataCodewords.size(), c.dataCodewords) << Utf8(c.level);
  }
}

// Probes both sides of each capacity limit: the largest text must stay in its version, and one
// more byte must move to the next version or, at version 10, raise.
TEST(QrCodeTest, VersionsAndLevelsDecodeToTheExactText) {
  MemoryDir dir;
  std::vector<std::string> paths, texts;
  for (int level = 0; level < 4; ++level)
    for (int version = 1; version <= 10; ++version) {
      const int capacity = kCapacity[level][version - 1];
      const std::string path = dir / ("v" + std::to_string(version) + Utf8(kLevels[level]) + ".bmp");
      // The largest text of the version.
      std::u16string text;
      // Lower-case letters take one byte each, so the number of characters equals the byte
      // capacity. Steps of 7 run through all 26 letters before repeating, and the version shifts
      // the starting letter.
      for (int i = 0; i < capacity; ++i) text += static_cast<char16_t>(u'a' + (i * 7 + version) % 26);
      ASSERT_TRUE(CreateQRCode(text, rt::U(path), 1, kLevels[level]));
      // VersionOf works only at one pixel per module; the same text is drawn again at three pixels
      // below for the decoder.
      EXPECT_EQ(VersionOf(ReadFile(path)), version) << Utf8(kLevels[level]);
      if (version < 10) {
        ASSERT_TRUE(CreateQRCode(text + u"z", rt::U(dir / "next.bmp"), 1, kLevels[level]));
        EXPECT_EQ(VersionOf(ReadFile(dir / "next.bmp")), version + 1);
      } else {
        ExpectError([&] { CreateQRCode(text + u"z", rt::U(dir / "next.bmp"), 1, kLevels[level]); }, rt::OnBase(1001));
      }
      ASSERT_TRUE(CreateQRCode(text, rt::U(path), 3, kLevels[level]));
      paths.push_back(path);
      texts.push_back(Utf8(text));
    }
  // Texts beyond ASCII, a character above U+FFFF included.
  const std::u16string others[] = {u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e", u"\u20ac 12,50 \u2014 \u00dcbergr\u00f6\u00dfe",
                                   u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", u"smile \U0001F600 \u0416\u0416"};
  for (int level = 0; level < 4; ++level) {
    paths.push_back(dir / ("utf8_" + std::to_string(level) + ".bmp"));
    ASSERT_TRUE(CreateQRCode(others[level], rt::U(paths.back()), 4, kLevels[level]));
    texts.push_back(Utf8(others[level]));
  }
  // All pictures are decoded in one tool run, so paths and texts must have been appended in the
  // same order.
  EXPECT_EQ(DecodedAll(paths), texts);
}

// The earlier content of kept.bmp is the witness: it must survive each refused call, whether the
// text, its length or the scale was at fault.
TEST(QrCodeTest, TooLongAndEmptyTextsRaiseAndWriteNothing) {
  MemoryDir dir;
  const std::string path = dir / "kept.bmp";
  WriteFile(path, "earlier");
  ExpectError([&] { CreateQRCode(u"", rt::U(path), 8, u"M"); }, rt::OnBase(1000), u"QrCodeLib.CreateQRCode",
              u"Text is empty.");
  // 271 bytes are the most that version 10 takes at L, and 119 at H, so 272 and 120 are the first
  // lengths refused.
  ExpectError([&] { CreateQRCode(Repeat(u"x", 272), rt::U(path), 8, u"L"); }, rt::OnBase(1001),
              u"QrCodeLib.CreateQRCode", u"Text too long (272 bytes) for this error-correction level.");
  ExpectError([&] { CreateQRCode(Repeat(u"x", 120), rt::U(path), 8, u"H"); }, rt::OnBase(1001), {},
              u"Text too long (120 bytes) for this error-correction level.");
  // The limit counts UTF-8 bytes, not characters: 107 letters of two bytes are 214, one more than
  // the 213 of level M.
  ExpectError([&] { CreateQRCode(Repeat(u"\u00e9", 107), rt::U(path), 8, u"M"); }, rt::OnBase(1001), {},
              u"Text too long (214 bytes) for this error-correction level.");
  EXPECT_EQ(ReadFile(path), "earlier");
  // The text is valid here, so the failure comes from the writing stage and carries that stage's
  // source name.
  ExpectError([&] { CreateQRCode(u"x", rt::U(dir / "missing/q.bmp"), 8, u"M"); }, 53, u"QrCodeLib.WriteQrBitmap");
  // A scale past the bound is refused before any bitmap is built.
  ExpectError([&] { CreateQRCode(u"x", rt::U(path), 100000, u"M"); }, 5, u"QrCodeLib.CreateQRCode");
  EXPECT_EQ(ReadFile(path), "earlier");

  const QrCodeOutcome bad = WriteQrCodeFile(u"", u"M", rt::U(path));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, u"Text is empty.");
  // Also shows that a failed call leaves nothing behind that hinders the next one on the same
  // path.
  const QrCodeOutcome good = WriteQrCodeFile(u"hello", u"Q", rt::U(path));
  EXPECT_TRUE(good.ok);
  EXPECT_TRUE(good.message.empty());
  EXPECT_EQ(Decoded(path), "hello");
}

// Checks size, header and single pixels at 8 pixels per module, where rows need no padding, and
// then at 1, where they do.
TEST(QrBitmapTest, LayoutOfTheFile) {
  MemoryDir dir;
  const std::string path = dir / "q.bmp";
  WriteFile(path, std::string(500000, 'x'));  // a longer earlier file is replaced whole
  ASSERT_TRUE(CreateQRCode(u"A", rt::U(path), 8, u"M"));
  std::string bmp = ReadFile(path);
  // 21 modules and 8 of quiet zone make 29, times 8 is 232 pixels; 232 * 3 = 696 bytes is already
  // a multiple of 4.
  ASSERT_EQ(bmp.size(), 54u + 696 * 232);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The four-byte reads start at offset 2, after the letters BM. The one at 26 spans two 16-bit
  // fields, planes and bits per pixel, hence the expected 1 + (24 << 16).
  const std::vector<int32_t> header = {ReadInt32(bmp, 2),  ReadInt32(bmp, 6),  ReadInt32(bmp, 10), ReadInt32(bmp, 14),
                                       ReadInt32(bmp, 18), ReadInt32(bmp, 22), ReadInt32(bmp, 26), ReadInt32(bmp, 30),
                                       ReadInt32(bmp, 34), ReadInt32(bmp, 38), ReadInt32(bmp, 42), ReadInt32(bmp, 46),
                                       ReadInt32(bmp, 50)};
  EXPECT_EQ(header, (std::vector<int32_t>{54 + 696 * 232, 0, 54, 40, 232, 232, 1 + (24 << 16), 0, 696 * 232, 2835,
                                          2835, 0, 0}));
  // Row 0 of the picture is stored last. Its first pixel is white (quiet
  // zone); the finder's corner starts at (32, 32).
  const auto pixel = [&](int px, int py) { return bmp.substr(54 + static_cast<size_t>((231 - py) * 696 + 3 * px), 3); };
  EXPECT_EQ(pixel(0, 0), "\xFF\xFF\xFF");
  EXPECT_EQ(pixel(31, 32), "\xFF\xFF\xFF");
  EXPECT_EQ(pixel(32, 31), "\xFF\xFF\xFF");
  EXPECT_EQ(pixel(32, 32), std::string(3, '\0'));
  EXPECT_EQ(pixel(32 + 55, 32 + 55), std::string(3, '\0'));  // the last pixel of the finder's corner row

  // Scales of 0 and below count as 1. A row then has 29 * 3 = 87 bytes and one padding byte, 88 in
  // all.
  for (int32_t ppm : {1, 0, -5}) {
    ASSERT_TRUE(CreateQRCode(u"A", rt::U(path), ppm, u"M"));
    bmp = ReadFile(path);
    ASSERT_EQ(bmp.size(), 54u + 88 * 29) << ppm;
    EXPECT_EQ(ReadInt32(bmp, 18), 29);
    EXPECT_EQ(bmp[54 + 87], '\xFF');  // the row's padding byte
  }
  // The temporary file used for writing must be gone after the last call.
  EXPECT_EQ(sys::ListFolder(dir.path()), std::vector<std::string>{"q.bmp"});
}

// A hash covers the whole file, so a different mask choice, header field or padding byte shows up
// even when the picture would still decode. A deliberate change of the output needs new hashes;
// the decoding step shows that the pinned bytes are a readable symbol.
TEST(QrBitmapTest, SmallSymbolsArePinnedByteForByte) {
  MemoryDir dir;
  const struct {
    const char16_t* text;
    const char16_t* level;
    int32_t ppm;
    const char* sha256;
  } cases[] = {
      {u"Quorindale", u"M", 2, "bcb2fe9c8878e145ed5c8e451ea64a11d6e4656cce5381fe106a34361a5f100f"},
      {u"https://example.org/?q=1", u"Q", 2, "9578eba748a8e5c09ef6304b075ba4195adbb5b015bfd05e894f661ca36c04c6"},
      {u"Caf\u00e9", u"H", 3, "6f8b296e34248581ab35c1dbbdd9b8f58f1bc36c591cc3e59e8d289680e17dd5"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "pin.bmp";
    ASSERT_TRUE(CreateQRCode(c.text, rt::U(path), c.ppm, c.level));
    EXPECT_EQ(Sha256Hex(ReadFile(path)), c.sha256) << Utf8(c.text);
    EXPECT_EQ(Decoded(path), Utf8(c.text));
  }
}

// Encodes running at once on two threads each build their own symbol: every
// result equals the one the same text gives alone.
TEST(QrCodeTest, EncodesOnTwoThreadsAtOnceMatchOneThread) {
  // The texts need 20 bytes at L (version 2) and 80 bytes at H (version 8), so the two encodes
  // differ in side, block layout and alignment patterns.
  const struct {
    std::u16string text;
    std::u16string level;
  } jobs[2] = {{u"first session's text", u"L"}, {Repeat(u"\u00e9", 40), u"H"}};
  std::vector<uint8_t> alone[2];
  for (int k = 0; k < 2; ++k) alone[k] = BuildQrBitmap(EncodeQrSymbol(jobs[k].text, jobs[k].level), 1);
  // If both pictures were equal, a mix-up between the threads could not be noticed.
  ASSERT_NE(alone[0], alone[1]);

  // Each thread changes only its own element, and the counts are read after both joins, so no lock
  // is needed.
  int mismatches[2] = {0, 0};
  const auto run = [&](int k) {
    for (int i = 0; i < 200; ++i)
      if (BuildQrBitmap(EncodeQrSymbol(jobs[k].text, jobs[k].level), 1) != alone[k]) ++mismatches[k];
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
}  // namespace reports
