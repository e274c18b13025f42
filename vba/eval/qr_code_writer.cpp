#include "vba/eval/qr_code_writer.h"

#include "automation/error.h"
#include "vba/eval/outside_access.h"

namespace vba {

namespace {

QrCodeWriterFn& InstalledWriter() {
  static QrCodeWriterFn writer = nullptr;
  return writer;
}

}  // namespace

QrCodeWriterFn InstallQrCodeWriter(QrCodeWriterFn writer) {
  QrCodeWriterFn before = InstalledWriter();
  InstalledWriter() = writer;
  return before;
}

bool WriteQrCode(const std::u16string& text, const std::u16string& path, int32_t pixelsPerModule,
                 const std::u16string& level) {
  CheckOutsideAccess(u"CreateQRCode");
  QrCodeWriterFn writer = InstalledWriter();
  if (!writer) rt::Raise(5, u"VbaInterpreter", u"CreateQRCode is not available: this process has no QR code writer.");
  return writer(text, path, pixelsPerModule, level);
}

}  // namespace vba
