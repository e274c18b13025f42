// The stages of the QR code generator and the working state they share.
//
// Each encode (EncodeQrSymbol, qr_code.cpp) owns its QrEncoding and hands it
// by reference to the stages in order: the data bit stream (AppendBits into
// the data codeword buffer), the error-correction codewords and their
// interleaving (qr_error_correction.cpp), the module matrix with its function
// patterns, codeword placement and mask choice (qr_matrix.cpp), and the bitmap
// file (qr_bitmap.cpp). Sessions' requests run on worker threads, so two
// encodes may run at once: nothing mutable is shared between them. The only
// shared data are the GF(256) tables, built once and read-only.
//
// Coordinates are (x, y): x the column from the left, y the row from the top.
// Level index: 0 L, 1 M, 2 Q, 3 H.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

// The working state of one encode.
struct QrEncoding {
  // The data bit stream.
  std::vector<uint8_t> dataCodewords;  // one byte per data codeword, zero at the start
  int32_t bitPosition = 0;             // bits appended so far
  // The symbol.
  int32_t side = 0;                    // modules per side, 4 * version + 17
  std::vector<uint8_t> modules;        // side * side colours, row by row: 1 dark, 0 light
  std::vector<uint8_t> functionFlags;  // 1 for modules of function patterns and format/version information
};

// GF(256) with the polynomial 0x11D.
struct GaloisTables {
  std::array<int32_t, 512> exponent{};   // alpha^i; entries 255..511 repeat 0..256
  std::array<int32_t, 256> logarithm{};  // log of 1..255; entry 0 unused
};
// The tables, built on first use and never changed after.
const GaloisTables& Galois();

// The symbol of text at the level (see CreateQRCode for both), its modules
// drawn and masked; raises 1000 and 1001 on the object-error base as
// CreateQRCode does.
QrEncoding EncodeQrSymbol(const std::u16string& text, const std::u16string& level);

// ---- Data bit stream ----

// The text's UTF-16 code units as UTF-8 bytes: surrogate pairs joined into
// one 4-byte character, a lone surrogate written as the 3-byte form of the
// code unit itself; no byte order mark.
std::vector<uint8_t> TextToUtf8Bytes(std::u16string_view text);
// Appends the low bitCount bits of value to the data codeword buffer, most
// significant first.
void AppendBits(QrEncoding& q, int32_t value, int32_t bitCount);

// ---- Error correction and interleaving ----

struct EcBlockLayout {
  int32_t ecPerBlock = 0;
  int32_t group1Blocks = 0, group1DataPerBlock = 0;
  int32_t group2Blocks = 0, group2DataPerBlock = 0;  // 0 where there is one group
  int32_t Blocks() const { return group1Blocks + group2Blocks; }
  int32_t DataCodewords() const { return group1Blocks * group1DataPerBlock + group2Blocks * group2DataPerBlock; }
};

int32_t GfMultiply(int32_t a, int32_t b);
// The layout of version 1..10 at level index 0..3.
EcBlockLayout GetEcBlockLayout(int32_t version, int32_t levelIndex);
// g[0..degree], g[0] = 1 the coefficient of x^degree.
std::vector<int32_t> BuildGeneratorPolynomial(int32_t degree);
// The error-correction codewords of one block (the remainder of the block's
// polynomial times x^e divided by the generator of degree e).
std::vector<uint8_t> ComputeBlockErrorCorrection(std::span<const uint8_t> block, const std::vector<int32_t>& generator);
// The final codeword sequence: the data codewords of the blocks interleaved,
// then their error-correction codewords interleaved.
std::vector<uint8_t> InterleaveCodewords(const std::vector<uint8_t>& data, const EcBlockLayout& layout);

// ---- Matrix, masks and penalty ----

// A fresh all-light matrix of the version's side, no function modules.
void MakeMatrix(QrEncoding& q, int32_t version);
bool IsDark(const QrEncoding& q, int32_t x, int32_t y);
bool IsFunctionModule(const QrEncoding& q, int32_t x, int32_t y);
void SetFunctionModule(QrEncoding& q, int32_t x, int32_t y, bool dark);
void DrawFunctionPatterns(QrEncoding& q, int32_t version, int32_t levelIndex);
void DrawFinderPattern(QrEncoding& q, int32_t cx, int32_t cy);
void DrawAlignmentPattern(QrEncoding& q, int32_t cx, int32_t cy);
std::vector<int32_t> GetAlignmentPositions(int32_t version);
// The 15 format bits of a level and mask.
int32_t FormatBits(int32_t levelIndex, int32_t mask);
// The 18 version bits of version 7 and above.
int32_t VersionBits(int32_t version);
void DrawFormatBits(QrEncoding& q, int32_t levelIndex, int32_t mask);
void DrawCodewords(QrEncoding& q, const std::vector<uint8_t>& codewords, int32_t count);
void ApplyMask(QrEncoding& q, int32_t mask);
int32_t GetPenaltyScore(const QrEncoding& q);
// Tries the eight masks, keeps the one with the lowest penalty (the lowest
// number on a tie), applies it with its format bits and returns it.
int32_t ChooseAndApplyMask(QrEncoding& q, int32_t levelIndex);
inline bool GetBit(int32_t value, int32_t i) { return ((value >> i) & 1) != 0; }

// ---- Bitmap file ----

void PutUInt32LE(std::vector<uint8_t>& buffer, int32_t offset, int32_t value);
// The symbol as BMP bytes: 24 bits per pixel, rows bottom-up, a white quiet
// zone of 4 modules. Raises 6 "Overflow" when a size passes 32 bits.
std::vector<uint8_t> BuildQrBitmap(const QrEncoding& q, int32_t pixelsPerModule);
// Writes BuildQrBitmap to outputPath through a temporary file renamed over
// it; raises the platform's file errors. Returns true once written.
bool WriteQrBitmap(const QrEncoding& q, const std::u16string& outputPath, int32_t pixelsPerModule);

}  // namespace reports
