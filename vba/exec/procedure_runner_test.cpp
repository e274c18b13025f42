/*
 * Runs short VBA modules through the procedure runner and compares the returned value, the raised
 * error or the debug log with results worked out by hand. Both fixtures install RunProcedureText
 * as the session's runner; without a runner, every RunProcedure call would raise 35. The first
 * fixture holds hand-written modules, the second feeds random mixtures of lines to the same entry.
 * The session carries state between the runs of a test, so tests that change its limits or write
 * guard set them back, and several check that CallDepth has returned to 0.
 */
#include "vba/exec/procedure_runner.h"

#include "vba/eval/eval_test_util.h"
#include "vba/exec/form_session.h"
#include "vba/exec/run_limits.h"
#include "vba/exec/write_guard.h"

namespace vba {
namespace {

using namespace vba::testing;

class ProcedureRunner : public InterpreterTest {
 protected:
  ProcedureRunner() { session.procedureRunner = &RunProcedureText; }
  // The default args is an Empty Variant, meaning no arguments were given; only then are literal
  // arguments in the name, as in "First(2, 3)", used.
  rt::Variant Run(std::string_view module, std::string_view name, rt::Variant args = {}) {
    return RunProcedure(session, rt::U(module), nullptr, rt::U(name), args);
  }
  // Has no args parameter, so a test that needs arguments writes them into the name, as
  // "Endless(1)" does.
  rt::Error Fails(std::string_view module, std::string_view name) {
    return ErrorOf([&] { Run(module, name); });
  }
};

TEST_F(ProcedureRunner, LoopsOfEveryKindWithTheirExits) {
  const char* module = R"vba(Function Loops()
  Dim s, i, n
  s = ""
  For i = 1 To 10 Step 3
    s = s & i
    If i > 5 Then Exit For
  Next i
  s = s & "|" & i & "|"
  For i = 3 To 1 Step -1
    s = s & i
  Next
  n = 0
  Do While n < 10
    n = n + 1
    If n = 4 Then Exit Do
  Loop
  s = s & "|" & n
  Do
    n = n + 1
  Loop Until n >= 6
  s = s & "|" & n
  While n < 9
    n = n + 1
  Wend
  s = s & "|" & n
  Do Until n = 0
    n = n - 3
  Loop
  Loops = s & "|" & n
End Function)vba";
  // The first loop appends 1, 4 and 7 and leaves at 7 because 7 > 5, so i keeps 7 after Exit For.
  // Counting down gives 321. Then n is 4 at Exit Do, 6 after the loop tested at its end, 9 after
  // While, and 0 after three steps of -3. Do Until n = 0 ends only because 9 is a multiple of 3.
  EXPECT_TRUE(Same(Run(module, "Loops"), S("147|7|321|4|6|9|0")));
}

TEST_F(ProcedureRunner, NestedBlocksSelectCaseAndWith) {
  const char* module = R"vba(Function Grade(x)
  Dim r
  Select Case x
    Case 1, 2
      r = "low"
    Case Is >= 10
      If x > 100 Then
        r = "huge"
      ElseIf x > 50 Then
        r = "big"
      Else
        Select Case x Mod 2
          Case 0
            r = "even"
          Case Else
            r = "odd"
        End Select
      End If
    Case Else
      r = "mid"
  End Select
  Dim d
  Set d = CreateObject("Scripting.Dictionary")
  With d
    .Add "k", r
  End With
  Grade = d.Item("k")
End Function)vba";
  struct Case {
    int32_t x;
    const char* expected;
  };
  // The values reach each branch: 1 and 2 share a Case list, 5 falls to Case Else, and 12 and 13
  // pass Is >= 10 but neither If test, so the inner Select decides by x Mod 2. 200 satisfies both
  // > 100 and > 50, and must stop at the first.
  for (const Case c : {Case{1, "low"}, {2, "low"}, {5, "mid"}, {12, "even"}, {13, "odd"}, {60, "big"}, {200, "huge"}}) {
    EXPECT_TRUE(Same(Run(module, "Grade", L(c.x)), S(c.expected))) << c.x;
  }
}

TEST_F(ProcedureRunner, ArraysReDimPreserveAndForEach) {
  const char* module = R"vba(Dim total
Function Arrays()
  Dim a(), i, s, col, v
  ReDim a(1 To 3)
  For i = 1 To 3
    a(i) = i * 10
  Next
  ReDim Preserve a(1 To 4)
  a(4) = "x"
  s = LBound(a) & ":" & UBound(a) & ":" & a(1) & a(2) & a(3) & a(4)
  Set col = New Collection
  col.Add "p"
  col.Add "q"
  For Each v In col
    s = s & v
  Next
  For Each v In Array(1, 2, 3)
    total = total + v
  Next v
  Arrays = s & total
End Function)vba";
  // The bounds 1:4 come first, then 10, 20 and 30, which survive ReDim Preserve, and the new "x".
  // The Collection adds "pq"; the module-level total starts Empty, counts as 0 and reaches 1 + 2 +
  // 3 = 6.
  EXPECT_TRUE(Same(Run(module, "Arrays"), S("1:4:102030x" "pq6")));
}

TEST_F(ProcedureRunner, FunctionResultIsTheLastValueAssignedAndParametersTakeDefaults) {
  const char* module = R"vba(Function First(a, Optional b = 7)
  First = a + b
  First = 0
End Function
Sub Nothing1()
End Sub)vba";
  // b takes its default 7, so First is 8 for a moment; the later assignment of 0 wins, and
  // assigning the result does not leave the function.
  EXPECT_TRUE(Same(Run(module, "First", L(1)), L(0)));
  EXPECT_TRUE(Same(Run(module, "First(2, 3)"), L(0)));
  // A name the module lacks gives Empty when asked for from outside; the same miss in a call
  // statement inside a module raises 35.
  EXPECT_TRUE(Run(module, "Missing").isEmpty());
  EXPECT_EQ(session.scopes.CallDepth, 0);
}

TEST_F(ProcedureRunner, ErrorHandlingWithLabelsResumeNextAndRaise) {
  const char* module = R"vba(Function Handled()
  Dim s
  On Error Resume Next
  s = 1 / 0
  s = "rn" & Err.Number
  Err.Clear
  s = s & Err.Number
  On Error GoTo Fail
  Err.Raise 5, "Src", "custom"
  s = "not here"
Fail:
  Handled = s & "|" & Err.Number & "|" & Err.Description
End Function)vba";
  // "rn110" is "rn", then 11 (division by zero), then the 0 left by Err.Clear. The raised error 5
  // jumps to Fail, so "not here" never replaces s.
  EXPECT_TRUE(Same(Run(module, "Handled"), S("rn110|5|custom")));
}

TEST_F(ProcedureRunner, UnhandledErrorsCarryTheChainOfFailingLines) {
  const char* module = "Sub Outer()\n  Inner\nEnd Sub\nSub Inner()\n  x = 1 / 0\nEnd Sub";
  const rt::Error e = Fails(module, "Outer");
  EXPECT_EQ(e.number, 11);
  EXPECT_EQ(e.source, u"VbaInterpreter");
  EXPECT_EQ(e.description.substr(0, 28), u"Line 2 [Inner]: Line 5 [x = ");
  EXPECT_EQ(session.scopes.CallDepth, 0);
}

TEST_F(ProcedureRunner, AnErrorInsideTheHandlerGoesToTheCaller) {
  const char* module = R"vba(Sub Loops()
  On Error GoTo Fail
  x = 1 / 0
Fail:
  y = 2 / 0
End Sub)vba";
  const rt::Error e = Fails(module, "Loops");
  EXPECT_EQ(e.number, 11);
  EXPECT_NE(e.description.find(u"Line 5 [y = 2 / 0]"), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
}

TEST_F(ProcedureRunner, StepLimitStackDepthAndUndefinedProcedures) {
  // Spin has no exit of its own, so the step limit has to end it, with error 1001.
  session.limits.stepLimit = 500000;
  EXPECT_EQ(Fails("Sub Spin()\n  Do\n  Loop\nEnd Sub", "Spin").number, 1001);
  session.limits.stepLimit = kDefaultRunStepLimit;
  // Endless nests its call in parentheses: each level takes more stack, so
  // the stack runs out sooner.
  const std::string endless = "Endless = " + std::string(200, '(') + "Endless(n + 1)" + std::string(200, ')');
  const std::string recursion = R"vba(Function Deep(n)
  If n <= 1 Then
    Deep = 1
  Else
    Deep = Deep(n - 1) + 1
  End If
End Function
Function Endless(n)
  )vba" + endless + "\nEnd Function";
  // The depth, not the clock, ends these runs (a sanitizer build on a busy
  // machine takes most of the time budget for them).
  session.limits.timeLimitMs = 0;
  // Deep adds 1 per level down to Deep(1) = 1, so the result equals the number of nested calls:
  // 10000 frames must fit on the run stack.
  EXPECT_TRUE(Same(Run(recursion, "Deep", L(10000)), L(10000)));
  // Recursion without end runs out of stack: 28, naming the line once.
  const rt::Error e = Fails(recursion, "Endless(1)");
  session.limits.timeLimitMs = kDefaultRunTimeLimitMs;
  EXPECT_EQ(e.number, 28);
  EXPECT_EQ(e.description, u"Line 9 [" + rt::U(endless) + u"]: Out of stack space");
  EXPECT_EQ(session.scopes.CallDepth, 0);
  // The next run after the refusal pushes at the right depth again.
  EXPECT_TRUE(Same(Run(recursion, "Deep", L(3)), L(3)));
  EXPECT_EQ(Fails("Sub A()\n  NoSuchSub 1\nEnd Sub", "A").number, 35);
  EXPECT_EQ(Fails("Sub A()\n  Call NoSuch\nEnd Sub", "A").number, 35);
  // Statements of the dialect and built-ins called as statements are no
  // undefined procedures.
  EXPECT_NO_THROW(Run("Sub A()\n  Randomize\n  DoEvents\n  Call Trim(\"x\")\nEnd Sub", "A"));
  // Statements the interpreter does not carry out say so.
  EXPECT_EQ(Fails("Sub A()\n  Close #1\nEnd Sub", "A").number, 445);
  // Resume outside an active error handler raises 20.
  EXPECT_EQ(Fails("Sub A()\n  Resume Next\nEnd Sub", "A").number, 20);
}

TEST_F(ProcedureRunner, SourcesWithSideEffectsRunOnce) {
  const char* module = R"vba(Dim counter
Function NextId()
  counter = counter + 1
  NextId = counter
End Function
Function MakeList()
  Set col = New Collection
  s = ""
  col.Add NextId()
  col.Add NextId(), "k" & counter
  For Each v In Items(col)
    s = s & v
  Next
  MakeList = s & "|" & counter
End Function
Function Items(c)
  counter = counter + 100
  Set Items = c
End Function)vba";
  // NextId yields 1 and 2, which the loop joins to "12". Items adds 100 once, giving 102;
  // evaluating the loop's source again for each element would push the counter past that.
  EXPECT_TRUE(Same(Run(module, "MakeList"), S("12|102")));
}

TEST_F(ProcedureRunner, AChangedModuleTextRunsAsChanged) {
  // The same string changed in place, of the same length: the next run by
  // its text sees the change.
  std::u16string text = u"Function F()\n  F = 1\nEnd Function\n";
  // The text has a single '1', so the replacement below changes just the returned number. Anything
  // kept by the string's address or length alone would still answer 1.
  EXPECT_TRUE(Same(RunProcedure(session, text, nullptr, u"F", {}), rt::Variant(int32_t{1})));
  text[text.find(u'1')] = u'2';
  EXPECT_TRUE(Same(RunProcedure(session, text, nullptr, u"F", {}), rt::Variant(int32_t{2})));

  // A held module runs the text it was made from on every entry; the changed
  // module is a new one, which runs the new text at once.
  const ModuleCode held(text);
  EXPECT_TRUE(Same(RunProcedureCode(session, held, nullptr, u"F", {}), rt::Variant(int32_t{2})));
  text[text.find(u'2')] = u'3';
  EXPECT_TRUE(Same(RunProcedureCode(session, held, nullptr, u"F", {}), rt::Variant(int32_t{2})));
  const ModuleCode changed(text);
  EXPECT_TRUE(Same(RunProcedureCode(session, changed, nullptr, u"F", {}), rt::Variant(int32_t{3})));
  EXPECT_TRUE(ModuleHasProcedure(changed, u"F(1)"));
  EXPECT_FALSE(ModuleHasProcedure(changed, u"G"));
  EXPECT_TRUE(ModuleCode(u"   ").Blank());
  EXPECT_FALSE(changed.Blank());
}

TEST_F(ProcedureRunner, DebugPrintAndCallsWithArguments) {
  const char* module = R"vba(Sub Main()
  Call Show(1, "a")
  Show 2, "b"
  Debug.Print 1 / 0
End Sub
Sub Show(n, t)
  Debug.Print n & t
End Sub)vba";
  Run(module, "Main");
  // The run must return normally with two lines logged: the last Debug.Print, whose expression
  // divides by zero, adds nothing and raises nothing.
  EXPECT_EQ(session.formSession.RunDebugLog, u"1a\n2b\n");
}

TEST_F(ProcedureRunner, RecordsetsAndStatementsOverARealDatabase) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(session, fixture.db);
  const char* module = R"vba(Function Totals()
  Dim rs, sum
  CurrentDb.Execute "INSERT INTO Products (Id, Name, Price, [Unit Price]) VALUES (5, 'Milk', 2, 5)"
  Set rs = CurrentDb.OpenRecordset("SELECT * FROM Products ORDER BY Id")
  Do While Not rs.EOF
    sum = sum + rs!Price
    rs.MoveNext
  Loop
  rs.Close
  Totals = sum & "|" & DLookup("Name", "Products", "Id = 5")
End Function)vba";
  // The sum includes the Price 2 of the row just inserted, so the recordset and DLookup both see
  // the write made by Execute.
  EXPECT_TRUE(Same(Run(module, "Totals"), S("26|Milk")));
}

TEST_F(ProcedureRunner, WritesObeyTheInstalledGuard) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(session, fixture.db);
  // The guard refuses by raising; the script then reads the number through Err because of On Error
  // Resume Next.
  session.writeGuard = ([] { rt::Raise(3027, u"QuorindaleCore", u"Cannot update. Database or object is read-only."); });
  const char* module = R"vba(Function TryWrite()
  On Error Resume Next
  CurrentDb.Execute "DELETE FROM Products"
  TryWrite = Err.Number & "|" & DCount("*", "Products")
End Function)vba";
  // DCount still finds all 4 rows, so the refused DELETE removed nothing and reading is not held
  // up by the guard.
  EXPECT_TRUE(Same(Run(module, "TryWrite"), S("3027|4")));
  session.writeGuard = nullptr;
}

}  // namespace
}  // namespace vba

namespace vba {
namespace {

using namespace vba::testing;

class ProcedureTextRobustness : public InterpreterTest {
 protected:
  ProcedureTextRobustness() {
    session.procedureRunner = &RunProcedureText;
    session.limits.stepLimit = 100000;
  }
  // Restoring the limit here also covers a test that an ASSERT has cut short.
  ~ProcedureTextRobustness() override { session.limits.stepLimit = kDefaultRunStepLimit; }
};

// Procedure texts cut and shuffled from a corpus of every statement form:
// each run ends in a value or in an interpreter error and leaves the frame
// table where it found it.
TEST_F(ProcedureTextRobustness, MangledProceduresEndInAValueOrAnError) {
  // Besides whole statements the list holds broken ones, such as an open parenthesis, a lone quote
  // and a bare Case, so both reading and running meet faults.
  const std::vector<std::u16string> corpus = {
      u"Function F(a, Optional b = 2)", u"Sub S()", u"End Function", u"End Sub", u"Dim x(3), y", u"ReDim Preserve x(1 To 5)",
      u"For i = 1 To 3", u"Next i", u"Next", u"For Each v In Array(1, 2)", u"If x > 1 Then", u"ElseIf y Then", u"Else",
      u"End If", u"Select Case i", u"Case 1, 2", u"Case Is >= 3", u"Case Else", u"End Select", u"With Me",
      u"End With", u"On Error Resume Next", u"On Error GoTo H", u"H:", u"Err.Raise 5, \"s\", \"d\"", u"x(1) = 1 / 0",
      u"y = y & \"a\"", u"F = y", u"Call S", u"S", u"F 1, 2", u"Exit For", u"Exit Do", u"Exit Function",
      u"If y Then Exit For Else y = 1", u"Debug.Print y", u"DoCmd.OpenForm \"A\"", u"Set c = New Collection",
      u"c.Add y, \"k\"", u"Me!a = 1", u"Forms!F!C = 2", u"TempVars!t = 3", u"MsgBox \"m\"", u"Loop", u"Wend",
      u"Case", u"If", u"For", u"x = (", u"\"", u"Err.Raise", u"Static z", u"Const k = 1 +", u"ReDim q(-1 To )"};
  // The fixed seed makes every execution build the same 300 texts, so a failure can be repeated.
  // The generator wraps in 32 bits and hands out bits 16 to 30, since the low bits of such a
  // generator repeat quickly.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    // Gives 3 to 16 lines.
    const int lines = 3 + static_cast<int>(next() % 14);
    for (int l = 0; l < lines; ++l) text += corpus[next() % corpus.size()] + u"\n";
    try {
      // The empty name runs the first procedure, or the whole text when the mixture has none. Only
      // rt::Error is an accepted failure; another exception type would escape the catch and fail
      // the test.
      RunProcedure(session, text, nullptr, u"", rt::Variant());
    } catch (const rt::Error&) {
    }
    // The session serves all rounds, so a frame left behind would carry over into the next; the
    // assertion stops at the first such text and prints it.
    ASSERT_EQ(session.scopes.CallDepth, 0) << rt::Utf16ToUtf8(text);
  }
}

}  // namespace
}  // namespace vba
