#include "vba/exec/procedure_runner.h"

#include <array>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/assignments.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/module_declarations.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/run_state.h"
#include "vba/exec/statement_text.h"

namespace vba {

namespace {

ProcedureRunnerFn& InstalledRunner() {
  static ProcedureRunnerFn runner = nullptr;
  return runner;
}

std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t lf = text.find(u'\n', start);
    if (lf == std::u16string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace

ProcedureRunnerFn InstallProcedureRunner(ProcedureRunnerFn runner) {
  ProcedureRunnerFn before = InstalledRunner();
  InstalledRunner() = runner;
  return before;
}

rt::Variant RunProcedure(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                         const rt::Variant& arguments) {
  ProcedureRunnerFn runner = InstalledRunner();
  if (!runner) rt::Raise(35, u"VbaInterpreter", u"Sub or Function not defined: " + rt::Trim(name));
  return runner(moduleText, form, name, arguments);
}

std::u16string NormaliseSourceLines(std::u16string_view text) {
  std::u16string unified;
  unified.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      unified += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      unified += text[i];
    }
  }
  const std::vector<std::u16string_view> pieces = SplitLines(unified);
  std::u16string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::u16string line = rt::RTrim(pieces[i]);
    while (line.size() >= 2 && !rt::LTrim(line).starts_with(u"'") && line.ends_with(u" _")) {
      line.resize(line.size() - 2);
      if (i + 1 < pieces.size()) {
        ++i;
        line += u' ';
        line += rt::Trim(pieces[i]);
      }
    }
    if (out.empty() && line.empty()) continue;
    if (!out.empty()) out += u'\n';
    out += line;
  }
  return out;
}

bool FindProcedureHeader(std::u16string_view moduleText, std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 6> kHeaders = {
      u"function ", u"sub ", u"public function ", u"public sub ", u"private function ", u"private sub "};
  const std::u16string wanted = rt::LowerCase(rt::Trim(name));
  if (moduleText.empty() || wanted.empty()) return false;
  const std::u16string normalised = NormaliseSourceLines(moduleText);
  for (std::u16string_view raw : SplitLines(normalised)) {
    const std::u16string line = rt::LowerCase(rt::Trim(raw));
    bool header = false;
    for (std::u16string_view h : kHeaders) header = header || line.starts_with(h);
    if (!header) continue;
    const std::u16string head = rt::Trim(std::u16string_view(line).substr(0, line.find(u'(')));
    // The words are separated by single blanks; the name is the last one.
    const size_t lastBlank = head.rfind(u' ');
    if (lastBlank == std::u16string::npos) continue;
    if (std::u16string_view(head).substr(lastBlank + 1) == wanted) return true;
  }
  return false;
}

namespace {

bool IsComment(const std::u16string& t) { return !t.empty() && t.front() == u'\''; }
bool IsLabelLine(const std::u16string& t) { return !t.empty() && t.back() == u':' && t.find(u' ') == std::u16string::npos; }

bool IsHeaderForm(const std::u16string& u) {
  return u.starts_with(u"SUB ") || u.starts_with(u"FUNCTION ") || u.starts_with(u"PRIVATE SUB") ||
         u.starts_with(u"PUBLIC SUB") || u.starts_with(u"PRIVATE FUNCTION") || u.starts_with(u"PUBLIC FUNCTION");
}

// The arguments of the call, 0-based; objects by reference.
std::vector<rt::Variant> ArgumentValues(const rt::Variant& arguments) {
  std::vector<rt::Variant> out;
  if (arguments.isArray() && !arguments.isByteArray()) {
    const rt::Array& a = arguments.array();
    if (a.dims() == 1) {
      for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) out.push_back(a.at(i));
    } else {
      out = a.items;
    }
  } else if (!arguments.isEmpty()) {
    out.push_back(arguments);
  }
  return out;
}

struct Header {
  int32_t line = -1;
  std::u16string name;
  std::vector<std::u16string> parameters;
};

// The name a header candidate declares, from its "Function " or "Sub "
// word on; the parameter text between the first "(" and the last ")".
bool ReadCandidate(const std::u16string& t, std::u16string& name, std::u16string& parameterText) {
  size_t at = FindNoCase(t, u"Function ");
  size_t word = 9;
  if (at == std::u16string::npos) {
    at = FindNoCase(t, u"Sub ");
    word = 4;
  }
  if (at == std::u16string::npos) return false;
  const std::u16string rest = rt::Trim(std::u16string_view(t).substr(at + word));
  const size_t open = rest.find(u'(');
  name = rt::LowerCase(rt::Trim(std::u16string_view(rest).substr(0, open)));
  const size_t close = rest.rfind(u')');
  parameterText.clear();
  if (open != std::u16string::npos && close != std::u16string::npos && close > open) {
    parameterText = rest.substr(open + 1, close - open - 1);
  }
  return true;
}

// The lower-cased procedure name of a call text "Name" or "Name(arguments)";
// argText receives the text between the parentheses.
std::u16string CalledProcedureName(std::u16string_view name, std::u16string& argText) {
  std::u16string procName = rt::Trim(name);
  argText.clear();
  if (const size_t open = procName.find(u'('); open != std::u16string::npos && open >= 1 && procName.back() == u')') {
    argText = procName.substr(open + 1, procName.size() - open - 2);
    procName = rt::Trim(std::u16string_view(procName).substr(0, open));
  }
  return rt::LowerCase(procName);
}

std::vector<std::u16string> ModuleLines(std::u16string_view moduleText) {
  std::vector<std::u16string> lines;
  const std::u16string normalised = NormaliseSourceLines(moduleText);
  for (std::u16string_view line : SplitLines(normalised)) lines.emplace_back(line);
  return lines;
}

Header FindHeader(const std::vector<std::u16string>& lines, const std::u16string& wanted) {
  Header h;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u16string t = rt::Trim(lines[i]);
    if (t.empty() || IsComment(t)) continue;
    std::u16string name, parameterText;
    if (!ReadCandidate(t, name, parameterText)) continue;
    if (!wanted.empty() && name != wanted) continue;
    h.line = static_cast<int32_t>(i);
    h.name = name;
    if (!wanted.empty() && !rt::Trim(parameterText).empty()) h.parameters = SplitArgumentList(parameterText);
    return h;
  }
  return h;
}

void LinkBlocks(std::vector<int32_t>& stack, std::vector<int32_t>& openToClose, std::vector<int32_t>& closeToOpen,
                int32_t line) {
  if (stack.empty()) return;
  const int32_t open = stack.back();
  stack.pop_back();
  openToClose[static_cast<size_t>(open)] = line;
  closeToOpen[static_cast<size_t>(line)] = open;
}

void Push(std::vector<int32_t>& stack, int32_t line) {
  if (stack.size() >= 63) RaiseNestingTooDeep();
  stack.push_back(line);
}

// Labels and the loop tables of the lines from header to end.
void PrescanLines(RunState& r, int32_t header, int32_t end) {
  const size_t n = r.lines.size();
  r.forToNext.assign(n, -1);
  r.nextToFor.assign(n, -1);
  r.doToLoop.assign(n, -1);
  r.loopToDo.assign(n, -1);
  r.whileToWend.assign(n, -1);
  r.wendToWhile.assign(n, -1);
  std::vector<int32_t> fors, dos, whiles;
  for (int32_t i = std::max(header, 0); i <= end && i < static_cast<int32_t>(n); ++i) {
    const std::u16string t = rt::Trim(r.lines[static_cast<size_t>(i)]);
    if (t.empty() || IsComment(t)) continue;
    if (IsLabelLine(t)) {
      r.labels[rt::LowerCase(t.substr(0, t.size() - 1))] = i;
      continue;
    }
    const std::u16string u = rt::UpperCase(t);
    if (u.starts_with(u"FOR ")) Push(fors, i);
    else if (IsNextLine(u)) LinkBlocks(fors, r.forToNext, r.nextToFor, i);
    else if (u.starts_with(u"DO ") || u == u"DO") Push(dos, i);
    else if (u.starts_with(u"LOOP ") || u == u"LOOP") LinkBlocks(dos, r.doToLoop, r.loopToDo, i);
    else if (u.starts_with(u"WHILE ")) Push(whiles, i);
    else if (u == u"WEND") LinkBlocks(whiles, r.whileToWend, r.wendToWhile, i);
  }
}

int64_t& TotalSteps() {
  static int64_t total = 0;
  return total;
}

void ExecuteLines(RunState& r) {
  while (r.pc <= r.end) {
    if (++r.steps > kWatchdogSteps || ++TotalSteps() > kWatchdogTotalSteps) {
      rt::Raise(1001, u"VbaInterpreter", u"Execution halted: watchdog loop limit exceeded");
    }
    vba::CheckRunLimits();
    const CallFrame* f = CurrentFrame();
    if (f && (f->ReturnFlag || f->ExitFlag)) return;
    const std::u16string t = rt::Trim(r.lines[static_cast<size_t>(r.pc)]);
    if (t.empty() || IsComment(t)) {
      ++r.pc;
      continue;
    }
    const std::u16string u = rt::UpperCase(t);
    if (u == u"END SUB" || u == u"END FUNCTION") return;
    if (IsHeaderForm(u) || IsLabelLine(t)) {
      ++r.pc;
      continue;
    }
    if (RunBlockLine(r, t, u)) continue;
    if (!r.Running()) {
      ++r.pc;
      continue;
    }
    if (RunErrorLine(r, t, u)) continue;
    if (u == u"EXIT SUB" || u == u"EXIT FUNCTION") {
      if (CallFrame* cf = CurrentFrame()) cf->ExitFlag = true;
      return;
    }
    if (RunLoopLine(r, t, u)) continue;
    RunStatementLine(r, t);
  }
}

}  // namespace

void RaiseNestingTooDeep() { rt::Raise(9, u"VbaInterpreter"); }

void RunState::ResetBlocks() {
  ifLevel = 0;
  ifExecuting.fill(false);
  ifTaken.fill(false);
  ifExecuting[0] = true;
  selectLevel = 0;
  selectActive.fill(false);
  selectMatched.fill(false);
  selectActive[0] = true;
  withLevel = 0;
  activeForCount = 0;
  forEach.clear();
}

rt::Variant RunProcedureText(const std::u16string& moduleText, const rt::ObjectPtr& form, const std::u16string& name,
                             const rt::Variant& arguments) {
  InterpreterScopes& s = Scopes();
  if (!s.GlobalVariables || s.CallDepth < 0) ResetInterpreterScopes();
  if (form) SetCurrentForm(form);
  RunState r;
  r.lines = ModuleLines(moduleText);
  ScanModuleDeclarations(r.lines);
  std::vector<rt::Variant> args = ArgumentValues(arguments);

  std::u16string argText;
  const std::u16string wanted = CalledProcedureName(name, argText);
  if (args.empty() && !rt::Trim(argText).empty()) {
    for (const std::u16string& piece : SplitArgumentList(argText)) args.push_back(EvalExpr(piece));
  }
  Header header = FindHeader(r.lines, wanted);
  if (!wanted.empty() && header.line < 0) return {};
  int32_t end = -1;
  if (header.line >= 0) {
    for (size_t i = static_cast<size_t>(header.line) + 1; i < r.lines.size(); ++i) {
      const std::u16string u = rt::UpperCase(rt::Trim(r.lines[i]));
      if (u == u"END FUNCTION" || u == u"END SUB") {
        end = static_cast<int32_t>(i);
        break;
      }
    }
  }
  const bool hasHeader = header.line >= 0;
  if (!hasHeader) header.line = 0;
  if (end < 0) end = static_cast<int32_t>(r.lines.size()) - 1;

  if (s.CallDepth <= 0) TotalSteps() = 0;  // a top-level run starts its own count
  if (s.CallDepth <= 0) vba::BeginTopLevelRun();
  PushFrame(header.name, moduleText);
  const int32_t depth = s.CallDepth;
  try {
    for (size_t j = 0; j < header.parameters.size(); ++j) {
      const std::u16string& p = header.parameters[j];
      rt::Variant value;
      if (j < args.size()) {
        value = args[j];
      } else if (const std::u16string d = ParamDefaultText(p); !d.empty()) {
        value = EvalExpr(d);
      }
      SetVariable(ParseParameter(p), value, true);
    }
    PrescanLines(r, header.line, end);
    r.ResetBlocks();
    r.end = end;
    r.pc = header.line;
    if (hasHeader && header.line < end) r.pc = header.line + 1;
    ExecuteLines(r);
  } catch (...) {
    // Whatever ends the run, its own frame goes with it (once).
    if (!r.framePopped && s.CallDepth == depth) PopFrame();
    throw;
  }
  rt::Variant result = s.CallFrames[static_cast<size_t>(depth)].ReturnValue;
  PopFrame();
  return result;
}

bool ModuleHasProcedure(std::u16string_view moduleText, std::u16string_view name) {
  std::u16string argText;
  const std::u16string wanted = CalledProcedureName(name, argText);
  return wanted.empty() || FindHeader(ModuleLines(moduleText), wanted).line >= 0;
}

void InstallStatementRunner() { InstallProcedureRunner(&RunProcedureText); }

bool InterpreterRunActive() { return Scopes().CallDepth > 0; }

}  // namespace vba
