/*
 * Carries out one statement given as text. ExecuteStatement matches the upper-cased line against
 * the known forms in a fixed order, takes the operands from the line as written, and hands
 * whatever is left to ExecuteCallStatement. Effects on control flow are only recorded, as flags
 * and labels in the current CallFrame or in PendingLoopExit, for the code that runs the lines to
 * act on. Errors leave as exceptions, and a single-line If comes back to ExecuteStatement for its
 * chosen branch.
 */
#include "vba/exec/simple_statements.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/assignments.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/call_statements.h"
#include "vba/exec/dim_statements.h"
#include "vba/exec/docmd_statement.h"
#include "vba/exec/form_session.h"
#include "vba/exec/statement_text.h"

namespace vba {

namespace {

void ClearErr() {
  if (CallFrame* f = CurrentFrame()) {
    f->ErrNumber = 0;
    f->ErrDescription.clear();
  }
}

void DebugPrint(std::u16string_view expression) {
  rt::ErrState ignored;
  const std::u16string text =
      rt::StepOr(ignored, std::u16string(), [&] { return rt::ToText(EvalExpr(expression)); });
  std::u16string& log = FormSession().RunDebugLog;
  if (!log.empty()) log += u'\n';
  log += text;
}

// The single-line If; false when the line is none (no " Then ", or nothing
// after it).
bool SingleLineIf(const std::u16string& t) {
  const size_t then = FindNoCase(t, u" Then ");
  // The condition starts at 3, after "If ". In "If Then x" the match is at 2, and then - 3 would
  // wrap around.
  if (then == std::u16string::npos || then < 3) return false;
  const std::u16string condition = rt::Trim(std::u16string_view(t).substr(3, then - 3));
  const std::u16string rest = rt::Trim(std::u16string_view(t).substr(then + 6));
  // Nothing after Then means a block If, which is not handled here.
  if (rest.empty()) return false;
  std::u16string thenPart = rest, elsePart;
  // "b Else c" matches at 1, giving "b" and, from 1 + 6, "c".
  if (const size_t e = FindNoCase(rest, u" Else "); e != std::u16string::npos) {
    thenPart = rt::Trim(std::u16string_view(rest).substr(0, e));
    elsePart = rt::Trim(std::u16string_view(rest).substr(e + 6));
  }
  // Only the chosen branch is run. A false condition without an Else part still counts as handled.
  if (rt::ToBoolean(EvalExpr(condition))) ExecuteStatement(thenPart);
  else if (!elsePart.empty()) ExecuteStatement(elsePart);
  return true;
}

// p counts from 1 and is the place of the equals sign: for "x = 1" it is 3, so the target is the
// first two characters and the value starts at index 3.
void Assignment(const std::u16string& t, int32_t p) {
  std::u16string lhs = ExpandWithPrefix(std::u16string_view(t).substr(0, static_cast<size_t>(p) - 1));
  const std::u16string rhs = ExpandWithPrefix(std::u16string_view(t).substr(static_cast<size_t>(p)));
  for (std::u16string_view keyword : {std::u16string_view(u"LET "), std::u16string_view(u"SET ")}) {
    // The target goes through ExpandWithPrefix again, because the keyword stood in front of it the
    // first time.
    if (rt::UpperCase(lhs).starts_with(keyword)) lhs = ExpandWithPrefix(std::u16string_view(lhs).substr(4));
  }
  rt::Variant value;
  EvalObjectExpression(rhs, value);
  AssignObjectTarget(lhs, value);
  // Reached only when both the evaluation and the store return normally, so a throw leaves the
  // frame's Err values as they were.
  ClearErr();
}

}  // namespace

// Resume Next and a label exclude each other, so setting one drops the other. Any other text
// leaves the frame's handling unchanged.
void ApplyOnError(CallFrame& f, std::u16string_view rest) {
  const std::u16string written = rt::Trim(rest);
  const std::u16string r = rt::UpperCase(written);
  if (r == u"RESUME NEXT") {
    f.ResumeNext = true;
    f.ErrorGotoLabel.clear();
  } else if (r == u"GOTO 0") {
    f.ResumeNext = false;
    f.ErrorGotoLabel.clear();
  } else if (r.starts_with(u"GOTO ")) {
    f.ErrorGotoLabel = rt::Trim(std::u16string_view(written).substr(5));
    f.ResumeNext = false;
  }
}

// One string shared by all callers, not one per frame. ExecuteStatement only writes it, so
// clearing it is left to the reader.
std::u16string& PendingLoopExit() {
  static std::u16string pending;
  return pending;
}

ErrRaiseArguments ReadErrRaiseArguments(std::u16string_view argumentText) {
  const std::vector<std::u16string> pieces = SplitArgumentList(rt::Trim(argumentText));
  ErrRaiseArguments a;
  a.number = rt::ToLong(EvalExpr(pieces.empty() ? std::u16string() : pieces[0]));
  // The third argument is the description; the second is split off but not evaluated. With "13"
  // alone, or a description that comes out empty, the standard text for the number is used.
  if (pieces.size() >= 3 && !rt::Trim(pieces[2]).empty()) a.description = rt::ToText(EvalExpr(pieces[2]));
  if (a.description.empty()) a.description = rt::StandardErrorText(a.number);
  return a;
}

// Every path returns true or throws, so the result never tells that a line was unknown.
bool ExecuteStatement(std::u16string_view line) {
  std::u16string t = ExpandWithPrefix(line);
  std::u16string u = rt::UpperCase(t);
  if (u.starts_with(u"'") || u.starts_with(u"REM ") || u.starts_with(u"OPTION ")) return true;
  if (u.starts_with(u"DEBUG.PRINT ")) {
    DebugPrint(std::u16string_view(t).substr(12));
    return true;
  }
  // Keeps a leading "Call", which is cut from t below so that the tests after it see the bare
  // statement.
  const std::u16string written = t;
  if (u.starts_with(u"CALL ")) {
    t = rt::Trim(std::u16string_view(t).substr(5));
    u = rt::UpperCase(t);
  }
  if (u.starts_with(u"ON ERROR")) {
    if (CallFrame* f = CurrentFrame()) ApplyOnError(*f, std::u16string_view(t).substr(8));
    return true;
  }
  if (u == u"EXIT SUB" || u == u"EXIT FUNCTION") {
    if (CallFrame* f = CurrentFrame()) f->ExitFlag = f->ReturnFlag = true;
    return true;
  }
  if (u == u"EXIT FOR" || u == u"EXIT DO") {
    PendingLoopExit() = u;
    return true;
  }
  if (u == u"ERR.CLEAR") {
    ClearErr();
    return true;
  }
  if (u.starts_with(u"ERR.RAISE ")) {
    const ErrRaiseArguments a = ReadErrRaiseArguments(std::u16string_view(t).substr(10));
    // The frame gets the error before the throw, so its Err values are already set when a handler
    // runs.
    if (CallFrame* f = CurrentFrame()) {
      f->ErrNumber = a.number;
      f->ErrDescription = a.description;
    }
    throw rt::Error(a.number, u"VbaInterpreter", a.description);
  }
  if (u.starts_with(u"REDIM ")) {
    ExecuteReDim(rt::Trim(std::u16string_view(t).substr(6)));
    return true;
  }
  if (u.starts_with(u"DIM ") || u.starts_with(u"STATIC ") || u.starts_with(u"CONST ")) {
    // The lengths include the blank: "Static n" is cut at 7 and leaves "n".
    const size_t keyword = u.starts_with(u"DIM ") ? 4 : u.starts_with(u"STATIC ") ? 7 : 6;
    ExecuteDim(std::u16string_view(t).substr(keyword), u.starts_with(u"CONST "));
    return true;
  }
  if (u.starts_with(u"IF ") && SingleLineIf(t)) return true;
  if (u.starts_with(u"DOCMD.")) {
    ExecuteDoCmd(std::u16string_view(t).substr(6));
    return true;
  }
  // Tested after Const and the single-line If, whose lines can hold an equals sign too. At least
  // one character must stand before the sign.
  if (const int32_t p = FindAssignmentPosition(t); p >= 2) {
    Assignment(t, p);
    return true;
  }
  ExecuteCallStatement(written);
  ClearErr();
  return true;
}

}  // namespace vba
