// What the reports layer gives the interpreter, which sits below it: the QR
// code writer behind CreateQRCode. Every program that runs interpreted code
// calls InstallInterpreterServices once at start-up.
#pragma once

namespace reports {

void InstallInterpreterServices();

}  // namespace reports
