// QR codes: a text drawn as a QR Code symbol (Model 2, byte mode with the
// text as UTF-8, versions 1 to 10, error-correction levels L, M, Q and H)
// and stored as an uncompressed 24-bit BMP picture with a quiet zone of four
// modules. The interpreter's CREATEQRCODE built-in and statement call
// CreateQRCode.
#pragma once

#include <cstdint>
#include <string>

namespace reports {

// The largest scale a QR bitmap is drawn at (a version 10 symbol is then
// 4160 pixels wide, about 50 MB).
inline constexpr int32_t kMaxQrPixelsPerModule = 64;

// Draws text at the level (its first letter, case ignored, of "LMQH"; any
// other or none gives M) with pixelsPerModule pixels per module side (below 1
// gives 1) and writes the bitmap to outputPath, replacing an earlier file
// only once the new one is complete. Returns true once written; every
// failure raises instead:
//   an empty text: 1000 on the object-error base, "Text is empty.";
//   too long for version 10: 1001 on the base, "Text too long (<n> bytes)
//   for this error-correction level.";
//   more than kMaxQrPixelsPerModule pixels per module: 5;
//   a destination that sys/destination.h refuses (the open database or a
//   companion of it, a folder, device, pipe or socket): 75;
//   sizes beyond 32 bits: 6 "Overflow"; the file errors of the platform
//   (53 "File not found", 70 "Permission denied", 61 "Disk full", ...).
// The source of these errors is "QrCodeLib.CreateQRCode" (the file errors:
// "QrCodeLib.WriteQrBitmap").
bool CreateQRCode(const std::u16string& text, const std::u16string& outputPath, int32_t pixelsPerModule,
                  const std::u16string& level);

// CreateQRCode with 8 pixels per module that reports instead of raising: ok,
// or the error's description in message.
struct QrCodeOutcome {
  bool ok = false;
  std::u16string message;
};
QrCodeOutcome WriteQrCodeFile(const std::u16string& text, const std::u16string& level,
                              const std::u16string& outputPath, int32_t pixelsPerModule = 8);

}  // namespace reports
