/*
 * Checks the evaluator by feeding it expression texts and comparing both value and type, so a Long
 * 3 and a Double 3 count as different answers. State the expressions read, such as globals, the
 * With target and the error fields of the current frame, is set by the test before it evaluates.
 * Failures are compared by error number.
 */
#include "vba/eval/expression_evaluator.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class ExpressionEvaluator : public InterpreterTest {};

TEST_F(ExpressionEvaluator, LiteralsParenthesesAndNumbers) {
  // "(1) + (2)" starts and ends with a parenthesis yet must be read as a sum, and "+" gives a
  // Double even for two Longs.
  ExpectValues({
      {"", rt::Variant()},
      {"   ", rt::Variant()},
      {"()", rt::Variant()},
      {"((7))", L(7)},
      {"\"a\"\"b\"", S("a\"b")},
      {"\"\"", S("")},
      {"1.5", D(1.5)},
      {"15", L(15)},
      {"-5", L(-5)},
      {"1,000", L(1000)},
      {"1e3", L(1000)},
      {"&HFF", L(255)},
      {"&hff", L(255)},
      {"&HFFFF", L(-1)},
      {"&O17", L(15)},
      {"&HZZ", rt::Variant()},
      {"(1) + (2)", D(3)},
  });
  // These are the first whole numbers past either end of the Long range; both must raise 6,
  // overflow.
  ExpectErrors({{"2147483648", 6}, {"-2147483649", 6}});
}

TEST_F(ExpressionEvaluator, KeywordsAndNamedConstants) {
  ExpectValues({
      {"true", B(true)},
      {"True", B(true)},
      {"FALSE", B(false)},
      {"Null", rt::Variant::Null()},
      {"Empty", rt::Variant()},
      {"Nothing", rt::Variant::Nothing()},
      {"vbCrLf", S("\r\n")},
      {"vbNewLine", S("\r\n")},
      {"vbCr", S("\r")},
      {"vbLf", S("\n")},
      {"vbTab", S("\t")},
      {"vbNullString", S("")},
      {"vbBinaryCompare", L(0)},
      {"vbTextCompare", L(1)},
      {"vbObjectError", L(-2147221504)},
      {"vbOK", L(1)},
      {"vbCancel", L(2)},
      {"vbYesNo", L(4)},
      {"vbYes", L(6)},
      {"vbNo", L(7)},
      {"vbCritical", L(16)},
      {"vbQuestion", L(32)},
      {"vbExclamation", L(48)},
      {"vbInformation", L(64)},
      {"dbOpenDynaset", L(2)},
      {"dbOpenSnapshot", L(4)},
      {"acViewNormal", L(0)},
      {"acViewDesign", L(1)},
      {"acViewPreview", L(2)},
      {"acViewDS", L(0)},
      {"acViewDatasheet", L(0)},
      {"acForm", L(2)},
      {"acReport", L(3)},
      // Unknown constants and names are their own text.
      {"vbMaybe", S("vbMaybe")},
      {"foo", S("foo")},
      {"new  collection", S("new  collection")},
  });
  EXPECT_EQ(rt::ClassNameOf(Eval("New Collection")), u"Collection");
  // The clock has no fixed value to compare with, so only the type and the range of one day are
  // checked.
  const rt::Variant timer = Eval("Timer");
  ASSERT_EQ(timer.type(), rt::VarType::Double);
  EXPECT_GE(timer.double_(), 0.0);
  EXPECT_LT(timer.double_(), 86400.0);
}

TEST_F(ExpressionEvaluator, UnaryFormsAndIsNothing) {
  // x holds a plain number and d an object: the number counts as Nothing, the dictionary does not.
  SetGlobal("x", L(4));
  SetGlobal("d", rt::Variant(platform::NewDictionary()));
  ExpectValues({
      {"-x", D(-4)},
      {"-abc", D(0)},
      {"Not 0", L(-1)},
      {"not True", B(false)},
      {"x Is Nothing", B(true)},
      {"missing Is Nothing", B(true)},
      {"Nothing Is Nothing", B(true)},
      {"d is nothing", B(false)},
  });
}

TEST_F(ExpressionEvaluator, BracketsAreOnlyStrippedOnce) {
  SetGlobal("Unit Price", L(3));
  SetGlobal("Total", L(9));
  ExpectValues({
      {"[Unit Price] * 2", D(6)},
      {"[Total]", L(9)},
      {"[a] [b]", S("[a] [b]")},
      {"[True]", S("True")},
      {"[1]", S("1")},
      {"[a - b]", D(0)},
  });
}

TEST_F(ExpressionEvaluator, ErrObjectReadsTheCurrentFrame) {
  ExpectValues({{"Err", L(0)}, {"Err.Number", L(0)}, {"Err.Description", S("")}});
  // The fields are written straight into the frame, without raising an error, so only the reading
  // is under test.
  CurrentFrame()->ErrNumber = 13;
  CurrentFrame()->ErrDescription = u"Type mismatch";
  ExpectValues({{"err", L(13)}, {"ERR.NUMBER", L(13)}, {"Err.Description", S("Type mismatch")}});
  // The frame still holds error 13 here; a negative call depth alone must make Err read as 0 and
  // an empty description.
  Scopes().CallDepth = -1;
  ExpectValues({{"Err.Number", L(0)}, {"Err.Description", S("")}});
}

TEST_F(ExpressionEvaluator, WithPrefixIsExpanded) {
  SetGlobal("rec", rt::Variant(platform::NewDictionary()));
  Eval("rec.Count");  // a member read of a variable that holds an object
  CurrentFrame()->WithTarget = u"rec";
  ExpectValues({{"  .Count  ", L(0)}});
  // Without a With target nothing is put in front, and ".Count" comes back as its own text.
  CurrentFrame()->WithTarget.clear();
  ExpectValues({{".Count", S(".Count")}});
}

TEST_F(ExpressionEvaluator, DeepNestingEndsInAnError) {
  // The texts are built from the limit, so they stay just beyond it when it changes: 501
  // parentheses, 500 calls around one operand, and 500 operators with 501 operands.
  std::string deep(kMaxExpressionDepth + 1, '(');
  deep += "1";
  deep += std::string(kMaxExpressionDepth + 1, ')');
  ExpectErrors({{deep.c_str(), 28}});
  std::string calls;
  for (int i = 0; i < kMaxExpressionDepth; ++i) calls += "Len(";
  calls += "1";
  calls += std::string(kMaxExpressionDepth, ')');
  ExpectErrors({{calls.c_str(), 28}});
  // A chain of operators nests one evaluation per operand.
  std::string chain = "1";
  for (int i = 0; i < kMaxExpressionDepth; ++i) chain += " + 1";
  ExpectErrors({{chain.c_str(), 28}});
  // The depth counter is back at zero after the error.
  ExpectValues({{"((((2))))", L(2)}});
}

}  // namespace
}  // namespace vba
