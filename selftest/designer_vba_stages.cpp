// Phase 5: the form designer's command history driven without a window (a
// move-and-resize and two property changes, undone and redone three levels
// deep), module texts run through the interpreter (loops, a recursive
// function, an error handler) and the banded text report with running sums
// over the target's Employees table, opened as the classic window's database.
#include "automation/conv.h"
#include "automation/text.h"
#include "forms/designer_commands.h"
#include "forms/designer_layout.h"
#include "forms/form_layout.h"
#include "reports/banded_report.h"
#include "reports/classic_database.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/shell_state.h"

namespace selftest {
namespace {

// The For loop adds 1 to 10, which is 55; the Do While loop adds 10, 20, 30, 40 and 50, which is
// 150, and ends when k reaches 6. TestLoops therefore returns 205, the number Stage 16.1 expects.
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

// Factorial(5) calls itself down to n = 1 and multiplies back up: 2, 6, 24, 120. A result of 120
// needs a separate n and return value for each call. RunFactorialTest supplies the argument, since
// ProcedureStage passes a procedure name and no arguments.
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

// The raise must jump to CatchBlock before x = 999 runs, so x is still 10 when the handler returns
// it. A result of 999 would mean that the raise was passed over, and -1 that Err.Number was not
// 11. Exit Function keeps the normal path from running on into the handler.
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

// These values are the starting point of the whole history test: 15.1 and 15.2 pass them as the
// old values and 15.3 expects them back after the undo. Change them in all those places together.
// ControlCount is set by hand and must match the size of Controls.
forms::FormLayout TestLayout() {
  forms::FormLayout layout;
  layout.FormName = u"TestUndoRedoForm";
  layout.RecordSource = u"Employees";
  forms::LayoutControl control;
  control.CtlName = u"txtTest";
  control.LeftTw = 100;
  control.TopTw = 200;
  control.WidthTw = 1500;
  control.HeightTw = 400;
  control.Caption = u"Original Caption";
  control.ControlSource = u"OldField";
  layout.Controls.push_back(control);
  layout.ControlCount = 1;
  return layout;
}

// Control 0 of a fresh copy of the model's current layout.
forms::LayoutControl ReadBack(const forms::DesignModel& model) {
  // With no controls a default one is returned, because front() on an empty vector is undefined
  // behaviour.
  const forms::FormLayout& layout = model.layout;
  return layout.Controls.empty() ? forms::LayoutControl() : layout.Controls.front();
}

// Compares all six values that the three commands touch, so a history that restores the bounds but
// not a property, or the reverse, gives false.
bool Holds(const forms::LayoutControl& c, int32_t left, int32_t top, int32_t width, int32_t height,
           std::u16string_view caption, std::u16string_view source) {
  return c.LeftTw == left && c.TopTw == top && c.WidthTw == width && c.HeightTw == height &&
         rt::TextEquals(c.Caption, caption) && rt::TextEquals(c.ControlSource, source);
}

// All four stages share one model and one history, so their order matters. 15.1 and 15.2 put three
// commands on the undo side, 15.3 takes all three back and 15.4 applies them again.
void RunDesignerHistoryStages(SelfTestRun& run) {
  forms::DesignModel model{TestLayout()};  // the run's designer: its model and history
  forms::DesignerCommandHistory history;

  run.Stage(u"Stage 15.1 Designer MoveResizeControlCommand Execution", [&] {
    // After the control index 0 come the new left, top, width and height, then the old ones. The
    // model is read right after this call with no separate execute step, so the push itself has to
    // apply the change.
    forms::PushMoveResizeCommand(history, 0, 350, 450, 2200, 600, 100, 200, 1500, 400, nullptr, &model);
    const forms::LayoutControl c = ReadBack(model);
    return StageResult{c.LeftTw == 350 && c.TopTw == 450 && c.WidthTw == 2200 && c.HeightTw == 600,
                       u"Left=" + Num(c.LeftTw) + u", Top=" + Num(c.TopTw) + u", Width=" + Num(c.WidthTw) +
                           u", Height=" + Num(c.HeightTw)};
  });

  run.Stage(u"Stage 15.2 Designer ChangeControlPropertyCommand Execution", [&] {
    // As with the move, the new value stands before the old one. The two properties are recorded
    // as separate commands and so take two undo steps.
    forms::RecordPropertyChange(history, 0, u"Caption", u"Updated Caption", u"Original Caption", nullptr, &model);
    forms::RecordPropertyChange(history, 0, u"ControlSource", u"NewField", u"OldField", nullptr, &model);
    const forms::LayoutControl c = ReadBack(model);
    // Three entries are expected: the move and resize counts as one although it sets four values,
    // and each property change adds one.
    const int32_t undoCount = history.UndoCount();
    return StageResult{rt::TextEquals(c.Caption, u"Updated Caption") && rt::TextEquals(c.ControlSource, u"NewField") &&
                           undoCount == 3,
                       u"Caption=" + c.Caption + u", ControlSource=" + c.ControlSource + u", UndoCount=" +
                           Num(history.UndoCount())};
  });

  run.Stage(u"Stage 15.3 Designer CommandHistory Multi-Level Undo Fidelity", [&] {
    bool undone = true;
    // Undo() stands to the left of && so that it runs in all three rounds. With the operands
    // swapped, one failure would short-circuit the rest and leave the model half undone.
    for (int i = 0; i < 3; ++i) undone = history.Undo() && undone;
    const forms::LayoutControl c = ReadBack(model);
    const bool restored = Holds(c, 100, 200, 1500, 400, u"Original Caption", u"OldField");
    // A redo count of 3 shows that the undone commands were kept for 15.4 and not dropped.
    const int32_t redoAfterUndo = history.RedoCount();
    return StageResult{undone && restored && redoAfterUndo == 3,
                       u"Restored=" + Flag(restored) + u", UndoCount=" + Num(history.UndoCount()) + u", RedoCount=" +
                           Num(history.RedoCount())};
  });

  run.Stage(u"Stage 15.4 Designer CommandHistory Multi-Level Redo Fidelity", [&] {
    bool redone = true;
    // Same operand order as in the undo loop, for the same reason.
    for (int i = 0; i < 3; ++i) redone = history.Redo() && redone;
    const forms::LayoutControl c = ReadBack(model);
    const bool reapplied = Holds(c, 350, 450, 2200, 600, u"Updated Caption", u"NewField");
    // After the redo the counts must be back where 15.2 left them, with 3 to undo and 0 to redo.
    const int32_t undoAfterRedo = history.UndoCount();
    const int32_t redoAfterRedo = history.RedoCount();
    return StageResult{redone && reapplied && undoAfterRedo == 3 && redoAfterRedo == 0,
                       u"Reapplied=" + Flag(reapplied) + u", UndoCount=" + Num(history.UndoCount()) + u", RedoCount=" +
                           Num(history.RedoCount())};
  });
}

// A module procedure's result against the number it must read as.
void ProcedureStage(SelfTestRun& run, std::u16string_view title, const std::u16string& module,
                    const std::u16string& procedure, double expected, std::u16string_view label) {
  // The == on a double holds here because the expected results, 205, 120 and 10, are whole numbers
  // that a double stores exactly.
  run.Stage(title, [&] {
    const ProcedureResult result = RunModuleProcedure(*run.session, module, procedure);
    return StageResult{result.number == expected, std::u16string(label) + u"=" + result.text};
  });
}

void RunDesignerVbaPhase(SelfTestRun& run) {
  RunDesignerHistoryStages(run);
  ProcedureStage(run, u"Stage 16.1 VBA Loop Execution (For Next & Do While Loop)", kLoopModule, u"TestLoops", 205,
                 u"Total");
  ProcedureStage(run, u"Stage 16.2 VBA Recursive Frame Stack (Factorial 5 = 120)", kFactorialModule,
                 u"RunFactorialTest", 120, u"Result");
  ProcedureStage(run, u"Stage 16.3 VBA Error Handling (On Error GoTo & Err.Number)", kErrorModule,
                 u"TestErrorHandler", 10, u"Result");

  run.Stage(u"Stage 16.4 Banded Report Engine Running Sum (OverGroup & OverAll on Employees)", [&] {
    std::u16string message;
    // The message is not looked at; the stage is judged by the sums and errorText that the report
    // gives back.
    reports::OpenDatabaseFile(*run.session, run.targetPath, message);
    std::vector<double> overGroup, overAll;
    double grandTotal = 0;
    std::u16string errorText;
    // Groups Employees by Dept and sums Balance. overGroup starts again with each department,
    // while overAll runs on through the report.
    const std::vector<std::u16string> lines = reports::BandedReportEngine(
        *run.session, u"Employees", u"Dept", u"Balance", overGroup, overAll, grandTotal, errorText);
    bool passed = false;
    // The size tests guard the indexing below; with an error or fewer than three sums the stage
    // fails without reading past the end.
    if (errorText.empty() && overGroup.size() >= 3 && overAll.size() >= 3) {
      // The figures are the rows phase 1 leaves behind, in department order: Engineering 2500,
      // Management 3200, Treasury -150. With one row in each group, overGroup equals the balances,
      // while overAll gives 2500, then 5700, then 5550, which is also the grand total. A change to
      // the phase 1 rows changes these numbers.
      passed = overGroup[0] == 2500 && overGroup[1] == 3200 && overGroup[2] == -150 && overAll[0] == 2500 &&
               overAll[1] == 5700 && overAll[2] == 5550 && grandTotal == 5550;
    }
    return StageResult{passed, u"Lines=" + Num(static_cast<int64_t>(lines.size())) + u", GrandTotal=" +
                                   rt::DoubleToText(grandTotal) + u", Err=" + errorText};
  });
}

}  // namespace

// The list repeats the numbers of the stage titles from both groups, 15.x and 16.x, and has to be
// kept in step with them.
void RunDesignerVbaStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 5 (designer and VBA)",
           {u"15.1", u"15.2", u"15.3", u"15.4", u"16.1", u"16.2", u"16.3", u"16.4"}, [&] { RunDesignerVbaPhase(run); });
}

}  // namespace selftest
