// The statement runner: one statement line of the current frame. Comments
// and Option lines, Debug.Print, Call, On Error, Exit Sub/Function,
// Err.Clear, Err.Raise, ReDim, Dim, Static and Const, the single-line If,
// DoCmd, assignments (with or without Let or Set); every other line is a
// call statement. A line is never split at colons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vba {

struct CallFrame;

// On Error Resume Next, GoTo 0 and GoTo <label> (rest: the text after "On
// Error"): the frame's ResumeNext and ErrorGotoLabel (the label as written;
// labels are looked up without regard to case). Anything else changes
// nothing.
void ApplyOnError(CallFrame& frame, std::u16string_view rest);

// Runs the line. A failing statement raises its error (the runner records
// and dispatches it); a successful assignment or call sets Err.Number and
// Err.Description of the running procedure back to 0 and empty. True unless
// the line failed while no frame is current.
bool ExecuteStatement(std::u16string_view line);

// "EXIT FOR" or "EXIT DO" met by the statement runner (the Then or Else
// part of a single-line If): the procedure runner takes it and leaves the
// loop, as it does for the same line standing alone. Empty when none.
std::u16string& PendingLoopExit();

// Err.Raise Number[, Source[, Description]]: the arguments by position
// (commas inside quotes and parentheses do not split); the number converted
// to Long, the description (the standard text of the number when none is
// given) as text; the source is not kept.
struct ErrRaiseArguments {
  int32_t number = 0;
  std::u16string description;
};
ErrRaiseArguments ReadErrRaiseArguments(std::u16string_view argumentText);

}  // namespace vba
