/*
 * Runs VBA source text through the interpreter and compares results, error numbers and error texts
 * with fixed expectations. The first fixture covers the language, compile faults, default members
 * and database commands; the second covers time, size and nesting limits, declared library
 * procedures and arguments given with a procedure name. Most tests hand a module's text and a
 * procedure name to RunProcedure; tests that use data first create a ScratchDatabase and attach it
 * to the session. Tables of cases share one session within a test, so module text, globals and
 * limits set earlier in a test can matter later in it.
 */
#include <algorithm>

#include "vba/eval/eval_test_util.h"
#include "vba/eval/names.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/exec/run_limits.h"

namespace vba {
namespace {

using namespace vba::testing;

class InterpreterPrograms : public InterpreterTest {
 protected:
  InterpreterPrograms() { session.procedureRunner = &RunProcedureText; }
};

struct Program {
  // Printed with a failure, since the rows of the table share one test.
  const char* name;
  const char* body;  // the body of Function F()
  // Only the text is compared, so a program that cares about the type puts TypeName into its
  // result.
  const char* expected;  // the text of F's result
};

// Each program's result as text: nested exits in every block kind, comments
// after every statement kind, tabs, declared types, dates, arithmetic.
TEST_F(InterpreterPrograms, ResultsMeanWhatTheCodeSays) {
  // In the first program n is 1 when i reaches 2, and Exit Do leaves the For as well, giving 1:2.
  // In the program three loops deep, k = 5 ends the Do with n at 4, the outer For goes on to i =
  // 2, k = 6 adds one more to n, and k = 7 leaves the outer For: 2:2:7:5. In the Resume Next loop
  // the division by zero at i = 2 drops that whole assignment, yet the comma after it is still
  // appended, which makes the two commas in a row.
  const Program programs[] = {
      {"exit do from a for inside the do", "Dim n, i\n Do\n  n = n + 1\n  For i = 1 To 3\n   If i = 2 Then Exit Do\n  Next\n Loop\n F = n & \":\" & i", "1:2"},
      {"exit for inside if, select and with closes them", "Dim k, i, d\n Set d = CreateObject(\"Scripting.Dictionary\")\n For k = 1 To 40\n  For i = 1 To 3\n   If i = 2 Then\n    Exit For\n   End If\n  Next\n  Select Case k\n   Case 1 To 40\n    For i = 1 To 2\n     Exit For\n    Next\n  End Select\n  With d\n   For i = 1 To 2\n    Exit For\n   Next\n  End With\n Next\n d.Add \"k\", k\n F = d.Count & \":\" & k", "1:41"},
      {"comments after every statement kind", "Dim a(3), s ' c\n s = \"\" ' c\n If True Then ' c\n  s = s & \"t\" ' c\n Else ' c\n  s = s & \"e\"\n End If ' c\n For i = 1 To 2 ' c\n  If i = 2 Then Exit For ' c\n Next ' c\n Select Case 1 ' c\n  Case 1 ' c\n   s = s & \"1\"\n  Case Else ' c\n End Select ' c\n F = s & i", "t12"},
      {"tabs and unspaced operators", "\tDim x\n\tx = 1\n\tx=x+1*2\n\tF = x", "3"},
      {"an unassigned variable is empty", "Dim s\n s = s & \"x\"\n F = s", "x"},
      {"arithmetic on numbers, not texts", "F = 1 / 3 * 3", "1"},
      {"dates compare and add as dates", "Dim d\n d = CDate(\"2024-02-15\")\n F = (d > CDate(\"2024-02-03\")) & \" \" & Day(d + 1)", "True 16"},
      {"day first where it can only be the day", "F = Month(CDate(\"31/12/2024\")) & IsDate(\"31/12/2024\")", "12True"},
      {"message box constants", "F = vbOKOnly & vbOKCancel & vbYesNoCancel", "013"},
      {"goto and labels", "Dim n\nAgain:\n n = n + 1\n If n < 3 Then GoTo Again\n F = n", "3"},
      {"colon separators", "Dim a: a = 2: F = a * 2", "4"},
      {"byref arguments write back", "Dim v\n v = 1\n Bump v\n F = v", "2"},
      {"a function returning an array", "Dim a\n a = Pair()\n F = a(0) & a(1)", "xy"},
      {"resume at a label", "On Error GoTo Fix\n Dim n\n n = 1 / 0\nFix:\n If n = 0 Then\n  n = 5\n  Resume Done\n End If\nDone:\n F = n & Err.Number", "50"},
      {"resume next inside a block", "Dim s\n On Error Resume Next\n If True Then\n  s = 1 / 0\n  s = \"after\"\n End If\n F = s", "after"},
      {"case ranges, lists and comparisons", "Dim s, v\n For Each v In Array(3, 7, 12, \"b\")\n  Select Case v\n   Case 1 To 5: s = s & \"r\"\n   Case 6, 7: s = s & \"l\"\n   Case Is > 10: s = s & \"c\"\n   Case Else: s = s & \"e\"\n  End Select\n Next\n F = s", "rlcc"},
      {"static variables keep their value between calls", "Counter\n Counter\n F = Counter()", "3"},
      {"string comparison is by text", "F = (\"b\" > \"a\") & (\"10\" < \"9\")", "TrueTrue"},
      {"a colon after Then makes a single-line If", "Dim x, r\n x = 2\n If x = 1 Then: r = \"one\"\n F = r & \"|\"", "|"},
      {"parentheses around the argument pass a copy", "Dim v\n v = 1\n Bump (v)\n Bump v\n F = v", "2"},
      {"an array element passes by reference", "Dim a(2)\n a(1) = 1\n Bump a(1)\n Bump (a(1))\n F = a(1)", "2"},
      {"split stops at its limit", "Dim p\n p = Split(\"a,b,c,d\", \",\", 2)\n F = UBound(p) & p(1) & UBound(Split(\"aXbxc\", \"x\", -1, vbTextCompare))", "1b,c,d2"},
      {"instr compares as text when asked", "F = InStr(1, \"xABC\", \"abc\", vbTextCompare) & InStr(1, \"xABC\", \"abc\", vbBinaryCompare)", "20"},
      {"a dim inside a one-line if declares a local over the module variable",
       "Kept = 1\n If False Then Dim Kept As String\n Kept = Kept & \"a\"\n SetKept 0\n F = Kept & TypeName(Kept)", "1aString"},
      {"redim of a module array resizes it", "ReDim Kept(2)\n Kept(1) = 4\n SetKept 0\n F = TypeName(Kept)", "Long"},
      {"a dim inside a one-line if gives the declared type", "If True Then Dim x As Long, y As String\n x = \"5\"\n F = TypeName(x) & x + 1 & TypeName(y)", "Long6String"},
      {"redim takes the declared element type", "Dim a() As Long\n ReDim a(3)\n F = TypeName(a(2)) & a(2)", "Long0"},
      {"erase frees a dynamic array and clears a fixed one", "Dim a(), b(2) As Long\n ReDim a(3)\n b(1) = 5\n Erase a, b\n On Error Resume Next\n F = UBound(a)\n F = Err.Number & \":\" & UBound(b) & b(1)", "9:20"},
      {"len of null is null", "F = IsNull(Len(Null)) & Len(\"abc\")", "True3"},
      {"resume next goes on inside the loop", "Dim i, s\n On Error GoTo Skip\n For i = 1 To 4\n  s = s & (12 / (i - 2))\n  s = s & \",\"\n Next\n F = s & i\n Exit Function\nSkip:\n Resume Next", "-12,,12,6,5"},
      {"resume retries inside for each and do", "Dim d, s, n\n On Error GoTo Fix\n For Each d In Array(1, 0, 2)\n  Do While n < 1\n   If True Then s = s & (6 / d) & \";\"\n   n = n + 1\n  Loop\n  n = 0\n Next\n F = s\n Exit Function\nFix:\n d = 3\n Resume", "6;2;3;"},
      {"goto a label of an enclosing block", "Dim i, s\n For i = 1 To 3\n  With Nothing\n   If i = 2 Then\n    GoTo NextOne\n   End If\n  End With\n  s = s & i\nNextOne:\n Next\n F = s", "13"},
      {"a text built piece by piece", "Dim s, i\n For i = 1 To 100000\n  s = s & \"x\"\n Next\n F = Len(s) & Left(s, 2)", "100000xx"},
      {"an array grown element by element", "Dim a(), i\n For i = 0 To 24999\n  ReDim Preserve a(i)\n  a(i) = i\n Next\n F = UBound(a) & \":\" & a(12345)", "24999:12345"},
      {"a parameter passed on or looped with writes back", "Dim v, w, a(1)\n v = 1\n Twice v\n Loops w\n Twice a(1)\n F = v & w & a(1)", "342"},
      {"a variable changed while it is passed by reference keeps the change", "Kept = 1\n SetKept Kept\n F = Kept", "5"},
      {"three loops deep: exits inside if, elseif and else", "Dim i, j, k, n\n For i = 1 To 3\n  Do While True\n   j = j + 1\n   While k < 100\n    k = k + 1\n    If k Mod 5 = 0 Then\n     Exit Do\n    ElseIf k Mod 7 = 0 Then\n     Exit For\n    Else\n     n = n + 1\n    End If\n   Wend\n  Loop\n Next\n F = i & \":\" & j & \":\" & k & \":\" & n", "2:2:7:5"},
      {"exits from with blocks restore the outer with", "Dim c, d, i, k\n Set c = New Collection\n Set d = New Collection\n With c\n  For i = 1 To 3\n   With d\n    Do\n     k = k + 1\n     .Add k\n     If .Count >= 2 * i Then Exit Do\n    Loop\n   End With\n   .Add i\n   If i = 2 Then\n    With d\n     Exit For\n    End With\n   End If\n  Next\n  F = .Count & \":\" & d.Count & \":\" & i\n End With", "2:4:2"},
      {"comments with ' and Rem after statements, continuations and separators", "Dim a(3), s, i, c, v ' c\n Const k = 2 ' c\n ReDim b(2) Rem c\n s = \"it's\" ' c\n Set c = New Collection ' c\n c.Add 1 ' c\n Call Bump(i) ' c\n Bump i: Rem c\n If i = 2 Then s = s & \"1\" Else s = s & \"0\" ' c\n If i = 2 Then ' c\n  s = s & \"2\" Rem c\n ElseIf i = 3 Then ' c\n Else ' c\n End If ' c\n For i = 1 To 2 ' c\n Next i ' c\n For Each v In c ' c\n  s = s & v ' c\n Next v ' c\n Do While i < 4 ' c\n  i = i + 1: ' c\n Loop ' c\n Do ' c\n  i = i + 1\n Loop Until i > 5 ' c\n While i < 7 ' c\n  i = i + 1\n Wend ' c\n With c ' c\n  s = s & .Count ' c\n End With ' c\n Select Case i ' c\n  Case 7 ' c\n   s = s & \"7\"\n  Case Else ' c\n End Select ' c\n Select Case i: Case 7: s = s & \"s\" ' c\n End Select\n On Error Resume Next ' c\n Error 5 ' c\n Err.Raise 6 ' c\n On Error GoTo 0 ' c\n s = s & _\n   \"x\" ' c\n s = s & _\n   \"y\": Rem c\n s = s & \"z\": s = s & \"w\" ' c\n s = s & \"Rem\" & k ' c\n Erase a ' c\n Debug.Print s; ' c\n GoTo Over ' c\n s = s & \"never\"\nOver: Rem c\n F = s ' c\n Exit Function ' c", "it's12117sxyzwRem2"},
      {"comments after labels, line numbers and static", "Static t ' c\nTop: ' c\n10 t = t + 1 ' c\n If t < 2 Then GoTo Top ' c\n20 Rem c\n F = t ' c", "2"},
      {"line numbers in front of block statements and their ends", "10 Dim i, s\n20 For i = 1 To 3\n30  If i = 2 Then\n40   s = s & \"t\"\n50  Else\n60   s = s & i\n70  End If\n80 Next\n90 Do While i < 5\n100  i = i + 1\n110 Loop\n120 Select Case i\n130  Case 5\n140   s = s & \"f\"\n150 End Select\n160 F = s", "1t3f"},
      {"goto and on error goto line numbers", "10 Dim n, s\n20 On Error GoTo 90\n30 n = n + 1\n40 If n < 3 Then GoTo 30\n50 s = s & n\n60 Err.Raise 5\n70 s = s & \"after\"\n80 GoTo 100\n90 s = s & \"h\": Resume Next\n100 F = s", "3hafter"},
  };
  // One session serves the whole table, one module per program.
  for (const Program& p : programs) {
    const std::string module = std::string("Dim Kept\nFunction F()\n") + p.body +
                               "\nEnd Function\nSub Bump(x)\n x = x + 1\nEnd Sub\nFunction Pair()\n Pair = Array(\"x\", \"y\")\nEnd Function\n"
                               "Function Counter()\n Static n As Integer\n n = n + 1\n Counter = n\nEnd Function\n"
                               "Sub Twice(y)\n Bump y\n Bump y\nEnd Sub\nSub Loops(n)\n For n = 1 To 3\n Next\nEnd Sub\n"
                               "Sub SetKept(x)\n Kept = 5\nEnd Sub";
    rt::Variant result;
    try {
      result = RunProcedure(session, rt::U(module), nullptr, u"F", {});
    } catch (const rt::Error& e) {
      // An error is recorded under the program's name and the loop goes on, so one broken program
      // doesn't hide the results of those after it.
      ADD_FAILURE() << p.name << ": " << rt::Utf16ToUtf8(e.description);
      continue;
    }
    // Numbers are compared by their text, so 1 / 3 * 3 must print as 1 without stray digits.
    EXPECT_EQ(rt::Utf16ToUtf8(rt::ToText(result)), p.expected) << p.name;
  }
}

// Undeclared variables take slots of their procedure when the module is
// read: each procedure has its own, every spelling is one variable, and a
// name that means something else (a module variable declared further down,
// a global, a procedure) keeps meaning it.
TEST_F(InterpreterPrograms, UndeclaredVariablesBelongToTheirProcedure) {
  struct Case {
    const char* name;
    const char* module;
    const char* expected;
  };
  // The counter case goes 1 to 2 in the body, 3 by Next, then 4, 5, 6 and 7, where the loop ends
  // with 7. In the Trim case the statement calls the module's Sub and raises n to 2, while the
  // expression uses the built-in and gives a. In the case of the name called with arguments, x
  // holds 5 and is no array, so x(1) raises error 35, which Resume Next leaves in Err for F to
  // return.
  const Case cases[] = {
      {"the same name in two procedures", "Function F()\n x = 1\n F = G() & \":\" & x\nEnd Function\n"
                                          "Function G()\n x = 2\n G = x\nEnd Function", "2:1"},
      {"a name differing only in case", "Function F()\n Total = 1\n total = TOTAL + 1\n F = toTal\nEnd Function", "2"},
      {"read before its first store", "Function F()\n F = IsEmpty(y) & (y + 1)\n y = 5\nEnd Function", "True1"},
      {"a module variable declared after the procedure",
       "Function F()\n m = 5\n F = G()\nEnd Function\nFunction G()\n G = m\nEnd Function\nDim m", "5"},
      {"a procedure named like a built-in: the statement calls it, an expression the built-in",
       "Function F()\n n = 1\n Trim n\n F = n & Trim(\" a \")\nEnd Function\nSub Trim(x)\n x = x + 1\nEnd Sub", "2a"},
      {"inside a with block", "Function F()\n Set c = New Collection\n c.Add 3\n With c\n  n = .Count + .Item(1)\n End With\n F = n\n"
                              "End Function", "4"},
      {"passed by reference and written back", "Function F()\n n = 1\n Bump n\n Bump (n)\n F = n\nEnd Function\n"
                                               "Sub Bump(x)\n x = x + 1\nEnd Sub", "2"},
      {"a loop counter the body changes", "Function F()\n For k = 1 To 5\n  k = k + 1\n Next\n F = k\nEnd Function", "7"},
      {"an array made by ReDim, then erased", "Function F()\n ReDim q(2)\n q(1) = 4\n s = q(1)\n Erase q\n F = s & IsArray(q)\n"
                                              "End Function", "4True"},
      {"an undeclared name called with arguments is no procedure",
       "Function F()\n x = 5\n On Error Resume Next\n y = x(1)\n F = Err.Number\nEnd Function", "35"},
      {"emptied again, then stored", "Function F()\n v = 1\n v = Empty\n v = v & \"a\"\n F = v\nEnd Function", "a"},
      {"only read: Empty on every pass", "Function F()\n For i = 1 To 3\n  If stopped Then Exit For\n  s = s & IsEmpty(stopped)\n Next\n"
                                        " F = s & i\nEnd Function", "TrueTrueTrue4"},
      {"only passed on: the callee's store comes back", "Function F()\n Bump n\n F = n\nEnd Function\n"
                                                       "Sub Bump(x)\n x = x + 1\nEnd Sub", "1"},
      {"a procedure declared further down is called, not read", "Function F()\n F = Later\nEnd Function\n"
                                                                 "Function Later()\n Later = 9\nEnd Function", "9"},
  };
  for (const Case& c : cases) {
    rt::Variant result;
    try {
      // No declarations are added here: the case text is the whole module, and F is its entry.
      result = RunProcedure(session, rt::U(c.module), nullptr, u"F", {});
    } catch (const rt::Error& e) {
      ADD_FAILURE() << c.name << ": " << rt::Utf16ToUtf8(e.description);
      continue;
    }
    EXPECT_EQ(rt::Utf16ToUtf8(rt::ToText(result)), c.expected) << c.name;
  }
  // A global of the name takes the stores until the procedure's own slot holds a value.
  SetGlobal("shared", rt::Variant(int32_t{7}));
  // The read finds the global 7 and the store goes to the same global, so both the result and the
  // global are 8 afterwards.
  EXPECT_TRUE(
      Same(RunProcedure(session, u"Function F()\n shared = shared + 1\n F = shared\nEnd Function", nullptr, u"F", {}),
           rt::Variant(int32_t{8})));
  // Looked up after the run: had the store gone to a slot of F, the result would be 8 but the
  // global still 7.
  EXPECT_TRUE(Same(LookupVariable(session.scopes, u"shared"), rt::Variant(int32_t{8})));
  // A global the procedure only reads is read on every pass.
  SetGlobal("limit", rt::Variant(int32_t{3}));
  // The global is the loop's end and also the amount added: three passes of 3 give 9.
  EXPECT_TRUE(
      Same(RunProcedure(session, u"Function F()\n For i = 1 To limit\n  n = n + limit\n Next\n F = n\nEnd Function",
                        nullptr, u"F", {}),
           rt::Variant(int32_t{9})));
}

TEST_F(InterpreterPrograms, ErrorsNameTheirLine) {
  struct Case {
    const char* body;
    int32_t number;
    // Compared as a prefix, so a row may stop after the line number or go on into the quoted
    // source and the message.
    const char* line;
  };
  const Case cases[] = {
      {"Dim n As Integer\n n = 32767\n n = n + 1", 6, "Line 4 "},
      {"F = DateAdd(\"d\", 1, Now)", 35, "Line 2 "},
      {"Dim x\n Kill \"a.txt\"", 445, "Line 3 "},
      {"Dim m()\n ReDim m(2, 3)\n ReDim Preserve m(4, 3)", 9, "Line 4 [ReDim Preserve m(4, 3)]"},
      {"Dim a()\n ReDim a(0 To 3)\n ReDim Preserve a(1 To 3)", 9, "Line 4 "},
      {"F = Format(Now, \"yyyy\", vbMonday)", 450, "Line 2 [F = Format(Now, \"yyyy\", vbMonday)]: Wrong number"},
      {"F = Len(\"a\", \"b\")", 450, "Line 2 "},
      {"Dim x\n x = Nothing", 91, "Line 3 "},
  };
  for (const Case& c : cases) {
    const std::string module = std::string("Function F()\n ") + c.body + "\nEnd Function";
    // ErrorOf hands back the error that the run raises, so the number and the text can be checked
    // separately.
    const rt::Error e = ErrorOf([&] { RunProcedure(session, rt::U(module), nullptr, u"F", {}); });
    EXPECT_EQ(e.number, c.number) << c.body << ": " << rt::Utf16ToUtf8(e.description);
    // Cuts the description to the length of the expected text before comparing.
    EXPECT_EQ(rt::Utf16ToUtf8(e.description).substr(0, std::string(c.line).size()), c.line) << c.body;
  }
}

// What the reader cannot read is a fault of the procedure it stands in (or
// of the module, for its declarations), raised with the line when that code
// runs; the module's other procedures run.
TEST_F(InterpreterPrograms, CompileFaultsNameTheirLineAndStayWithTheirProcedure) {
  struct Case {
    const char* module;
    // The procedure to start, which need not be the one that holds the fault.
    const char* run;
    const char* description;  // empty: the run succeeds
  };
  const Case cases[] = {
      {"Function F()\nF = 1 +\nEnd Function\nFunction G()\nG = 2\nEnd Function", "F",
       "Line 2 [F = 1 +]: Syntax error near end of statement"},
      {"Function F()\nF = 1 +\nEnd Function\nFunction G()\nG = 2\nEnd Function", "G", ""},
      {"Function G()\nG = H() + 1\nEnd Function\nFunction H()\nFor i = 1 To 3\nH = i\nEnd Function", "G",
       "Line 2 [G = H() + 1]: Line 5 [For i = 1 To 3]: For without Next"},
      {"Function F()\nDim r\nr = G(b:=\"2\", a:=\"1\")\nEnd Function", "F", "Line 3 [r = G(b:=\"2\", a:=\"1\")]: "},
      {"Sub S()\nReDim a\nEnd Sub", "S", "Line 2 [ReDim a]: Syntax error: ReDim without bounds"},
      {"Function F()\nF = 1\nFunction G()\nG = 2\nEnd Function", "G", ""},
      {"Function F()\nF = 1\nFunction G()\nG = 2\nEnd Function", "F", "Line 1 [Function F()]: Function without End Function"},
      {"Dim = 3\nFunction F()\nF = 1\nEnd Function", "F", "Line 1 [Dim = 3]: Syntax error: a name is expected"},
      {"Type Point\n  x As Long\nEnd Type\nFunction F()\nF = 1\nEnd Function", "F",
       "Line 1 [Type Point]: User-defined types (Type ... End Type) are not supported by the interpreter"},
  };
  for (const Case& c : cases) {
    const std::u16string module = rt::U(c.module);
    // These rows prove that a sound procedure runs beside a faulty one.
    if (*c.description == 0) {
      EXPECT_NO_THROW(RunProcedure(session, module, nullptr, rt::U(c.run), {})) << c.module;
      continue;
    }
    const rt::Error e = ErrorOf([&] { RunProcedure(session, module, nullptr, rt::U(c.run), {}); });
    EXPECT_EQ(e.source, u"VbaInterpreter") << c.module;
    // Some rows give only the start of the message, so the rest of it may be reworded without
    // breaking them.
    EXPECT_TRUE(rt::Utf16ToUtf8(e.description).starts_with(c.description))
        << c.module << ": " << rt::Utf16ToUtf8(e.description);
  }
  // Lists the faults without running a procedure. They come in line order, B has none and so
  // doesn't appear, and the module's own fault carries an empty procedure name.
  const std::vector<ModuleFault> faults =
      ModuleCompileFaults(u"Dim = 3\nSub A()\nx = (\nEnd Sub\nSub B()\nEnd Sub\nSub C()\nLoop\nEnd Sub");
  // An ASSERT, because the checks below index the list and must not run on a shorter one.
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].line, 1);
  EXPECT_EQ(faults[0].procedure, u"");
  EXPECT_EQ(faults[1].line, 3);
  EXPECT_EQ(faults[1].procedure, u"A");
  EXPECT_EQ(faults[1].lineText, u"x = (");
  EXPECT_EQ(faults[2].line, 8);
  EXPECT_EQ(faults[2].procedure, u"C");
}

// A Let assignment takes an object's default member (a field's Value, a
// recordset's Fields, a collection's Item); Set takes the object.
TEST_F(InterpreterPrograms, DefaultMembersByTheObjectModel) {
  ScratchDatabase fixture(ProductRows());
  // CurrentDb in the module's code needs this database attached before the run.
  SetInterpreterDatabase(session, fixture.db);
  // Values puts a plain assignment beside a Set on the same kind of field, so that TypeName shows
  // the difference.
  const char* module = R"vba(Function Values()
  Dim rs, v, f, c, p
  Set rs = CurrentDb.OpenRecordset("SELECT * FROM Products ORDER BY Id")
  v = rs.Fields("Id")
  Set f = rs.Fields("Name")
  p = rs("Unit Price")
  Set c = New Collection
  c.Add "first"
  Values = TypeName(v) & v & "|" & TypeName(f) & f & "|" & p & "|" & rs("Name") & "|" & c(1)
End Function
Function Price()
  Dim rs
  Set rs = CurrentDb.OpenRecordset("SELECT * FROM Products WHERE Id = 2")
  Price = rs.Fields("Unit Price")
End Function
Function Chained()
  Chained = CurrentDb.OpenRecordset("SELECT Id FROM Products WHERE Id = 1").Fields(0).Value & "|" & _
    CurrentDb.OpenRecordset("SELECT Name FROM Products WHERE Id = 1")(0) & "|" & _
    CurrentDb.OpenRecordset("SELECT Id FROM Products ORDER BY Id").Fields.Item(0).Value
End Function
Function NoDefault()
  Dim x
  x = CurrentDb
End Function)vba";
  // v took the field's value and is a Long, while f holds the Field itself and gives its value
  // only when joined to text. rs("Unit Price") goes through two defaults, the recordset's Fields
  // and then the field's Value. c(1) is the collection's Item.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"Values", {}), S("Long1|FieldTea|1|Tea|first")));
  // The function's result is assigned like a variable, so it is the number 2 and not a Field
  // object.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"Price", {}), D(2)));
  // A field read through a recordset no variable holds: the field keeps it open.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"Chained", {}), S("1|Tea|1")));
  // A plain assignment from an object without a default member raises 438.
  EXPECT_EQ(ErrorOf([&] { RunProcedure(session, rt::U(module), nullptr, u"NoDefault", {}); }).number, 438);
}

// A large module of many procedures: a call reaches its last procedure, and
// faults of other procedures (a missing End line, a stray Next, a broken
// expression) stay with them, named by their own line.
TEST_F(InterpreterPrograms, ALargeModuleRunsAroundItsFaultyProcedures) {
  std::string module;
  int lines = 0;
  // Keeps the line count in step with the text, so the expected line of a fault needn't be counted
  // by hand.
  auto add = [&](const std::string& text) {
    module += text;
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  int brokenLine = 0;
  // At under 70 characters each, this many characters hold well over 300 procedures, so the P300
  // called by Last exists.
  for (int n = 0; module.size() < 42 * 1024; ++n) {
    const std::string name = "P" + std::to_string(n);
    add("Function " + name + "(x)\n  ' the " + std::to_string(n) + "th helper\n  " + name + " = x + " + std::to_string(n) +
        "\nEnd Function\n");
    if (n == 100) {
      add("Sub Broken()\n");
      // The count is that of the line breaks so far, so the text added next starts one line
      // further.
      brokenLine = lines + 1;
      // NoEnd is cut off by the heading of Stray, and Stray has a Next without a For; with the
      // open parenthesis in Broken that makes three faults.
      add("  x = (1 +\nEnd Sub\nSub NoEnd()\n  x = 1\nSub Stray()\n  Next\nEnd Sub\n");
    }
  }
  add("Function Last()\n  Last = P0(1) + P100(1) + P300(1)\nEnd Function\n");
  const std::u16string text = rt::U(module);
  // P0(1) is 1, P100(1) is 101 and P300(1) is 301, together 403.
  EXPECT_TRUE(Same(RunProcedure(session, text, nullptr, u"Last", {}), L(403)));
  const rt::Error e = ErrorOf([&] { RunProcedure(session, text, nullptr, u"Broken", {}); });
  // The expected text shows the source line without its leading spaces.
  EXPECT_TRUE(rt::Utf16ToUtf8(e.description).starts_with("Line " + std::to_string(brokenLine) + " [x = (1 +]"))
      << rt::Utf16ToUtf8(e.description);
  // One fault for each of Broken, NoEnd and Stray, and none for the helpers around them.
  EXPECT_EQ(ModuleCompileFaults(text).size(), 3u);
}

TEST_F(InterpreterPrograms, ModuleVariablesBelongToTheirModule) {
  const std::u16string a = u"Dim Total\nFunction Add(n)\n Total = Total + n\n Add = Total\nEnd Function";
  // Uses the same variable and function names as the first module, so only the module itself can
  // keep the totals apart.
  const std::u16string b = u"Dim Total\nFunction Add(n)\n Total = Total + n * 10\n Add = Total\nEnd Function\n' b";
  RunProcedure(session, a, nullptr, u"Add", L(1));
  RunProcedure(session, b, nullptr, u"Add", L(1));
  // The first module goes from 1 to 2. With one shared Total it would have read 11 after the
  // second module's call and given 12 here.
  EXPECT_TRUE(Same(RunProcedure(session, a, nullptr, u"Add", L(1)), L(2)));
  // Likewise 10 + 10 in the second module, untouched by the first one's calls.
  EXPECT_TRUE(Same(RunProcedure(session, b, nullptr, u"Add", L(1)), L(20)));
}

TEST_F(InterpreterPrograms, RunSqlWritesToTheCodesDatabaseAndRaisesItsErrors) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(session, fixture.db);
  const char* module = R"vba(Function W()
  DoCmd.RunSQL "DELETE FROM Products WHERE Id = 1"
  CurrentDb.Execute "DELETE FROM Products WHERE Id = 2", dbFailOnError
  W = DCount("*", "Products")
End Function
Sub Bad()
  DoCmd.RunSQL "DELETE FROM NoSuchTable"
End Sub)vba";
  // The table has four rows; one is deleted through DoCmd and one through CurrentDb, and DCount
  // sees both deletions in the same database.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"W", {}), L(2)));
  // The missing table must surface as an error of the run. Its number is left open here.
  EXPECT_NE(ErrorOf([&] { RunProcedure(session, rt::U(module), nullptr, u"Bad", {}); }).number, 0);
}

TEST_F(InterpreterPrograms, OpenQueryShowsRowQueriesAndRunsActionQueries) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(session, fixture.db);
  // One stored query returns rows and the other deletes one, so OpenQuery has to tell them apart
  // by their SQL.
  fixture.db->CreateQueryDef(rt::Variant(std::u16string(u"qRows")), rt::Variant(std::u16string(u"SELECT * FROM Products")));
  fixture.db->CreateQueryDef(rt::Variant(std::u16string(u"qDrop")),
                             rt::Variant(std::u16string(u"DELETE FROM Products WHERE Id = 1")));
  // Starts from an empty pending record, so the names checked below come from this run.
  ClearPendingDoCmd(session);
  const char* module = R"vba(Function Q()
  DoCmd.OpenQuery "qRows"
  DoCmd.OpenQuery "qDrop"
  DoCmd.OpenReport "rSales", , , "Id = 2"
  Q = DCount("*", "Products")
End Function)vba";
  // Counted by the interpreter before the run, so the check rests on the difference and not on a
  // fixed number of rows.
  const rt::Variant before =
      RunProcedure(session, u"Function N()\n N = DCount(\"*\", \"Products\")\nEnd Function", nullptr, u"N", {});
  const rt::Variant after = RunProcedure(session, rt::U(module), nullptr, u"Q", {});
  EXPECT_EQ(rt::ToLong(after), rt::ToLong(before) - 1);  // only the action query wrote
  // After two OpenQuery calls the record holds the name of the second.
  EXPECT_EQ(PendingDoCmd(session).openQueryName, u"qDrop");
  EXPECT_EQ(PendingDoCmd(session).openReportName, u"rSales");
  // The fourth argument of OpenReport, the condition, arrives even though the two before it are
  // left out.
  EXPECT_EQ(PendingDoCmd(session).openReportArgument, u"Id = 2");
  ClearPendingDoCmd(session);
  EXPECT_TRUE(PendingDoCmd(session).openQueryName.empty() && PendingDoCmd(session).openReportName.empty());
}

}  // namespace
}  // namespace vba

namespace vba {
namespace {

using namespace vba::testing;

class InterpreterBounds : public InterpreterTest {
 protected:
  InterpreterBounds() { session.procedureRunner = &RunProcedureText; }
  // Puts both limits back to their defaults, also when a test ends early on a failed check.
  ~InterpreterBounds() override {
    session.limits.timeLimitMs = kDefaultRunTimeLimitMs;
    session.limits.stepLimit = kDefaultRunStepLimit;
  }
};

TEST_F(InterpreterBounds, RunsStopAtTheirTimeBudgetWithAClearError) {
  session.limits.timeLimitMs = 50;
  session.limits.stepLimit = 0;  // the clock, not a step count, ends it
  const rt::Error e = ErrorOf([&] {
    // The loop has no exit of its own, so only the limit can end this run.
    RunProcedure(session, u"Sub Spin()\n  Dim s\n  Do\n    s = Space(10)\n  Loop\nEnd Sub", nullptr, u"Spin", {});
  });
  // 18 is VBA's number for a user interrupt.
  EXPECT_EQ(e.number, 18) << rt::Utf16ToUtf8(e.description);
  // The abort must unwind the call of Spin as a normal return would, leaving no call counted.
  EXPECT_EQ(session.scopes.CallDepth, 0);
}

TEST_F(InterpreterBounds, LongFlatExpressionsAreReadAndOverlongOnesRefused) {
  std::string sum = "1";
  // A long chain at one nesting level: 1 plus 20000 ones is 20001.
  for (int i = 0; i < 20000; ++i) sum += " + 1";
  EXPECT_TRUE(Same(Eval(sum), L(20001)));
  // One parenthesis more than the allowed nesting, closed correctly, so the depth alone is the
  // reason for the refusal.
  std::string deep(kMaxExpressionDepth + 1, '(');
  deep += "1" + std::string(kMaxExpressionDepth + 1, ')');
  EXPECT_EQ(ErrorOf([&] { Eval(deep); }).number, 28);
  // One character over the length limit, with no nesting at all, gives the same number 28.
  EXPECT_EQ(ErrorOf([&] { EvalExpr(session, std::u16string(kMaxExpressionLength + 1, u'1')); }).number, 28);
}

TEST_F(InterpreterBounds, ArrayElementStoresKeepOneArray) {
  // Each pass stores a text of 100 characters into one element of a large local array; the name of
  // the test asks that such a store work on the array in place.
  const char* module = R"vba(Function Fill()
  Dim a(19999), i
  For i = 0 To 19999
    a(i) = String(100, "x")
  Next
  Fill = Len(a(19999)) * (UBound(a) + 1)
End Function)vba";
  // 100 characters times 20000 elements, as the bounds run from 0 to 19999.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"Fill", {}), L(2000000)));
}

TEST_F(InterpreterBounds, DeclaredLibraryProceduresRunWhenEmulated) {
  // The module declares three procedures, and a declaration alone raises nothing: Ticks runs
  // although OpenProcess is declared beside it.
  const char* module = R"vba(Private Declare PtrSafe Function GetTickCount Lib "kernel32" () As Long
Private Declare PtrSafe Sub Sleep Lib "kernel32" (ByVal ms As Long)
Private Declare PtrSafe Function OpenProcess Lib "kernel32" (ByVal a As Long, ByVal b As Long, ByVal c As Long) As Long
Function Ticks()
  Dim t
  t = GetTickCount()
  Sleep 20
  Ticks = GetTickCount() - t
End Function
Function Other()
  Other = OpenProcess(0, 0, 0)
End Function)vba";
  const rt::Variant elapsed = RunProcedure(session, rt::U(module), nullptr, u"Ticks", {});
  // A sleep of 20 ms must show as at least 15 on the tick counter, which leaves room for a clock
  // with coarse steps.
  EXPECT_GE(rt::ToLong(elapsed), 15);
  // A declared procedure that isn't emulated raises 453 at its call.
  EXPECT_EQ(ErrorOf([&] { RunProcedure(session, rt::U(module), nullptr, u"Other", {}); }).number, 453);
}

TEST_F(InterpreterBounds, AProcedureNameTakesLiteralArgumentsOnly) {
  const std::u16string module = u"Function Twice(x)\n  Twice = x * 2\nEnd Function";
  // The name may carry arguments in parentheses, which are read from the text: 21 * 2 is 42.
  EXPECT_TRUE(Same(RunProcedure(session, module, nullptr, u"Twice(21)", {}), L(42)));
  // A sign in front of the number still counts as part of the literal.
  EXPECT_TRUE(Same(RunProcedure(session, module, nullptr, u"Twice(-1.5)", {}), D(-3)));
  // A call as argument is refused with 5 and is not evaluated as an expression.
  EXPECT_EQ(ErrorOf([&] { RunProcedure(session, module, nullptr, u"Twice(Len(Environ(\"HOME\")))", {}); }).number, 5);
}

TEST_F(InterpreterBounds, RecordsetMembersChainAsWritten) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(session, fixture.db);
  // Reaches members in three ways: a chain ending in a count, a named field with its Value, and
  // the ! form. MoveNext must stand inside the loop, or EOF would not be reached.
  const char* module = R"vba(Function Names()
  Dim rs, s
  Set rs = CurrentDb.OpenRecordset("SELECT Id, Name FROM Products ORDER BY Id")
  s = rs.Fields.Count
  Do Until rs.EOF
    s = s & rs.Fields("Name").Value & rs!Id
    rs.MoveNext
  Loop
  rs.Close
  Names = s
End Function)vba";
  // The leading 2 is the number of selected columns; then each row adds its name and Id in the
  // order of Id.
  EXPECT_TRUE(Same(RunProcedure(session, rt::U(module), nullptr, u"Names", {}), S("2Tea1Coffee2Cocoa3O'Neil Mix4")));
}

}  // namespace
}  // namespace vba
