// The module matrix: function patterns (timing, finders with their
// separators, alignment patterns, the reserved format area with the dark
// module, the version blocks from version 7), the zigzag placement of the
// codeword bits, the eight masks and the penalty that chooses among them.
#include <algorithm>
#include <cstdlib>

#include "reports/qr_code_lib.h"

namespace reports {

namespace {

// Row-by-row index without a range check; callers clip their coordinates.
size_t At(const QrEncoding& q, int32_t x, int32_t y) {
  return static_cast<size_t>(y) * static_cast<size_t>(q.side) + static_cast<size_t>(x);
}

// Here i is the row and j the column, the reverse of the (x, y) order used elsewhere. Swapping
// them would turn the row stripes of mask 1 into columns. Mask 7 is the default case.
bool MaskCondition(int32_t mask, int32_t i, int32_t j) {
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

// Penalty of runs of five or more equal modules along one line; module(k)
// gives the colour of the k-th module of the line.
template <class Module>
int32_t RunPenalty(int32_t side, Module module) {
  // The fifth equal module costs 3 and each further one 1, so a run of 7 costs 3 + 1 + 1 = 5.
  // Charging during the run means one that reaches the edge needs no closing step.
  int32_t penalty = 0;
  int32_t run = 1;
  bool previous = module(0);
  for (int32_t k = 1; k < side; ++k) {
    const bool c = module(k);
    if (c == previous) {
      ++run;
      if (run == 5) penalty += 3;
      else if (run > 5) penalty += 1;
    } else {
      run = 1;
      previous = c;
    }
  }
  return penalty;
}

// The dark-light rhythm 1:1:3:1:1 of a finder with four light modules after it; the second array
// is its mirror image.
constexpr bool kFinderLikeA[11] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
constexpr bool kFinderLikeB[11] = {0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1};

template <class Module>
bool Matches(const bool (&pattern)[11], Module module) {
  for (int32_t k = 0; k < 11; ++k)
    if (module(k) != pattern[k]) return false;
  return true;
}

}  // namespace

void MakeMatrix(QrEncoding& q, int32_t version) {
  q.side = 4 * version + 17;
  q.modules.assign(static_cast<size_t>(q.side * q.side), 0);
  q.functionFlags.assign(static_cast<size_t>(q.side * q.side), 0);
}

bool IsDark(const QrEncoding& q, int32_t x, int32_t y) { return q.modules[At(q, x, y)] != 0; }
bool IsFunctionModule(const QrEncoding& q, int32_t x, int32_t y) { return q.functionFlags[At(q, x, y)] != 0; }

// The flag reserves the module: DrawCodewords passes over it and ApplyMask leaves it unchanged.
// All function modules must therefore be set before the codewords are placed.
void SetFunctionModule(QrEncoding& q, int32_t x, int32_t y, bool dark) {
  q.modules[At(q, x, y)] = dark ? 1 : 0;
  q.functionFlags[At(q, x, y)] = 1;
}

// Draws by the distance d of the larger coordinate: 0 and 1 the dark core, 2 a light ring, 3 the
// dark border, 4 the light separator. Parts of the separator outside the symbol are skipped.
void DrawFinderPattern(QrEncoding& q, int32_t cx, int32_t cy) {
  const int32_t side = q.side;
  for (int32_t dy = -4; dy <= 4; ++dy)
    for (int32_t dx = -4; dx <= 4; ++dx) {
      const int32_t x = cx + dx, y = cy + dy;
      if (x < 0 || x >= side || y < 0 || y >= side) continue;
      const int32_t d = std::max(std::abs(dx), std::abs(dy));
      SetFunctionModule(q, x, y, d != 2 && d != 4);
    }
}

// Needs no clipping: the centres lie at least 6 modules from every edge, and the pattern reaches
// out 2.
void DrawAlignmentPattern(QrEncoding& q, int32_t cx, int32_t cy) {
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) SetFunctionModule(q, cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
}

std::vector<int32_t> GetAlignmentPositions(int32_t version) {
  // The second (and for 7 to 10 third) centre of each version; the first is 6.
  static constexpr int32_t kSecond[11] = {0, 0, 18, 22, 26, 30, 34, 22, 24, 26, 28};
  static constexpr int32_t kThird[11] = {0, 0, 0, 0, 0, 0, 0, 38, 42, 46, 50};
  if (version < 2) return {};
  if (version < 7) return {6, kSecond[version]};
  return {6, kSecond[version], kThird[version]};
}

// Appends a 10-bit division remainder to the five data bits. Dividing by 512 tests the bit about
// to leave the register, and 0x537 clears it again. Level L with mask 0 has data 8 and remainder
// 0x3D6, so 0x23D6 ^ 0x5412 = 0x77C4.
int32_t FormatBits(int32_t levelIndex, int32_t mask) {
  static constexpr int32_t kLevelCode[4] = {1, 0, 3, 2};
  const int32_t data = kLevelCode[levelIndex] * 8 + mask;
  int32_t rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem * 2) ^ ((rem / 512) * 0x537);
  return (data * 1024 + rem) ^ 0x5412;
}

// The same division with 12 remainder bits, but no final XOR: version 7 gives 0x7000 + 0xC94 =
// 0x7C94.
int32_t VersionBits(int32_t version) {
  int32_t rem = version;
  for (int i = 0; i < 12; ++i) rem = (rem * 2) ^ ((rem / 2048) * 0x1F25);
  return version * 4096 + rem;
}

// Writes the 15 bits twice, so either copy can be read alone. The first goes round the top left
// finder and jumps over row 6 and column 6, which belong to the timing patterns; the second is
// split between the other two finders.
void DrawFormatBits(QrEncoding& q, int32_t levelIndex, int32_t mask) {
  const int32_t bits = FormatBits(levelIndex, mask);
  const int32_t side = q.side;
  for (int32_t i = 0; i <= 5; ++i) SetFunctionModule(q, 8, i, GetBit(bits, i));
  SetFunctionModule(q, 8, 7, GetBit(bits, 6));
  SetFunctionModule(q, 8, 8, GetBit(bits, 7));
  SetFunctionModule(q, 7, 8, GetBit(bits, 8));
  for (int32_t i = 9; i < 15; ++i) SetFunctionModule(q, 14 - i, 8, GetBit(bits, i));
  for (int32_t i = 0; i < 8; ++i) SetFunctionModule(q, side - 1 - i, 8, GetBit(bits, i));
  for (int32_t i = 8; i < 15; ++i) SetFunctionModule(q, 8, side - 15 + i, GetBit(bits, i));
  // This module is dark for every level and mask; it lies just above the second copy's bits in
  // column 8.
  SetFunctionModule(q, 8, side - 8, true);
}

void DrawFunctionPatterns(QrEncoding& q, int32_t version, int32_t levelIndex) {
  const int32_t side = q.side;
  // The timing lines run over the full side and must come first, since the finders then overwrite
  // their ends. In the opposite order their light modules would break the finder borders.
  for (int32_t i = 0; i < side; ++i) {
    SetFunctionModule(q, 6, i, i % 2 == 0);
    SetFunctionModule(q, i, 6, i % 2 == 0);
  }
  DrawFinderPattern(q, 3, 3);
  DrawFinderPattern(q, side - 4, 3);
  DrawFinderPattern(q, 3, side - 4);

  const std::vector<int32_t> p = GetAlignmentPositions(version);
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      // Leaves out the three corner combinations, which coincide with finders. Alignment patterns
      // on row or column 6 have even centres and so agree with the timing colours beneath them.
      if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
      DrawAlignmentPattern(q, p[j], p[i]);
    }

  // Mask 0 is provisional: the call reserves the area before codewords are placed, and
  // ChooseAndApplyMask writes the final bits.
  DrawFormatBits(q, levelIndex, 0);

  if (version >= 7) {
    const int32_t bits = VersionBits(version);
    for (int32_t i = 0; i < 18; ++i) {
      const int32_t a = side - 11 + i % 3, b = i / 3;
      SetFunctionModule(q, a, b, GetBit(bits, i));
      SetFunctionModule(q, b, a, GetBit(bits, i));
    }
  }
}

// Fills pairs of columns from the right, alternating upward and downward, most significant bit
// first. The codewords must hold at least count bytes, and the function patterns must already be
// drawn.
void DrawCodewords(QrEncoding& q, const std::vector<uint8_t>& codewords, int32_t count) {
  const int32_t side = q.side;
  const int64_t totalBits = int64_t{count} * 8;
  int64_t i = 0;
  for (int32_t right = side - 1; right >= 1; right -= 2) {
    // Steps over the vertical timing column, so that the remaining pairs are 5-4, 3-2 and 1-0.
    if (right == 6) right = 5;
    // The side minus 1 is a multiple of 4, so the first pair runs upward and each step of 2
    // reverses it. The jump from 8 to 5 keeps the alternation.
    const bool upward = ((right + 1) & 2) == 0;
    for (int32_t vert = 0; vert < side; ++vert)
      for (int32_t j = 0; j < 2; ++j) {
        const int32_t x = right - j;
        const int32_t y = upward ? side - 1 - vert : vert;
        // A function module uses up no bit. Modules left over after the last bit stay light until
        // the mask is applied.
        if (IsFunctionModule(q, x, y) || i >= totalBits) continue;
        const uint8_t byte = codewords[static_cast<size_t>(i / 8)];
        q.modules[At(q, x, y)] = GetBit(byte, 7 - static_cast<int32_t>(i % 8)) ? 1 : 0;
        ++i;
      }
  }
}

// An XOR, so applying the same mask a second time restores the matrix.
void ApplyMask(QrEncoding& q, int32_t mask) {
  for (int32_t y = 0; y < q.side; ++y)
    for (int32_t x = 0; x < q.side; ++x)
      if (!IsFunctionModule(q, x, y) && MaskCondition(mask, y, x)) q.modules[At(q, x, y)] ^= 1;
}

int32_t GetPenaltyScore(const QrEncoding& q) {
  const int32_t side = q.side;
  int32_t penalty = 0;
  for (int32_t y = 0; y < side; ++y) penalty += RunPenalty(side, [&](int32_t k) { return IsDark(q, k, y); });
  for (int32_t x = 0; x < side; ++x) penalty += RunPenalty(side, [&](int32_t k) { return IsDark(q, x, k); });

  for (int32_t y = 0; y < side - 1; ++y)
    for (int32_t x = 0; x < side - 1; ++x) {
      const bool c = IsDark(q, x, y);
      if (IsDark(q, x + 1, y) == c && IsDark(q, x, y + 1) == c && IsDark(q, x + 1, y + 1) == c) penalty += 3;
    }

  // One loop serves both directions: y is the number of the line and x the start of the window,
  // and the column variant swaps their roles.
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x + 11 <= side; ++x) {
      const auto row = [&](int32_t k) { return IsDark(q, x + k, y); };
      const auto column = [&](int32_t k) { return IsDark(q, y, x + k); };
      if (Matches(kFinderLikeA, row)) penalty += 40;
      if (Matches(kFinderLikeB, row)) penalty += 40;
      if (Matches(kFinderLikeA, column)) penalty += 40;
      if (Matches(kFinderLikeB, column)) penalty += 40;
    }

  int64_t dark = 0;
  for (uint8_t m : q.modules) dark += m;
  const int64_t total = int64_t{side} * side;
  // Counts started steps of 5 percent away from one half, less one. With 132 of 441 modules dark,
  // the distance is 1770, rounded up to 5 steps of 441, so k is 4 and adds 40.
  const int64_t k = (std::llabs(20 * dark - 10 * total) + total - 1) / total - 1;
  if (k > 0) penalty += static_cast<int32_t>(10 * k);
  return penalty;
}

// Expects codewords placed but not yet masked. Each trial writes its own format bits before
// scoring, because they depend on the mask and count towards the penalty.
int32_t ChooseAndApplyMask(QrEncoding& q, int32_t levelIndex) {
  int32_t best = 2147483647;
  int32_t bestMask = 0;
  for (int32_t m = 0; m < 8; ++m) {
    ApplyMask(q, m);
    DrawFormatBits(q, levelIndex, m);
    const int32_t p = GetPenaltyScore(q);
    // The strict comparison keeps the earlier mask on a tie.
    if (p < best) {
      best = p;
      bestMask = m;
    }
    // Takes the trial mask off again, so the next one starts from unmasked data.
    ApplyMask(q, m);
  }
  ApplyMask(q, bestMask);
  // After the loop the format area still holds the bits of mask 7 and must be rewritten to name
  // the mask actually applied.
  DrawFormatBits(q, levelIndex, bestMask);
  return bestMask;
}

}  // namespace reports
