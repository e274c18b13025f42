// The QR code writer interpreted code calls (the CreateQRCode built-in and
// statement). The generator lives above the interpreter, with the reports;
// the owner of a session gives it to the session
// (InterpreterSession::qrCodeWriter; reports::CreateQRCode).
#pragma once

#include <cstdint>
#include <string>

namespace vba {

// Writes the QR code of text as a bitmap file at path; true when written.
// Raises the generator's errors (an empty text, a text too long for the
// level, file errors).
using QrCodeWriterFn = bool (*)(const std::u16string& text, const std::u16string& path, int32_t pixelsPerModule,
                                const std::u16string& level);

struct InterpreterSession;

// Calls the session's writer; without one it raises 5 saying that this
// session has no QR code writer.
bool WriteQrCode(const InterpreterSession& session, const std::u16string& text, const std::u16string& path,
                 int32_t pixelsPerModule, const std::u16string& level);

}  // namespace vba
