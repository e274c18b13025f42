// The QR bitmap file: the module matrix as an uncompressed 24-bit BMP, square,
// with a white quiet zone of four modules, each module a square of pixels.
// Rows are stored bottom-up, so module row 0 is at the top of the picture.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "automation/error.h"
#include "automation/file_error.h"
#include "automation/text.h"
#include "reports/qr_code_lib.h"
#include "sys/destination.h"
#include "sys/replacing_file.h"

namespace reports {

namespace {

constexpr std::u16string_view kQrBitmapSource = u"QrCodeLib.WriteQrBitmap";
constexpr int32_t kQuietZone = 4;
constexpr int32_t kHeaderBytes = 54;

// Sizes are computed in 64 bits and pass through here before use, so a picture too large for the
// 32-bit header fields raises error 6 instead of wrapping. Only the upper limit is tested.
int32_t Checked(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) rt::Raise(6, kQrBitmapSource);
  return static_cast<int32_t>(v);
}

void PutUInt16LE(std::vector<uint8_t>& buffer, int32_t offset, int32_t value) {
  buffer[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
  buffer[static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The low byte goes first. Nothing is checked against the buffer's size, so offset + 3 must lie
// inside it.
void PutUInt32LE(std::vector<uint8_t>& buffer, int32_t offset, int32_t value) {
  for (int32_t k = 0; k < 4; ++k)
    buffer[static_cast<size_t>(offset + k)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
}

std::vector<uint8_t> BuildQrBitmap(const QrEncoding& q, int32_t pixelsPerModule) {
  // A symbol of side 21 at one pixel per module gives w = 21 + 8 = 29. A row then needs 87 bytes,
  // rounded up to a stride of 88, for 29 * 88 = 2552 pixel bytes and a file of 2606.
  const int32_t w = Checked((int64_t{q.side} + 2 * kQuietZone) * pixelsPerModule);
  const int32_t stride = Checked((int64_t{w} * 3 + 3) / 4 * 4);
  const int32_t pixelBytes = Checked(int64_t{stride} * w);
  const int32_t fileBytes = Checked(int64_t{pixelBytes} + kHeaderBytes);

  std::vector<uint8_t> b;
  try {
    // Filling with 0xFF makes every pixel white, quiet zone included, so the loops below paint
    // dark modules only.
    b.assign(static_cast<size_t>(fileBytes), 0xFF);
  } catch (const std::bad_alloc&) {
    rt::Raise(7, kQrBitmapSource);
  }
  // Header fields that are not set below stay zero.
  std::fill(b.begin(), b.begin() + kHeaderBytes, uint8_t{0});
  b[0] = 'B';
  b[1] = 'M';
  PutUInt32LE(b, 2, fileBytes);
  PutUInt32LE(b, 10, kHeaderBytes);
  PutUInt32LE(b, 14, 40);
  PutUInt32LE(b, 18, w);
  // A positive height declares the rows as bottom-up, which the rowStart formula relies on.
  PutUInt32LE(b, 22, w);
  PutUInt16LE(b, 26, 1);
  PutUInt16LE(b, 28, 24);
  PutUInt32LE(b, 34, pixelBytes);
  PutUInt32LE(b, 38, 2835);
  PutUInt32LE(b, 42, 2835);

  for (int32_t y = 0; y < q.side; ++y)
    for (int32_t x = 0; x < q.side; ++x) {
      if (!IsDark(q, x, y)) continue;
      for (int32_t dy = 0; dy < pixelsPerModule; ++dy) {
        const int64_t py = int64_t{y + kQuietZone} * pixelsPerModule + dy;
        // With w = 29 and one pixel per module, module row 0 is picture row 4 and is stored as row
        // 29 - 1 - 4 = 24 of the file.
        const int64_t rowStart = kHeaderBytes + (w - 1 - py) * stride;
        const int64_t px = int64_t{x + kQuietZone} * pixelsPerModule;
        std::fill_n(b.begin() + rowStart + 3 * px, 3 * pixelsPerModule, uint8_t{0});
      }
    }
  return b;
}

// The destination is resolved first, so a refused path raises before any bitmap is built. Failures
// leave as exceptions, never as false, and they name the path as the caller gave it, not the
// resolved one.
bool WriteQrBitmap(const QrEncoding& q, const std::u16string& outputPath, int32_t pixelsPerModule) {
  const sys::ResolvedPath target = sys::ResolveWriteDestination(rt::Utf16ToUtf8(outputPath));
  if (target.refusal != sys::PathRefusal::None)
    rt::Raise(75, kQrBitmapSource, std::u16string(sys::PathRefusalText(target.refusal)) + u" " + outputPath);
  const std::vector<uint8_t> bytes = BuildQrBitmap(q, pixelsPerModule);
  const std::string& path = target.path;
  try {
    sys::ReplacingFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
  } catch (const sys::SysError& e) {
    throw rt::FileErrorFromErrno(e.Errno(), std::u16string(kQrBitmapSource), outputPath);
  }
  return true;
}

}  // namespace reports
