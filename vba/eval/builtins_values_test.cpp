// The built-ins of tests, choices, conversions and arithmetic, with the
// error numbers each one raises.
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

// ExpectValues compares kind as well as value, so L(2), I(2) and D(2) are different expectations.
class ValueBuiltins : public InterpreterTest {};

// Arguments are evaluated when a built-in asks for them. IIf and Switch therefore never reach a 1
// / 0 in a branch they don't take.
TEST_F(ValueBuiltins, NullHandlingAndChoices) {
  // A value that is not Null makes the fallback of Nz needless, yet the error case below shows it
  // is still evaluated.
  SetGlobal("x", L(3));
  // Choose rounds its index, so 1.5 picks the second choice, and an index out of range gives Null.
  // Switch walks whole pairs: with three arguments it stops after the first pair and never reads
  // the lone True.
  ExpectValues({
      {"Nz(Null)", S("")},
      {"Nz(Empty, 5)", L(5)},
      {"Nz(0, 5)", L(0)},
      {"nz(\"a\", 5)", S("a")},
      {"IIf(True, 1)", L(1)},
      {"IIf(1 > 0, 7, 1 / 0)", L(7)},
      {"IIf(\"False\", 1, 2)", L(2)},
      {"Choose(2, 10, 20, 30)", L(20)},
      {"Choose(0, 10)", rt::Variant::Null()},
      {"Choose(4, 10, 20, 30)", rt::Variant::Null()},
      {"Choose(1.5, 10, 20)", L(20)},
      {"Switch(False, 1, Null, 2, True, 3)", L(3)},
      {"Switch(False, 1)", rt::Variant::Null()},
      {"Switch(False, 1, True)", rt::Variant::Null()},
      {"Switch(True, 1, 1 / 0, 2)", L(1)},
  });
  // A Null condition raises 94 in IIf, whereas Switch passes over it. IIf(False, 1) fails because
  // it reads the absent third argument; IIf(True, 1) above doesn't.
  ExpectErrors({
      {"Nz(x, 1 / 0)", 11},  // the second argument is always evaluated
      {"IIf(False, 1)", 9},
      {"IIf(Null, 1, 2)", 94},
      {"IIf(\"maybe\", 1, 2)", 13},
      {"Choose(Null, 1)", 94},
      {"Switch(\"maybe\", 1)", 13},
  });
}

TEST_F(ValueBuiltins, TestsOfTheKindOfAValue) {
  SetGlobal("arr", rt::Variant(rt::Array::FromList({L(1)})));
  SetGlobal("d", rt::Variant(platform::NewDictionary()));
  // IsDate parses only strings; a number such as 45000 is no date, although CDate converts
  // numbers. IsNumeric accepts the grouping comma in "1,234.5", while CLng("1,234") stops at it
  // and gives 1.
  ExpectValues({
      {"IsNull(Null)", B(true)},
      {"IsNull(\"\")", B(false)},
      {"IsEmpty(Empty)", B(true)},
      {"IsEmpty(0)", B(false)},
      {"IsNumeric(\"12\")", B(true)},
      {"IsNumeric(Empty)", B(true)},
      {"IsNumeric(\"1,234.5\")", B(true)},
      {"IsNumeric(\"12abc\")", B(false)},
      {"IsNumeric(Null)", B(false)},
      {"IsNumeric(Now())", B(false)},
      {"IsArray(arr)", B(true)},
      {"IsArray(1)", B(false)},
      {"IsDate(\"2024-03-05\")", B(true)},
      {"IsDate(\"3/5/2024 2:07 PM\")", B(true)},
      {"IsDate(45000)", B(false)},
      {"IsDate(\"2024-02-30\")", B(false)},
      {"IsObject(Nothing)", B(true)},
      {"IsObject(d)", B(true)},
      {"IsObject(1)", B(false)},
      {"TypeName(Null)", S("Null")},
      {"TypeName(Empty)", S("Empty")},
      {"TypeName(Nothing)", S("Nothing")},
      {"TypeName(1)", S("Long")},
      {"TypeName(1.5)", S("Double")},
      {"TypeName(\"a\")", S("String")},
      {"TypeName(True)", S("Boolean")},
      {"TypeName(arr)", S("Variant()")},
      {"TypeName(d)", S("Dictionary")},
      {"TypeName(New Collection)", S("Collection")},
      {"TypeName(Split(\"a b\"))", S("String()")},
      {"TypeName(CCur(1))", S("Currency")},
      {"TypeName(Now())", S("Date")},
  });
}

TEST_F(ValueBuiltins, ConversionsReadTheTextOfTheirArgument) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 0.125 to two places gives 0.12.
  // CByte keeps the low eight bits, so 300 becomes 300 - 256 = 44. Four hex digits read as a
  // signed 16-bit number, which makes &HFFFF -1.
  ExpectValues({
      {"CStr(Null)", S("")},
      {"CStr(1.5)", S("1.5")},
      {"CStr(True)", S("True")},
      {"CLng(\"12abc\")", L(12)},
      {"CLng(\"abc\")", L(0)},
      {"CLng(Null)", L(0)},
      {"CLng(\"2.5\")", L(2)},
      {"CLng(\"3.5\")", L(4)},
      {"CLng(\"&HFF\")", L(255)},
      {"CLng(\"&HFFFF\")", L(-1)},
      {"CLng(\"1 2\")", L(12)},
      {"CLng(\"1,234\")", L(1)},
      {"CLng(True)", L(-1)},
      {"CLng(\"1e3\")", L(1000)},
      {"CInt(-32768)", I(-32768)},
      {"CByte(255)", rt::Variant(uint8_t{255})},
      {"CByte(256)", rt::Variant(uint8_t{0})},
      {"CByte(300)", rt::Variant(uint8_t{44})},
      {"CByte(-1)", rt::Variant(uint8_t{255})},
      {"CSng(\"0.5\")", rt::Variant(0.5f)},
      {"CDbl(\"1.5\")", D(1.5)},
      {"Val(\"5%\")", D(5)},
      {"Val(\"\")", D(0)},
      {"Val(Null)", D(0)},
      {"Val(\"  -1.5e2xyz\")", D(-150)},
      {"CCur(\"1.23456\")", rt::Variant(rt::Currency::FromDouble(1.2346))},
      {"CBool(Null)", B(false)},
      {"CBool(\"True\")", B(true)},
      {"CBool(0)", B(false)},
      {"CBool(\"-2\")", B(true)},
      {"CDate(\"2024-03-05\")", rt::Variant::FromDate(45356)},
      {"CDate(45356.5)", rt::Variant::FromDate(45356.5)},
      {"Round(2.5)", D(2)},
      {"Round(3.5)", D(4)},
      {"Round(-2.5)", D(-2)},
      {"Round(1.2345, 2)", D(1.23)},
      {"Round(0.125, 2)", D(0.12)},
      {"Round(Null)", D(0)},
  });
  // CByte wraps small excesses but raises 6 for a number beyond the Long range. The % suffix marks
  // an Integer: "5%" reads as 5, "5.5%" raises 13 and "40000%", above 32767, raises 6. CBool and
  // CDate don't read through Number, so unreadable text raises 13 instead of counting as 0.
  ExpectErrors({
      {"CLng(\"3000000000\")", 6},
      {"CInt(32768)", 6},
      {"CByte(3000000000.0)", 6},
      {"CSng(\"1E39\")", 6},
      {"Val(\"5.5%\")", 13},
      {"Val(\"40000%\")", 6},
      {"CCur(\"1E20\")", 6},
      {"CBool(\"yes\")", 13},
      {"CDate(Null)", 94},
      {"CDate(\"someday\")", 13},
      {"Round(1, -1)", 5},
      {"CLng()", 9},
  });
}

TEST_F(ValueBuiltins, Arithmetic) {
  // Int rounds down and Fix cuts toward zero, so they differ only below zero: -2.5 gives -3 and
  // -2. Sgn returns an Integer, the others a Double.
  ExpectValues({
      {"Abs(\"-3\")", D(3)},
      {"Abs(-2.5)", D(2.5)},
      {"Int(-2.5)", D(-3)},
      {"Int(\"abc\")", D(0)},
      {"Fix(-2.5)", D(-2)},
      {"Fix(2.9)", D(2)},
      {"Sgn(-7)", I(-1)},
      {"Sgn(Null)", I(0)},
      {"Sgn(0.1)", I(1)},
      {"Sqr(16)", D(4)},
  });
  // Sqr checks the sign before std::sqrt, which would return NaN for -1 instead of raising an
  // error.
  ExpectErrors({{"Sqr(-1)", 5}, {"Abs()", 9}});
}

}  // namespace
}  // namespace vba
