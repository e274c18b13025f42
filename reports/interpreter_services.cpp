#include "reports/interpreter_services.h"

#include "reports/qr_code.h"
#include "vba/eval/qr_code_writer.h"

namespace reports {

void InstallInterpreterServices() { vba::InstallQrCodeWriter(&CreateQRCode); }

}  // namespace reports
