/*
 * Forwards a QR code request to the writer function the session carries, once the session may
 * reach outside.
 */
#include "vba/eval/qr_code_writer.h"

#include "automation/error.h"
#include "vba/eval/outside_access.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

bool WriteQrCode(const InterpreterSession& session, const std::u16string& text, const std::u16string& path,
                 int32_t pixelsPerModule, const std::u16string& level) {
  // Comes first, so a refused session gets error 70 whether or not it has a writer.
  CheckOutsideAccess(session, u"CreateQRCode");
  QrCodeWriterFn writer = session.qrCodeWriter;
  if (!writer) rt::Raise(5, u"VbaInterpreter", u"CreateQRCode is not available: this session has no QR code writer.");
  return writer(text, path, pixelsPerModule, level);
}

}  // namespace vba
