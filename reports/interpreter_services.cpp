/*
 * Gives an interpreter session the address of CreateQRCode as its QR code writer.
 */
#include "reports/interpreter_services.h"

#include "reports/qr_code.h"
#include "vba/exec/interpreter_session.h"

namespace reports {

void LendInterpreterServices(vba::InterpreterSession& session) { session.qrCodeWriter = &CreateQRCode; }

}  // namespace reports
