// Fuzzes the statement runner with arbitrary module text: the first
// procedure of the text runs, and every input must end in a value or in the
// interpreter's error, never in a crash or a hang (a step limit bounds every
// loop). No database, dialog service, host or QR code writer is installed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/error.h"
#include "automation/text.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/procedure_runner.h"
#include "vba/exec/run_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vba::InstallStatementRunner();
    vba::SetRunStepLimit(100000);
    vba::ResetInterpreterScopes();
    return true;
  }();
  (void)ready;
  const std::u16string text = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    vba::RunProcedure(text, nullptr, u"", rt::Variant());
  } catch (const rt::Error&) {
  }
  vba::ResetInterpreterScopes();
  return 0;
}
