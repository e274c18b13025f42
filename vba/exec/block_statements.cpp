// Block statements and loops of the procedure runner. If, Select Case and
// With blocks are followed with flag stacks while every line is still
// visited in order; loops move the program counter along the line tables
// that the runner's pre-scan links. Conditions and bounds are evaluated
// anew at every visit; a For Each source once, when its loop starts.
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/exec/assignments.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/run_state.h"
#include "vba/exec/select_case.h"
#include "vba/exec/statement_text.h"

namespace vba {

namespace {

bool Condition(std::u16string_view text) { return rt::ToBoolean(EvalExpr(rt::Trim(text))); }
// Bounds pass through their text form and Val, so a start, end or step given as text is read as a
// number.
double Bound(std::u16string_view text) { return rt::ToDouble(rt::Val(rt::ToText(EvalExpr(rt::Trim(text))))); }

template <size_t N>
void Raise(int32_t& level) {
  // The check precedes the increment, so a failing line leaves the level unchanged. With N = 16
  // the deepest level is 15, the last index of a 16-entry stack.
  if (level + 1 >= static_cast<int32_t>(N)) RaiseNestingTooDeep();
  ++level;
}

size_t At(int32_t i) { return static_cast<size_t>(i); }

// The loop variable's value for the next step: Null and Empty count as 0.
rt::Variant CoalesceNumber(const rt::Variant& v) { return rt::IsNullOrEmpty(v) ? rt::Variant(int32_t{0}) : v; }

// Called once the If's own level is raised, hence ifLevel - 1 for the enclosing If. The select
// level is taken as it stands, because the If lies inside that Case.
bool IfParentHolds(const RunState& r) {
  return r.ifExecuting[At(r.ifLevel - 1)] && r.selectActive[At(r.selectLevel)];
}
// The mirror of IfParentHolds: here the Select has its own level, so the enclosing one is
// selectLevel - 1 and the If level is the current one.
bool CaseParentHolds(const RunState& r) {
  return r.ifExecuting[At(r.ifLevel)] && r.selectActive[At(r.selectLevel - 1)];
}

void JumpPast(RunState& r, const std::vector<int32_t>& table) {
  // A negative entry means that the head has no linked end; execution then simply moves to the
  // next line.
  const int32_t to = table[At(r.pc)];
  r.pc = to >= 0 ? to + 1 : r.pc + 1;
}

void EndLoop(RunState& r) {
  if (r.activeForCount >= 1) --r.activeForCount;
  ++r.pc;
}

void EnterLoop(RunState& r) {
  if (r.activeForCount + 1 >= static_cast<int32_t>(r.activeFor.size())) RaiseNestingTooDeep();
  // The count is raised before the store, so activeFor[activeForCount] is the head of the
  // innermost running For. The entry must be made before pc moves on.
  r.activeFor[At(++r.activeForCount)] = r.pc;
  ++r.pc;
}

// The parts of a For line: variable, start text, end text, step.
struct ForParts {
  std::u16string variable, start, end;
  double step = 1;
};
// For "For i = 1 To 10 Step 2" the Step part is cut off first, leaving "i = 1 To 10", which splits
// into "i", "1" and "10". The step is evaluated here, on each call, while start and end stay texts
// for the caller. False means that " To " was not found.
bool ReadForLine(const std::u16string& t, ForParts& p) {
  std::u16string rest = rt::Trim(std::u16string_view(t).substr(4));
  if (const size_t st = FindNoCase(rest, u" Step "); st != std::u16string::npos) {
    p.step = Bound(std::u16string_view(rest).substr(st + 6));
    rest = rt::Trim(std::u16string_view(rest).substr(0, st));
  }
  const size_t to = FindNoCase(rest, u" To ");
  if (to == std::u16string::npos) return false;
  const std::u16string head = rest.substr(0, to);
  const size_t eq = head.find(u'=');
  p.variable = rt::Trim(std::u16string_view(head).substr(0, eq));
  p.start = eq == std::u16string::npos ? std::u16string() : rt::Trim(std::u16string_view(head).substr(eq + 1));
  p.end = rt::Trim(std::u16string_view(rest).substr(to + 4));
  return true;
}

// A step of 0 counts as upward, so such a loop goes on while the value is not above the end.
bool Continues(double step, double value, double end) { return step >= 0 ? value <= end : value >= end; }

bool ForEachLine(RunState& r, const std::u16string& t) {
  const std::u16string rest = rt::Trim(std::u16string_view(t).substr(9));
  const size_t in = FindNoCase(rest, u" In ");
  // Nothing has been evaluated yet at this point, so RunLoopLine can still try the line as a
  // counted For.
  if (in == std::u16string::npos || in < 1) return false;
  ForEachState state;
  state.variable = rt::Trim(std::u16string_view(rest).substr(0, in));
  // The source is evaluated once, so its side effects happen once.
  const rt::Variant source = EvalExpr(rt::Trim(std::u16string_view(rest).substr(in + 4)));
  state.items = rt::ForEachItems(source);
  // With no items the loop variable keeps its old value and the loop is never entered.
  if (state.items.empty()) {
    JumpPast(r, r.forToNext);
    return true;
  }
  // The first item and the name are copied out before the move empties state. The state is filed
  // under the For Each line, where NextLine looks it up, so this must happen before EnterLoop
  // advances pc.
  const rt::Variant first = state.items[0];
  const std::u16string variable = state.variable;
  r.forEach[r.pc] = std::move(state);
  SetVariable(variable, first, false);
  EnterLoop(r);
  return true;
}

bool ForLine(RunState& r, const std::u16string& t) {
  ForParts p;
  if (!ReadForLine(t, p)) return false;
  const double start = Bound(p.start);
  const double end = Bound(p.end);
  // The variable receives its start value even when the body is then skipped.
  SetVariable(p.variable, rt::Variant(start), false);
  if (Continues(p.step, start, end)) EnterLoop(r);
  else JumpPast(r, r.forToNext);
  return true;
}

void NextLine(RunState& r) {
  const int32_t head = r.nextToFor[At(r.pc)];
  if (head < 0) {
    ++r.pc;
    return;
  }
  const std::u16string t = rt::Trim(r.lines[At(head)]);
  if (rt::UpperCase(t).starts_with(u"FOR EACH ")) {
    auto it = r.forEach.find(head);
    // With three items, Next moves to positions 1 and 2 and ends the loop at 3. The state is then
    // erased, and the variable keeps the last item.
    if (it == r.forEach.end() || ++it->second.position >= it->second.items.size()) {
      if (it != r.forEach.end()) r.forEach.erase(it);
      EndLoop(r);
      return;
    }
    SetVariable(it->second.variable, it->second.items[it->second.position], false);
    r.pc = head + 1;
    return;
  }
  ForParts p;
  // Reading the head again evaluates the step anew, and the end follows below, so changes made in
  // the body take effect at the next Next.
  if (!ReadForLine(t, p)) {
    ++r.pc;
    return;
  }
  const double end = Bound(p.end);
  // The current value is read back from the variable, so the body may change the counter. In "For
  // i = 1 To 3" the last Next stores 4, finds it above 3 and leaves i at 4.
  const double next = rt::ToDouble(rt::Val(rt::ToText(CoalesceNumber(LookupVariable(p.variable))))) + p.step;
  SetVariable(p.variable, rt::Variant(next), false);
  if (Continues(p.step, next, end)) r.pc = head + 1;
  else EndLoop(r);
}

// Exit For and Exit Do without an entered loop: the nearest enclosing head
// whose end lies below the Exit line.
bool JumpOutOfEnclosing(RunState& r, const std::vector<int32_t>& headToEnd) {
  for (int32_t i = r.pc - 1; i >= 0; --i) {
    const int32_t close = headToEnd[At(i)];
    // Going upward, a loop that closed before the Exit line has an end above pc's line and is
    // passed over. The first head whose end lies below is the innermost enclosing one.
    if (close > r.pc) {
      r.pc = close + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

// Block lines inside branches that do not run are still counted, so that each end line closes the
// right level. Handled lines share the single step of pc at the end; false leaves pc to the
// caller.
bool RunBlockLine(RunState& r, const std::u16string& t, const std::u16string& u) {
  if (u.starts_with(u"SELECT CASE ")) {
    const bool live = r.ifExecuting[At(r.ifLevel)] && r.selectActive[At(r.selectLevel)];
    Raise<16>(r.selectLevel);
    const size_t l = At(r.selectLevel);
    if (live) {
      r.selectValue[l] = EvalExpr(rt::Trim(std::u16string_view(t).substr(12)));
      r.selectActive[l] = false;
      r.selectMatched[l] = false;
    } else {
      r.selectValue[l] = rt::Variant();
      r.selectActive[l] = false;
      // In a dead branch the select expression is not evaluated, and marking it as matched keeps
      // its Case lines from becoming active.
      r.selectMatched[l] = true;
    }
  } else if (u == u"CASE ELSE") {
    if (r.selectLevel >= 1) {
      const size_t l = At(r.selectLevel);
      if (CaseParentHolds(r) && !r.selectMatched[l]) r.selectActive[l] = r.selectMatched[l] = true;
      else r.selectActive[l] = false;
    }
  } else if (u.starts_with(u"CASE ")) {
    if (r.selectLevel >= 1) {
      const size_t l = At(r.selectLevel);
      if (CaseParentHolds(r) && !r.selectMatched[l]) {
        // The first Case that matches sets both flags. Later ones find selectMatched set, so they
        // switch the branch off without evaluating their tests.
        r.selectActive[l] = r.selectMatched[l] = EvalCaseTest(r.selectValue[l], rt::Trim(std::u16string_view(t).substr(5)));
      } else {
        r.selectActive[l] = false;
      }
    }
  } else if (u == u"END SELECT") {
    if (r.selectLevel >= 1) --r.selectLevel;
  } else if (u.starts_with(u"WITH ")) {
    // Both With and End With act only in running code, unlike If and Select, so their levels still
    // pair up.
    if (r.Running()) {
      Raise<16>(r.withLevel);
      // The expansion comes before WithTarget is replaced, while the frame still holds the
      // enclosing block's target.
      const std::u16string target = ExpandWithPrefix(rt::Trim(std::u16string_view(t).substr(5)));
      r.withStack[At(r.withLevel)] = target;
      if (CallFrame* f = CurrentFrame()) f->WithTarget = target;
    }
  } else if (u == u"END WITH") {
    if (r.Running()) {
      if (r.withLevel >= 1) --r.withLevel;
      if (CallFrame* f = CurrentFrame()) f->WithTarget = r.withLevel >= 1 ? r.withStack[At(r.withLevel)] : u"";
    }
  } else if (u.starts_with(u"IF ") && u.ends_with(u" THEN")) {
    Raise<32>(r.ifLevel);
    const size_t l = At(r.ifLevel);
    if (IfParentHolds(r)) {
      // "If " and " Then" take 8 characters together: "If a > 1 Then" has 13, which leaves the 5
      // of "a > 1".
      r.ifExecuting[l] = r.ifTaken[l] = Condition(std::u16string_view(t).substr(3, t.size() - 8));
    } else {
      r.ifExecuting[l] = false;
      // Marked as taken without evaluating the condition, so no ElseIf or Else of this dead block
      // can run.
      r.ifTaken[l] = true;
    }
  } else if (u.starts_with(u"ELSEIF ") && u.ends_with(u" THEN")) {
    if (r.ifLevel >= 1) {
      const size_t l = At(r.ifLevel);
      if (IfParentHolds(r) && !r.ifTaken[l]) {
        r.ifExecuting[l] = r.ifTaken[l] = Condition(std::u16string_view(t).substr(7, t.size() - 12));
      } else {
        r.ifExecuting[l] = false;
      }
    }
  } else if (u == u"ELSE") {
    if (r.ifLevel >= 1) {
      const size_t l = At(r.ifLevel);
      if (IfParentHolds(r) && !r.ifTaken[l]) r.ifExecuting[l] = r.ifTaken[l] = true;
      else r.ifExecuting[l] = false;
    }
  } else if (u == u"END IF") {
    if (r.ifLevel >= 1) --r.ifLevel;
  } else {
    return false;
  }
  ++r.pc;
  return true;
}

// Each handled line sets pc itself, so the caller must not advance it after true. After false pc
// is unchanged.
bool RunLoopLine(RunState& r, const std::u16string& t, const std::u16string& u) {
  if (u == u"EXIT FOR") {
    if (r.activeForCount >= 1) {
      const int32_t head = r.activeFor[At(r.activeForCount--)];
      // Dropping the item state lets the loop start afresh when its head is reached again; for a
      // counted For there is nothing to erase.
      r.forEach.erase(head);
      const int32_t next = r.forToNext[At(head)];
      r.pc = next >= 0 ? next + 1 : r.pc + 1;
    } else if (!JumpOutOfEnclosing(r, r.forToNext)) {
      ++r.pc;
    }
    return true;
  }
  if (u == u"EXIT DO") {
    // Do loops have no stack of entered heads, so the target comes from the line table alone.
    if (!JumpOutOfEnclosing(r, r.doToLoop)) ++r.pc;
    return true;
  }
  // For Each is tried first because "FOR " matches its lines as well.
  if (u.starts_with(u"FOR EACH ") && ForEachLine(r, t)) return true;
  if (u.starts_with(u"FOR ") && ForLine(r, t)) return true;
  if (IsNextLine(u)) {
    NextLine(r);
    return true;
  }
  if (u.starts_with(u"DO ") || u == u"DO") {
    if (u.starts_with(u"DO WHILE ")) {
      if (Condition(std::u16string_view(t).substr(9))) ++r.pc;
      else JumpPast(r, r.doToLoop);
    } else if (u.starts_with(u"DO UNTIL ")) {
      if (!Condition(std::u16string_view(t).substr(9))) ++r.pc;
      else JumpPast(r, r.doToLoop);
    } else {
      ++r.pc;
    }
    return true;
  }
  if (u.starts_with(u"LOOP ") || u == u"LOOP") {
    const int32_t head = r.loopToDo[At(r.pc)];
    if (head < 0) {
      ++r.pc;
    } else if (u.starts_with(u"LOOP WHILE ")) {
      // A condition on the Loop line repeats from the line after the Do, while a plain Loop
      // returns to the Do line itself, where a While or Until test is made again.
      r.pc = Condition(std::u16string_view(t).substr(11)) ? head + 1 : r.pc + 1;
    } else if (u.starts_with(u"LOOP UNTIL ")) {
      r.pc = Condition(std::u16string_view(t).substr(11)) ? r.pc + 1 : head + 1;
    } else {
      r.pc = head;
    }
    return true;
  }
  if (u.starts_with(u"WHILE ")) {
    if (Condition(std::u16string_view(t).substr(6))) ++r.pc;
    else JumpPast(r, r.whileToWend);
    return true;
  }
  if (u == u"WEND") {
    const int32_t head = r.wendToWhile[At(r.pc)];
    // Going back to the While line makes it test its condition again; Wend itself decides nothing.
    r.pc = head >= 0 ? head : r.pc + 1;
    return true;
  }
  return false;
}

}  // namespace vba
