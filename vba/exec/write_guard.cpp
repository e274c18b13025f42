#include "vba/exec/write_guard.h"

#include "vba/exec/interpreter_session.h"

namespace vba {

void CheckInterpretedWrite() {
  // Outside a run no interpreted code writes: nothing to guard.
  if (const InterpreterSession* s = RunningSessionOrNull()) CheckInterpretedWrite(*s);
}

void CheckInterpretedWrite(const InterpreterSession& session) {
  if (session.writeGuard) session.writeGuard();
}

}  // namespace vba
