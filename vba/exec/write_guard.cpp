/*
 * Runs the session's write guard, if set; a refusal is thrown.
 */
#include "vba/exec/write_guard.h"

#include "vba/exec/interpreter_session.h"

namespace vba {

void CheckInterpretedWrite(const InterpreterSession& session) {
  if (session.writeGuard) session.writeGuard();
}

}  // namespace vba
