// The statement-level pieces one by one: declarations, Select Case clauses,
// assignment detection and the assignment targets.
#include "vba/eval/eval_test_util.h"
#include "vba/eval/names.h"
#include "vba/exec/assignments.h"
#include "vba/exec/dim_statements.h"
#include "vba/exec/module_declarations.h"
#include "vba/exec/select_case.h"
#include "vba/exec/simple_statements.h"
#include "vba/objects/runtime_form.h"

namespace vba {
namespace {

using namespace vba::testing;

// Each test starts with one procedure frame already pushed, because locals, the return value and
// the frame's flags have nowhere to go without a current frame.
class Statements : public InterpreterTest {
 protected:
  // The frame's name matters: AssignmentTargets assigns to PROC and expects the procedure's result
  // to change.
  Statements() { PushFrame(u"proc", u""); }
};

std::string Bounds(const rt::Variant& v) {
  if (!v.isArray()) return Describe(v);
  const rt::Array& a = v.array();
  std::string out;
  for (int d = 1; d <= a.dims(); ++d) out += std::to_string(a.lbound(d)) + ".." + std::to_string(a.ubound(d)) + " ";
  return out;
}

// With n = 2, "1 to n + 1" gives 1..3: bounds are evaluated as expressions and the word To is
// found in either case. An inverted range alone gives an array with no elements (0..-1), but as
// one dimension of several it makes the whole result Empty.
TEST_F(Statements, ArrayBoundsAndReDimPreserve) {
  SetLocal("n", L(2));
  struct Case {
    const char* bounds;
    const char* expected;
  } cases[] = {{"5", "0..5 "}, {"1 To 3", "1..3 "}, {"1 to n + 1", "1..3 "}, {"3 To 1", "0..-1 "},
               {"2, 1 To 3, 9", "0..2 1..3 "}, {"2, 3 To 1", "Empty"}};
  for (const Case& c : cases) EXPECT_EQ(Bounds(BuildArrayValue(rt::U(c.bounds), {}, false)), c.expected) << c.bounds;

  ExecuteDim(u"a(5), b As Long, c", false);
  EXPECT_EQ(Bounds(LookupVariable(u"a")), "0..5 ");
  auto holder = rt::Collection::Make();
  {
    // The array is changed in a local copy and takes effect only when SetVariable stores it back.
    rt::Variant a = LookupVariable(u"a");
    a.mutableArray().at(4) = S("kept");
    a.mutableArray().at(5) = rt::Variant(holder);
    SetVariable(u"a", a, false);
  }
  // Preserve keeps elements by index, not by place. Going from 0..5 to 3..10, elements 4 and 5
  // stay at 4 and 5, and index 6, which the old array lacked, reads as Empty.
  ExecuteReDim(u"Preserve a(3 To 10)");
  const rt::Variant a = LookupVariable(u"a");
  EXPECT_EQ(Bounds(a), "3..10 ");
  EXPECT_TRUE(Same(a.array().at(4), S("kept")));
  // Compares the object itself, so a resize that cloned the collection would fail here.
  EXPECT_EQ(a.array().at(5).object(), holder);
  EXPECT_TRUE(a.array().at(6).isEmpty());
  // Preserve on an unknown name simply creates the array. The entries without a name or without
  // brackets must pass without an error.
  ExecuteReDim(u"Preserve fresh(2), (1), nobrackets");
  EXPECT_EQ(Bounds(LookupVariable(u"fresh")), "0..2 ");
  ExecuteDim(u"k = 2 * 3", true);
  EXPECT_TRUE(Same(LookupVariable(u"k"), D(6)));
  // 3000000000 is above 2147483647, the largest Long, so the bound raises overflow (6).
  EXPECT_EQ(ErrorOf([] { BuildArrayValue(u"3000000000", {}, false); }).number, 6);
}

// The scan ends at the first procedure header, so "Dim late" behind Sub Main() is not a module
// variable, and the Declare line must not register its function name as one. Scanning the same
// lines twice must leave a at the 7 assigned in between.
TEST_F(Statements, ModuleDeclarationsKeepEarlierValues) {
  const std::vector<std::u16string> lines = {u"Option Explicit", u"Public Const Rate = 2 * 5", u"Dim a, b, c(5)",
                                             u"Private Declare Function GetTickCount Lib \"kernel32\" () As Long",
                                             u"Private Type Pair", u"Sub Main()", u"Dim late"};
  ScanModuleDeclarations(lines);
  EXPECT_TRUE(Same(Eval("Rate"), D(10)));
  EXPECT_EQ(Bounds(LookupVariable(u"c")), "0..5 ");
  SetVariable(u"a", L(7), false);  // a module-level name, not a new local
  ScanModuleDeclarations(lines);
  EXPECT_TRUE(Same(Scopes().GlobalVariables->Item(rt::Variant(u"a")), L(7)));
  EXPECT_FALSE(Scopes().ModuleVariableNames->Exists(rt::Variant(u"late")));
  EXPECT_FALSE(Scopes().ModuleVariableNames->Exists(rt::Variant(u"gettickcount")));

  // Parameter names come back in lower case, without brackets, whichever order the modifiers stand
  // in.
  EXPECT_EQ(ParseParameter(u"Optional ByVal [Amount] As Double = 5"), u"amount");
  EXPECT_EQ(ParseParameter(u"ByVal Optional x As Long = 1"), u"x");
  // The default starts after the first equals sign; the second one, inside the quotes, belongs to
  // the text.
  EXPECT_EQ(ParamDefaultText(u"Optional s As String = \"a=b\""), u"\"a=b\"");
  EXPECT_EQ(ParamDefaultText(u"x"), u"");
}

TEST_F(Statements, SelectCaseClauses) {
  // The rows pin the comparison rules. A clause list matches when one clause does, so 0 fails "Is
  // >= 10" yet matches the plain 0. Text against a number: "7x" is above 5, "abc" is not. Text
  // against text respects letter case, so "abc" differs from "ABC". Empty is below 1, and Null
  // matches nothing, not even a Null clause.
  struct Case {
    rt::Variant value;
    const char* clauses;
    bool matches;
  } cases[] = {
      {L(2), "1, 2, 3", true},        {L(4), "1, 2, 3", false},      {L(0), "Is >= 10, 0", true},
      {L(12), "is >= 10, 0", true},   {S("7x"), "Is > 5", true},     {S("abc"), "Is > 5", false},
      {S("abc"), "Is <> \"ABC\"", true}, {rt::Variant::Null(), "Is <> \"\"", false},
      {rt::Variant(), "Is < 1", true}, {rt::Variant::Null(), "Null", false}, {S("a,b"), "\"a,b\"", false},
      {D(2.5), "Is <= 2.5", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvalCaseTest(c.value, rt::U(c.clauses)), c.matches) << c.clauses << " with " << Describe(c.value);
  }
}

TEST_F(Statements, AssignmentDetection) {
  // Positions count from 1 and include leading blanks; 0 means the line is no assignment. In
  // "arr(i = 1) = 2" the sign inside the parentheses is passed over and the one at character 12 is
  // found.
  struct Case {
    const char* line;
    int32_t position;
  } cases[] = {{"x = 5", 3},          {"  x = 5", 5},           {"MsgBox \"a=b\"", 0},  {"Debug.Print a = b", 0},
               {"Call f(a = b)", 0},   {"If a = b Then c = 1", 0}, {"arr(i = 1) = 2", 12}, {"s = \"a=b\"", 3},
               {"\"=\"", 0},           {"Let x = 1", 7},          {"Set rs = Nothing", 8}, {"Forms!Orders!Total = 5", 20}};
  for (const Case& c : cases) EXPECT_EQ(FindAssignmentPosition(rt::U(c.line)), c.position) << c.line;
  SetLocal("obj", rt::Variant(rt::Collection::Make()));
  EXPECT_TRUE(IsObjectExpression(u"obj"));
  EXPECT_TRUE(IsObjectExpression(u"New Collection"));
  // db has no value in this test, so the answer for OpenRecordset cannot depend on one.
  EXPECT_TRUE(IsObjectExpression(u"db.OpenRecordset(sql)"));
  EXPECT_FALSE(IsObjectExpression(u"obj (1)"));
  EXPECT_FALSE(IsObjectExpression(u"rs!Name"));
}

TEST_F(Statements, AssignmentTargets) {
  // A module-level name is assigned there; a new name becomes local.
  ScanModuleDeclarations({u"Dim shared"});
  AssignObjectTarget(u"shared", L(1));
  AssignObjectTarget(u"fresh", L(2));
  EXPECT_TRUE(Same(Scopes().GlobalVariables->Item(rt::Variant(u"shared")), L(1)));
  EXPECT_TRUE(CurrentFrame()->Locals->Exists(rt::Variant(u"fresh")));
  // The procedure's own name is its result.
  AssignObjectTarget(u"PROC", S("done"));
  EXPECT_TRUE(Same(CurrentFrame()->ReturnValue, S("done")));
  EXPECT_TRUE(CurrentFrame()->ReturnFlag);

  AssignObjectTarget(u"TempVars!User", S("ann"));
  EXPECT_TRUE(Same(GetTempVarValue(u"USER"), S("ann")));
  AssignObjectTarget(u"Forms!Orders!Amount", L(7));
  EXPECT_TRUE(Same(GetFormControlValue(u"orders", u"amount"), L(7)));
  // Without a control part the target is not taken as a form reference; the whole text becomes the
  // name of a local variable, as x!y does further down.
  AssignObjectTarget(u"Forms!Orders", L(7));
  EXPECT_TRUE(CurrentFrame()->Locals->Exists(rt::Variant(u"forms!orders")));

  ExecuteDim(u"arr(2, 3)", false);
  // The array has two dimensions, so the third index is ignored and element (1, 2) is written.
  AssignObjectTarget(u"arr(1, 2, 9)", S("x"));
  const std::array<int32_t, 2> idx{1, 2};
  EXPECT_TRUE(Same(LookupVariable(u"arr").array().at(idx), S("x")));
  // Index 5 lies outside 0..2 and raises subscript out of range (9).
  EXPECT_EQ(ErrorOf([] { AssignObjectTarget(u"arr(5, 0)", L(1)); }).number, 9);
  auto d = rt::Dictionary::Make();
  SetVariable(u"d", rt::Variant(d), false);
  AssignObjectTarget(u"d(\"k\")", L(1));
  EXPECT_TRUE(Same(d->Item(rt::Variant(u"k")), L(1)));
  AssignObjectTarget(u"x!y", L(1));
  EXPECT_TRUE(CurrentFrame()->Locals->Exists(rt::Variant(u"x!y")));
}

TEST_F(Statements, MeTargetsUnderTheHostAndOnTheCurrentForm) {
  // Under the host, assignments to Me are recorded as changes to send out rather than applied to a
  // form object. Selecting row 3 becomes both selectedindex and listindex, while setting Selected
  // to False leaves no entry, so lstOther is missing from the JSON.
  SetHostUiContext(true, u"op-1");
  BeginRunCapture();
  AssignObjectTarget(u"Me!txtName", L(5));
  AssignObjectTarget(u"Me!lstItems.Selected(3)", B(true));
  AssignObjectTarget(u"Me!lstOther.Selected(1)", B(false));
  EXPECT_EQ(FormChangesJson(),
            u"[{\"control\":\"txtName\",\"props\":{\"value\":5}},"
            u"{\"control\":\"lstItems\",\"props\":{\"selectedindex\":3,\"listindex\":3}}]");
  // Host mode must be off again before the second half, where Me means the current form.
  SetHostUiContext(false, u"");

  auto form = std::make_shared<RuntimeForm>();
  form->InitForm(u"Orders");
  auto total = std::make_shared<RuntimeControl>();
  total->Name = u"Total";
  form->Controls->Add(total);
  SetCurrentForm(form);
  AssignObjectTarget(u"Me.Caption", L(12));
  AssignObjectTarget(u"Me!Total", L(3));
  AssignObjectTarget(u"Me!Total.Value", L(4));  // no control of that whole name
  EXPECT_EQ(form->Caption, u"12");
  EXPECT_TRUE(Same(total->Value(), L(3)));
  EXPECT_EQ(total->Text(), u"3");
  SetLocal("total", L(0));
  AssignObjectTarget(u"total", L(9));  // a control of the current form comes before a variable
  EXPECT_TRUE(Same(total->Value(), L(9)));
  EXPECT_EQ(ErrorOf([] { AssignObjectTarget(u"Me.Filter", rt::Variant::Null()); }).number, 94);
}

TEST_F(Statements, SingleLineIfErrRaiseAndDebugPrint) {
  ExecuteStatement(u"If 2 > 1 Then y = 2 Else y = 3");
  EXPECT_TRUE(Same(LookupVariable(u"y"), L(2)));
  // The condition itself fails with division by zero (11), so neither branch runs and y keeps the
  // 2 from before.
  EXPECT_EQ(ErrorOf([] { ExecuteStatement(u"If x / 0 > 1 Then y = 1 Else y = 5"); }).number, 11);
  EXPECT_TRUE(Same(LookupVariable(u"y"), L(2)));
  // The comma inside the quoted description must not start a further argument.
  const rt::Error e = ErrorOf([] { ExecuteStatement(u"Err.Raise 513, \"MySource\", \"Broken, badly\""); });
  EXPECT_EQ(e.number, 513);
  EXPECT_EQ(e.description, u"Broken, badly");
  EXPECT_EQ(ErrorOf([] { ExecuteStatement(u"Err.Raise 5"); }).description, u"Invalid procedure call or argument");
  ExecuteStatement(u"Debug.Print \"a\"");
  // From here on nothing may raise or reach the log: the failing expression, the bare Debug.Print,
  // Rem and Option all leave the single line "a".
  ExecuteStatement(u"Debug.Print 1 / 0");
  ExecuteStatement(u"Debug.Print");
  ExecuteStatement(u"Rem");
  ExecuteStatement(u"Option Explicit");
  EXPECT_EQ(FormSession().RunDebugLog, u"a\n");
}

}  // namespace
}  // namespace vba
