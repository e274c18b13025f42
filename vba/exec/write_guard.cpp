#include "vba/exec/write_guard.h"

#include "vba/exec/interpreter_session.h"

namespace vba {

void CheckInterpretedWrite() {
  // Outside a run no interpreted code writes: nothing to guard.
  if (const InterpreterSession* s = session_detail::bound; s && s->writeGuard) s->writeGuard();
}

}  // namespace vba
