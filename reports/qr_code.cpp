// The front of the QR code pipeline: the checks of the arguments, the level,
// the UTF-8 bytes, the choice of the version and the data bit stream (mode
// indicator 0100, the byte count in 8 bits, or 16 from version 10, the bytes,
// a terminator of up to four zero bits and the pad bytes EC 11 ...).
#include "reports/qr_code.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "reports/qr_code_lib.h"

namespace reports {

namespace {

constexpr std::u16string_view kQrCodeSource = u"QrCodeLib.CreateQRCode";
constexpr int32_t kMaxVersion = 10;

int32_t LevelIndex(const std::u16string& level) {
  const char16_t letter = rt::UpperChar((level + u"M")[0]);
  const size_t at = std::u16string_view(u"LMQH").find(letter);
  return at == std::u16string_view::npos ? 1 : static_cast<int32_t>(at);
}

void RequireText(const std::u16string& text) {
  if (text.empty()) rt::Raise(rt::OnBase(1000), kQrCodeSource, u"Text is empty.");
}

int32_t CountBits(int32_t version) { return version <= 9 ? 8 : 16; }

// The smallest version whose data capacity holds the mode indicator, the
// count and the bytes; 0 when none up to 10 does.
int32_t ChooseVersion(int32_t byteCount, int32_t levelIndex) {
  for (int32_t v = 1; v <= kMaxVersion; ++v) {
    const int64_t capacity = 8 * int64_t{GetEcBlockLayout(v, levelIndex).DataCodewords()};
    if (4 + CountBits(v) + 8 * int64_t{byteCount} <= capacity) return v;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> TextToUtf8Bytes(std::u16string_view text) {
  const std::string bytes = rt::Utf16ToUtf8(text, rt::LoneSurrogate::Encode);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void AppendBits(QrEncoding& q, int32_t value, int32_t bitCount) {
  for (int32_t i = bitCount - 1; i >= 0; --i) {
    if (GetBit(value, i)) q.dataCodewords[static_cast<size_t>(q.bitPosition / 8)] |= uint8_t(0x80 >> (q.bitPosition % 8));
    ++q.bitPosition;
  }
}

QrEncoding EncodeQrSymbol(const std::u16string& text, const std::u16string& level) {
  RequireText(text);
  const int32_t levelIndex = LevelIndex(level);
  const std::vector<uint8_t> bytes = TextToUtf8Bytes(text);
  const int32_t n = static_cast<int32_t>(bytes.size());
  const int32_t version = ChooseVersion(n, levelIndex);
  if (version == 0)
    rt::Raise(rt::OnBase(1001), kQrCodeSource,
              u"Text too long (" + rt::U(std::to_string(n)) + u" bytes) for this error-correction level.");

  const EcBlockLayout layout = GetEcBlockLayout(version, levelIndex);
  const int32_t capacityBits = 8 * layout.DataCodewords();
  QrEncoding q;
  q.dataCodewords.assign(static_cast<size_t>(layout.DataCodewords()), 0);
  AppendBits(q, 4, 4);
  AppendBits(q, n, CountBits(version));
  for (uint8_t b : bytes) AppendBits(q, b, 8);
  AppendBits(q, 0, std::min(4, capacityBits - q.bitPosition));
  while (q.bitPosition % 8 != 0) AppendBits(q, 0, 1);
  for (int32_t pad = 0xEC; q.bitPosition < capacityBits; pad ^= 0xEC ^ 0x11) AppendBits(q, pad, 8);

  const std::vector<uint8_t> codewords = InterleaveCodewords(q.dataCodewords, layout);
  MakeMatrix(q, version);
  DrawFunctionPatterns(q, version, levelIndex);
  DrawCodewords(q, codewords, static_cast<int32_t>(codewords.size()));
  ChooseAndApplyMask(q, levelIndex);
  return q;
}

bool CreateQRCode(const std::u16string& text, const std::u16string& outputPath, int32_t pixelsPerModule,
                  const std::u16string& level) {
  RequireText(text);
  if (pixelsPerModule < 1) pixelsPerModule = 1;
  if (pixelsPerModule > kMaxQrPixelsPerModule)
    rt::Raise(5, kQrCodeSource, u"pixelsPerModule must be at most " + rt::IntToText(kMaxQrPixelsPerModule) + u".");
  return WriteQrBitmap(EncodeQrSymbol(text, level), outputPath, pixelsPerModule);
}

QrCodeOutcome WriteQrCodeFile(const std::u16string& text, const std::u16string& level,
                              const std::u16string& outputPath, int32_t pixelsPerModule) {
  try {
    return {CreateQRCode(text, outputPath, pixelsPerModule, level), {}};
  } catch (const rt::Error& e) {
    return {false, e.description};
  }
}

}  // namespace reports
