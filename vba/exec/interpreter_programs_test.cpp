#include "vba/eval/eval_test_util.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/exec/run_limits.h"

namespace vba {
namespace {

using namespace vba::testing;

class InterpreterPrograms : public InterpreterTest {
 protected:
  InterpreterPrograms() { InstallStatementRunner(); }
};

struct Program {
  const char* name;
  const char* body;  // the body of Function F()
  const char* expected;  // the text of F's result
};

// Each program's result as text: nested exits in every block kind, comments
// after every statement kind, tabs, declared types, dates, arithmetic.
TEST_F(InterpreterPrograms, ResultsMeanWhatTheCodeSays) {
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
  };
  for (const Program& p : programs) {
    const std::string module = std::string("Function F()\n") + p.body +
                               "\nEnd Function\nSub Bump(x)\n x = x + 1\nEnd Sub\nFunction Pair()\n Pair = Array(\"x\", \"y\")\nEnd Function\n"
                               "Function Counter()\n Static n As Integer\n n = n + 1\n Counter = n\nEnd Function";
    rt::Variant result;
    try {
      result = RunProcedure(rt::U(module), nullptr, u"F", {});
    } catch (const rt::Error& e) {
      ADD_FAILURE() << p.name << ": " << rt::Utf16ToUtf8(e.description);
      continue;
    }
    EXPECT_EQ(rt::Utf16ToUtf8(rt::ToText(result)), p.expected) << p.name;
  }
}

TEST_F(InterpreterPrograms, ErrorsNameTheirLine) {
  struct Case {
    const char* body;
    int32_t number;
    const char* line;
  };
  const Case cases[] = {
      {"Dim n As Integer\n n = 32767\n n = n + 1", 6, "Line 4 "},
      {"F = DateAdd(\"d\", 1, Now)", 35, "Line 2 "},
      {"Dim x\n Kill \"a.txt\"", 445, "Line 3 "},
  };
  for (const Case& c : cases) {
    const std::string module = std::string("Function F()\n ") + c.body + "\nEnd Function";
    const rt::Error e = ErrorOf([&] { RunProcedure(rt::U(module), nullptr, u"F", {}); });
    EXPECT_EQ(e.number, c.number) << c.body << ": " << rt::Utf16ToUtf8(e.description);
    EXPECT_EQ(rt::Utf16ToUtf8(e.description).substr(0, std::string(c.line).size()), c.line) << c.body;
  }
}

TEST_F(InterpreterPrograms, ModuleVariablesBelongToTheirModule) {
  const std::u16string a = u"Dim Total\nFunction Add(n)\n Total = Total + n\n Add = Total\nEnd Function";
  const std::u16string b = u"Dim Total\nFunction Add(n)\n Total = Total + n * 10\n Add = Total\nEnd Function\n' b";
  RunProcedure(a, nullptr, u"Add", L(1));
  RunProcedure(b, nullptr, u"Add", L(1));
  EXPECT_TRUE(Same(RunProcedure(a, nullptr, u"Add", L(1)), L(2)));
  EXPECT_TRUE(Same(RunProcedure(b, nullptr, u"Add", L(1)), L(20)));
}

TEST_F(InterpreterPrograms, RunSqlWritesToTheCodesDatabaseAndRaisesItsErrors) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(fixture.db);
  const char* module = R"vba(Function W()
  DoCmd.RunSQL "DELETE FROM Products WHERE Id = 1"
  CurrentDb.Execute "DELETE FROM Products WHERE Id = 2", dbFailOnError
  W = DCount("*", "Products")
End Function
Sub Bad()
  DoCmd.RunSQL "DELETE FROM NoSuchTable"
End Sub)vba";
  EXPECT_TRUE(Same(RunProcedure(rt::U(module), nullptr, u"W", {}), L(2)));
  EXPECT_NE(ErrorOf([&] { RunProcedure(rt::U(module), nullptr, u"Bad", {}); }).number, 0);
}

TEST_F(InterpreterPrograms, OpenQueryShowsRowQueriesAndRunsActionQueries) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(fixture.db);
  fixture.db->CreateQueryDef(rt::Variant(std::u16string(u"qRows")), rt::Variant(std::u16string(u"SELECT * FROM Products")));
  fixture.db->CreateQueryDef(rt::Variant(std::u16string(u"qDrop")),
                             rt::Variant(std::u16string(u"DELETE FROM Products WHERE Id = 1")));
  ClearPendingDoCmd();
  const char* module = R"vba(Function Q()
  DoCmd.OpenQuery "qRows"
  DoCmd.OpenQuery "qDrop"
  DoCmd.OpenReport "rSales", , , "Id = 2"
  Q = DCount("*", "Products")
End Function)vba";
  const rt::Variant before = RunProcedure(u"Function N()\n N = DCount(\"*\", \"Products\")\nEnd Function", nullptr, u"N", {});
  const rt::Variant after = RunProcedure(rt::U(module), nullptr, u"Q", {});
  EXPECT_EQ(rt::ToLong(after), rt::ToLong(before) - 1);  // only the action query wrote
  EXPECT_EQ(PendingDoCmd().openQueryName, u"qDrop");
  EXPECT_EQ(PendingDoCmd().openReportName, u"rSales");
  EXPECT_EQ(PendingDoCmd().openReportArgument, u"Id = 2");
  ClearPendingDoCmd();
  EXPECT_TRUE(PendingDoCmd().openQueryName.empty() && PendingDoCmd().openReportName.empty());
}

}  // namespace
}  // namespace vba

namespace vba {
namespace {

using namespace vba::testing;

class InterpreterBounds : public InterpreterTest {
 protected:
  InterpreterBounds() { InstallStatementRunner(); }
  ~InterpreterBounds() override {
    SetRunTimeLimitMs(kDefaultRunTimeLimitMs);
    SetWatchdogSteps(kWatchdogSteps);
  }
};

TEST_F(InterpreterBounds, RunsStopAtTheirTimeBudgetWithAClearError) {
  SetRunTimeLimitMs(50);
  SetWatchdogSteps(int64_t{1} << 40);  // the clock, not the step count, ends it
  const rt::Error e = ErrorOf([] {
    RunProcedure(u"Sub Spin()\n  Dim s\n  Do\n    s = Space(10)\n  Loop\nEnd Sub", nullptr, u"Spin", {});
  });
  EXPECT_EQ(e.number, 18) << rt::Utf16ToUtf8(e.description);
  EXPECT_EQ(Scopes().CallDepth, 0);
}

TEST_F(InterpreterBounds, LongFlatExpressionsAreReadAndOverlongOnesRefused) {
  std::string sum = "1";
  for (int i = 0; i < 20000; ++i) sum += " + 1";
  EXPECT_TRUE(Same(Eval(sum), L(20001)));
  std::string deep(kMaxExpressionDepth + 1, '(');
  deep += "1" + std::string(kMaxExpressionDepth + 1, ')');
  EXPECT_EQ(ErrorOf([&] { Eval(deep); }).number, 28);
  EXPECT_EQ(ErrorOf([] { EvalExpr(std::u16string(kMaxExpressionLength + 1, u'1')); }).number, 28);
}

TEST_F(InterpreterBounds, ArrayElementStoresKeepOneArray) {
  const char* module = R"vba(Function Fill()
  Dim a(19999), i
  For i = 0 To 19999
    a(i) = String(100, "x")
  Next
  Fill = Len(a(19999)) * (UBound(a) + 1)
End Function)vba";
  EXPECT_TRUE(Same(RunProcedure(rt::U(module), nullptr, u"Fill", {}), L(2000000)));
}

TEST_F(InterpreterBounds, DeclaredLibraryProceduresRunWhenEmulated) {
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
  const rt::Variant elapsed = RunProcedure(rt::U(module), nullptr, u"Ticks", {});
  EXPECT_GE(rt::ToLong(elapsed), 15);
  EXPECT_EQ(ErrorOf([&] { RunProcedure(rt::U(module), nullptr, u"Other", {}); }).number, 453);
}

TEST_F(InterpreterBounds, AProcedureNameTakesLiteralArgumentsOnly) {
  const std::u16string module = u"Function Twice(x)\n  Twice = x * 2\nEnd Function";
  EXPECT_TRUE(Same(RunProcedure(module, nullptr, u"Twice(21)", {}), L(42)));
  EXPECT_TRUE(Same(RunProcedure(module, nullptr, u"Twice(-1.5)", {}), D(-3)));
  EXPECT_EQ(ErrorOf([&] { RunProcedure(module, nullptr, u"Twice(Len(Environ(\"HOME\")))", {}); }).number, 5);
}

TEST_F(InterpreterBounds, RecordsetMembersChainAsWritten) {
  ScratchDatabase fixture(ProductRows());
  SetInterpreterDatabase(fixture.db);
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
  EXPECT_TRUE(Same(RunProcedure(rt::U(module), nullptr, u"Names", {}), S("2Tea1Coffee2Cocoa3O'Neil Mix4")));
}

}  // namespace
}  // namespace vba
