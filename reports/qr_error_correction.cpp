// Reed-Solomon error correction over GF(256) (polynomial 0x11D, alpha = 2)
// and the interleaving of the blocks, for versions 1 to 10.
#include <string_view>

#include "reports/qr_code_lib.h"

namespace reports {

namespace {

// Error-correction codewords per block, blocks and data codewords per block
// of group 1, then of group 2; one row per version and level, 1-L, 1-M, 1-Q,
// 1-H, 2-L, ...
constexpr EcBlockLayout kBlockTable[40] = {
    {7, 1, 19, 0, 0},   {10, 1, 16, 0, 0},  {13, 1, 13, 0, 0},  {17, 1, 9, 0, 0},     // 1
    {10, 1, 34, 0, 0},  {16, 1, 28, 0, 0},  {22, 1, 22, 0, 0},  {28, 1, 16, 0, 0},    // 2
    {15, 1, 55, 0, 0},  {26, 1, 44, 0, 0},  {18, 2, 17, 0, 0},  {22, 2, 13, 0, 0},    // 3
    {20, 1, 80, 0, 0},  {18, 2, 32, 0, 0},  {26, 2, 24, 0, 0},  {16, 4, 9, 0, 0},     // 4
    {26, 1, 108, 0, 0}, {24, 2, 43, 0, 0},  {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12},   // 5
    {18, 2, 68, 0, 0},  {16, 4, 27, 0, 0},  {24, 4, 19, 0, 0},  {28, 4, 15, 0, 0},    // 6
    {20, 2, 78, 0, 0},  {18, 4, 31, 0, 0},  {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14},   // 7
    {24, 2, 97, 0, 0},  {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15},   // 8
    {30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13},   // 9
    {18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16},   // 10
};

}  // namespace

// The initialisation of a function-local static runs once even when several threads arrive
// together, and the others wait for it. Later calls only read, which lets concurrent encodes share
// the tables.
const GaloisTables& Galois() {
  static const GaloisTables tables = [] {
    GaloisTables t;
    int32_t x = 1;
    for (int32_t i = 0; i <= 254; ++i) {
      t.exponent[static_cast<size_t>(i)] = x;
      t.logarithm[static_cast<size_t>(x)] = i;
      x *= 2;
      // Doubling 128 gives 256, which the XOR brings back to 0x1D. Thus x stays within 1 to 255
      // and is a valid index into the logarithms.
      if (x >= 256) x ^= 0x11D;
    }
    // The sum of two logarithms can reach 508; the repeated part lets GfMultiply use it as an
    // index without reducing it modulo 255.
    for (int32_t i = 255; i <= 511; ++i) t.exponent[static_cast<size_t>(i)] = t.exponent[static_cast<size_t>(i - 255)];
    return t;
  }();
  return tables;
}

// Multiplies by adding logarithms. Zero has no logarithm and must be handled first; both operands
// have to lie within 0 to 255.
int32_t GfMultiply(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  const GaloisTables& q = Galois();
  return q.exponent[static_cast<size_t>(q.logarithm[static_cast<size_t>(a)] + q.logarithm[static_cast<size_t>(b)])];
}

// Four rows per version: version 5 at level Q (2) reads row 4 * 4 + 2 = 18. The arguments are not
// checked, so callers must keep to the ranges.
EcBlockLayout GetEcBlockLayout(int32_t version, int32_t levelIndex) {
  return kBlockTable[(version - 1) * 4 + levelIndex];
}

// Multiplies by (x + alpha^i) for each i in turn. The inner loop runs downward because each
// coefficient needs the old value of its left neighbour: {1, 1, 0} with alpha^1 = 2 becomes {1, 3,
// 2}.
std::vector<int32_t> BuildGeneratorPolynomial(int32_t degree) {
  std::vector<int32_t> g(static_cast<size_t>(degree) + 1, 0);
  g[0] = 1;
  const GaloisTables& q = Galois();
  for (int32_t i = 0; i < degree; ++i)
    for (int32_t j = i + 1; j >= 1; --j)
      g[static_cast<size_t>(j)] ^= GfMultiply(g[static_cast<size_t>(j - 1)], q.exponent[static_cast<size_t>(i)]);
  return g;
}

// Polynomial long division with a shift register, rem[0] being the highest term. The leading 1 of
// the generator only cancels that term, so the loop starts from generator[1]. The generator must
// have degree 1 or more.
std::vector<uint8_t> ComputeBlockErrorCorrection(std::span<const uint8_t> block, const std::vector<int32_t>& generator) {
  const size_t e = generator.size() - 1;
  std::vector<int32_t> rem(e, 0);
  for (uint8_t c : block) {
    const int32_t factor = c ^ rem[0];
    for (size_t j = 0; j + 1 < e; ++j) rem[j] = rem[j + 1];
    rem[e - 1] = 0;
    if (factor != 0)
      for (size_t j = 0; j < e; ++j) rem[j] ^= GfMultiply(generator[j + 1], factor);
  }
  return std::vector<uint8_t>(rem.begin(), rem.end());
}

// The blocks are views into data, not copies, cut off one after another with group 1 first. The
// data must therefore hold layout.DataCodewords() bytes.
std::vector<uint8_t> InterleaveCodewords(const std::vector<uint8_t>& data, const EcBlockLayout& layout) {
  const int32_t blocks = layout.Blocks();
  const std::vector<int32_t> generator = BuildGeneratorPolynomial(layout.ecPerBlock);
  std::vector<std::span<const uint8_t>> dataBlocks;
  std::vector<std::vector<uint8_t>> ecBlocks;
  size_t start = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    const size_t length = static_cast<size_t>(b < layout.group1Blocks ? layout.group1DataPerBlock
                                                                      : layout.group2DataPerBlock);
    dataBlocks.emplace_back(data.data() + start, length);
    ecBlocks.push_back(ComputeBlockErrorCorrection(dataBlocks.back(), generator));
    start += length;
  }

  std::vector<uint8_t> out;
  out.reserve(data.size() + static_cast<size_t>(blocks * layout.ecPerBlock));
  // In the table the blocks of group 2 are one codeword longer than those of group 1, so they set
  // the number of columns; the size test below skips the shorter blocks in the last one.
  const size_t maxLength =
      static_cast<size_t>(layout.group2Blocks > 0 ? layout.group2DataPerBlock : layout.group1DataPerBlock);
  for (size_t i = 0; i < maxLength; ++i)
    for (const auto& block : dataBlocks)
      if (i < block.size()) out.push_back(block[i]);
  for (size_t i = 0; i < static_cast<size_t>(layout.ecPerBlock); ++i)
    for (const auto& block : ecBlocks) out.push_back(block[i]);
  return out;
}

}  // namespace reports
