// Phase 5: module texts run through the interpreter (loops, a recursive
// function, an error handler) and the banded text report with running sums
// over the target's Employees table, opened as the classic window's database.
#include "automation/conv.h"
#include "automation/text.h"
#include "reports/banded_report.h"
#include "reports/classic_database.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "vba/exec/procedure_runner.h"

namespace selftest {
namespace {

std::u16string JoinLines(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (std::u16string_view line : lines) {
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  return text;
}

const std::u16string kLoopModule = JoinLines({
    u"Function TestLoops()",
    u"    Dim total As Long",
    u"    Dim i As Long",
    u"    Dim k As Long",
    u"    total = 0",
    u"    For i = 1 To 10",
    u"        total = total + i",
    u"    Next i",
    u"    k = 1",
    u"    Do While k <= 5",
    u"        total = total + (k * 10)",
    u"        k = k + 1",
    u"    Loop",
    u"    TestLoops = total",
    u"End Function",
});

const std::u16string kFactorialModule = JoinLines({
    u"Function Factorial(ByVal n As Long) As Long",
    u"    If n <= 1 Then",
    u"        Factorial = 1",
    u"    Else",
    u"        Factorial = n * Factorial(n - 1)",
    u"    End If",
    u"End Function",
    u"Function RunFactorialTest() As Long",
    u"    RunFactorialTest = Factorial(5)",
    u"End Function",
});

const std::u16string kErrorModule = JoinLines({
    u"Function TestErrorHandler() As Long",
    u"    On Error GoTo CatchBlock",
    u"    Dim x As Long",
    u"    x = 10",
    u"    Err.Raise 11, \"Division by zero simulation\"",
    u"    x = 999",
    u"    TestErrorHandler = x",
    u"    Exit Function",
    u"CatchBlock:",
    u"    If Err.Number = 11 Then",
    u"        TestErrorHandler = x",
    u"    Else",
    u"        TestErrorHandler = -1",
    u"    End If",
    u"End Function",
});

// The text of a procedure's result and that text read as a leading number.
struct ProcedureResult {
  std::u16string text;
  double number;
};

ProcedureResult Run(const std::u16string& module, const std::u16string& procedure) {
  const rt::Variant result = vba::RunProcedure(module, nullptr, procedure, rt::Variant());
  const std::u16string text = rt::CStr(result);
  return {text, rt::Val(text)};
}

}  // namespace

void RunDesignerVbaStages(SelfTestRun& run) {
  const ProcedureResult loops = Run(kLoopModule, u"TestLoops");
  run.Assert(loops.number == 205, u"Stage 16.1 VBA Loop Execution (For Next & Do While Loop)", u"Total=" + loops.text);
  const ProcedureResult factorial = Run(kFactorialModule, u"RunFactorialTest");
  run.Assert(factorial.number == 120, u"Stage 16.2 VBA Recursive Frame Stack (Factorial 5 = 120)",
             u"Result=" + factorial.text);
  const ProcedureResult handled = Run(kErrorModule, u"TestErrorHandler");
  run.Assert(handled.number == 10, u"Stage 16.3 VBA Error Handling (On Error GoTo & Err.Number)",
             u"Result=" + handled.text);

  std::u16string message;
  reports::OpenDatabaseFile(run.targetPath, message);
  std::vector<double> overGroup, overAll;
  double grandTotal = 0;
  std::u16string errorText;
  const std::vector<std::u16string> lines =
      reports::BandedReportEngine(u"Employees", u"Dept", u"Balance", overGroup, overAll, grandTotal, errorText);
  bool passed = false;
  if (errorText.empty() && overGroup.size() >= 3 && overAll.size() >= 3) {
    passed = overGroup[0] == 2500 && overGroup[1] == 3200 && overGroup[2] == -150 && overAll[0] == 2500 &&
             overAll[1] == 5700 && overAll[2] == 5550 && grandTotal == 5550;
  }
  run.Assert(passed, u"Stage 16.4 Banded Report Engine Running Sum (OverGroup & OverAll on Employees)",
             u"Lines=" + Num(static_cast<int64_t>(lines.size())) + u", GrandTotal=" + rt::DoubleToText(grandTotal) +
                 u", Err=" + errorText);
}

}  // namespace selftest
