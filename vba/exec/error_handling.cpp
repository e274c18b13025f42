// Error handling of the procedure runner: the On Error, Err.Clear and
// Err.Raise lines, the trapped run of every other statement line, and what
// becomes of an error that is recorded in the frame: a jump to the On Error
// GoTo label, the next line under Resume Next, or the caller, with the
// failing line put in front of the description.
//
// An error raised after the jump to the label (inside the handler) goes to
// the caller: the handler is never entered again, so a failing handler
// cannot loop until the watchdog.
#include "automation/conv.h"
#include "automation/text.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/run_state.h"
#include "vba/exec/simple_statements.h"

namespace vba {

namespace {

void Dispatch(RunState& r, CallFrame& f, int32_t number, const std::u16string& description) {
  f.ErrNumber = number;
  f.ErrDescription = description;
  if (!r.inHandler) {
    if (!f.ErrorGotoLabel.empty()) {
      if (auto it = r.labels.find(rt::LowerCase(f.ErrorGotoLabel)); it != r.labels.end()) {
        r.inHandler = true;
        r.pc = it->second;
        return;
      }
    }
    if (f.ResumeNext) {
      ++r.pc;
      return;
    }
  }
  const std::u16string line = rt::Trim(r.lines[static_cast<size_t>(r.pc)]);
  PopFrame();
  r.framePopped = true;
  throw rt::Error(number, u"VbaInterpreter",
                  u"Line " + rt::IntToText(r.pc + 1) + u" [" + line + u"]: " + description);
}

}  // namespace

bool RunErrorLine(RunState& r, const std::u16string& t, const std::u16string& u) {
  CallFrame* f = CurrentFrame();
  if (!f) return false;
  if (u.starts_with(u"ON ERROR ")) {
    ApplyOnError(*f, std::u16string_view(t).substr(8));
    ++r.pc;
    return true;
  }
  if (u == u"ERR.CLEAR") {
    f->ErrNumber = 0;
    f->ErrDescription.clear();
    ++r.pc;
    return true;
  }
  if (u.starts_with(u"ERR.RAISE ")) {
    // The arguments are errors of the line itself, not of a statement.
    const ErrRaiseArguments a = ReadErrRaiseArguments(std::u16string_view(t).substr(10));
    Dispatch(r, *f, a.number, a.description);
    return true;
  }
  return false;
}

void RunStatementLine(RunState& r, const std::u16string& t) {
  PendingLoopExit().clear();
  try {
    ExecuteStatement(t);
  } catch (const rt::Error& e) {
    CallFrame* f = CurrentFrame();
    if (!f) throw;
    Dispatch(r, *f, e.number, e.description);
    return;
  }
  if (!PendingLoopExit().empty()) {
    const std::u16string exitLine = std::move(PendingLoopExit());
    PendingLoopExit().clear();
    RunLoopLine(r, exitLine, exitLine);
    return;
  }
  ++r.pc;
}

}  // namespace vba
