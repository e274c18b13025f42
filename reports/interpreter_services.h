// What the reports layer lends the interpreter, which sits below it: the QR
// code writer behind CreateQRCode. The owner of an interpreter session (the
// assembly point for the session it makes, a test for its own) lends them
// once, when it makes the session.
#pragma once

namespace vba {
struct InterpreterSession;
}  // namespace vba

namespace reports {

void LendInterpreterServices(vba::InterpreterSession& session);

}  // namespace reports
