// Fuzzes the expression evaluator with arbitrary expression text: every
// input must end in a value or in the interpreter's error (deep nesting in
// 28 "Out of stack space"), never in a crash, another exception or a hang.
// The session has no database, no dialog service, no host and no QR code
// writer, so nothing outside the process is changed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/interpreter_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vba::InterpreterSession session;
  const std::u16string text = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    vba::EvalExpr(session, text);
  } catch (const rt::Error&) {
    // The interpreter's errors are answers; anything else escapes and fails.
  }
  return 0;
}
