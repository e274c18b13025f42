// Fuzzes the statement runner with arbitrary module text: the first
// procedure of the text runs, and every input must end in a value or in the
// interpreter's error, never in a crash or a hang (a step limit bounds every
// loop). The session has no database, dialog service, host or QR code writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/error.h"
#include "automation/text.h"
#include "vba/exec/interpreter_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new session per input: nothing one input leaves behind reaches the next.
  vba::InterpreterSession session;
  session.limits.stepLimit = 100000;
  const std::u16string text = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    vba::RunProcedure(session, text, nullptr, u"", rt::Variant());
  } catch (const rt::Error&) {
  }
  return 0;
}
