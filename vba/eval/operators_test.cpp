/*
 * Checks the operators by evaluating expression texts and comparing the resulting values or error
 * numbers. The first tests go through the whole evaluator with tables of expressions, covering
 * grouping, operand reading, comparisons and logic. The last two call the scanners and the value
 * helpers directly, where positions and single values can be seen without an expression around
 * them.
 */
#include "vba/eval/operators.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class Operators : public InterpreterTest {};

// Many rows have a result that the other grouping would change: 2 ^ 3 ^ 2 is 64 from the left and
// would be 512 from the right, and 12 / 2 * 3 would be 2 if * were taken first.
TEST_F(Operators, PrecedenceAndAssociativity) {
  ExpectValues({
      {"1 + 2 * 3", D(7)},
      {"(1 + 2) * 3", D(9)},
      {"2 ^ 3 ^ 2", D(64)},
      {"2^3", D(8)},
      {"-2 ^ 2", D(-4)},
      {"10 - 4 - 3", D(3)},
      {"7 - 2 + 1", D(6)},
      {"12 / 2 * 3", D(18)},
      {"1+2", S("1+2")},
      {"2 * 3 Mod 4", L(2)},  // Mod binds looser than *: (2 * 3) Mod 4
      {"7 Mod 4 \\ 2", L(1)},  // \ binds tighter than Mod
      {"1 < 2 = True", B(true)},   // "=" splits first: (1 < 2) = True
      {"3 = 1 < 2", B(false)},     // 3 = (1 < 2), True being -1
      {"1 < 2 < 3", B(false)},     // 1 < (2 < 3): the text True reads as 0
      {"True Or False And False", B(true)},
      {"True Xor True Or True", B(false)},  // Xor is lowest: True Xor (True Or True)
      {"Not 1 = 2", B(true)},
      {"aXor b", S("aXor b")},
      {"True XOR False", B(true)},
      {"true xor true", B(false)},
  });
}

TEST_F(Operators, ArithmeticReadsTheTextOfItsOperands) {
  ExpectValues({
      {"\"abc\" + \"def\"", D(0)},
      {"\"abc\" & \"def\"", S("abcdef")},
      {"1 & 2", S("12")},
      {"1.5 & Null & True", S("1.5True")},
      {"True + 1", D(1)},
      {"\"12abc\" * 2", D(24)},
      {"Null - 1", D(-1)},
      {"7.5 Mod 2", L(0)},
      {"-7 Mod 3", L(-1)},
      {"6.5 \\ 1", L(6)},
      {"-7 \\ 2", L(-3)},
      {"1 / 4", D(0.25)},
      {"2 ^ -1", D(0.5)},
  });
  // The rows reach their errors after rounding or range checks: 0.4 rounds to a divisor of 0, and
  // 3000000000.0 does not fit a 32-bit integer.
  ExpectErrors({
      {"5 Mod 0", 11, u"Division by zero (Mod)"},
      {"5 \\ 0.4", 11, u"Division by zero (\\)"},
      {"1 / 0", 11, u"Division by zero (/)"},
      {"0 / 0", 11, u"Division by zero (/)"},
      {"1 / 0 Mod 0", 11, u"Division by zero (Mod)"},  // the divisor is read first
      {"1.5E308 * 10", 6},
      {"-2147483648 \\ -1", 6},
      {"3000000000.0 Mod 2", 6},
      {"\"5.5%\" + 1", 13},
      {"(-8) ^ 0.5", 5},
  });
}

// The two rows with "a Or b" also show that an operator word inside quotes does not cut the
// expression.
TEST_F(Operators, Comparisons) {
  ExpectValues({
      {"\"b\" > \"a\"", B(false)},  // ordering compares the leading numbers (both 0)
      {"\"abc\" = \"ABC\"", B(false)},
      {"\"5\" = 5", B(true)},
      {"\"05\" = 5", B(false)},
      {"5 = 5.0", B(true)},
      {"Empty = 0", B(true)},
      {"Null = \"\"", B(true)},
      {"Null = 0", B(false)},
      {"True = -1", B(true)},
      {"2 <> 3", B(true)},
      {"2<>2", B(false)},
      {"2 >= 2", B(true)},
      {"\"10\" < \"9\"", B(false)},
      {"x = \"a Or b\"", B(false)},
      {"\"a Or b\" = \"a Or b\"", B(true)},
  });
}

// The bit rows work on whole numbers: 6 Xor 3 is 110 xor 011 = 101, which is 5, and 2.5 is read as
// 2 before And. Not "5" goes through Boolean instead, as "5" is a text.
TEST_F(Operators, LogicalOperatorsAndNot) {
  ExpectValues({
      {"True And 5", L(5)},
      {"Null And True", B(false)},
      {"Not Null", B(true)},
      {"Not 0", L(-1)},
      {"Not \"5\"", B(false)},
      {"6 Or 1", L(7)},
      {"6 Xor 3", L(5)},
      {"2.5 And 3", L(2)},
      {"\"True\" Or False", B(true)},
  });
  ExpectErrors({{"\"yes\" And True", 13}, {"a Or b", 13}, {"3000000000.0 And 1", 6}});
}

TEST_F(Operators, ScannersSkipQuotesAndParentheses) {
  std::u16string matched;
  // Positions count from 1 and point at the leading space of the operator, so " = " after "a" is
  // at 2; the one inside the quotes is passed over.
  EXPECT_EQ(FindComparisonOperator(u"a = \"b = c\" = d", u" = "), 2);
  EXPECT_EQ(FindTopLevelOperator(u"a = \"b = c\" = d", u" = "), 12);
  EXPECT_EQ(FindTopLevelOperator(u"f(a Or b) Or c", u" or "), 10);
  EXPECT_EQ(FindTopLevelOperator(u"f(a, b Or c)", u" Or "), 0);
  EXPECT_EQ(FindComparisonOperator(u"=", u" = "), 0);
  EXPECT_EQ(FindComparisonOperator(u"a)) = b", u" = "), 4);  // a ")" too many never goes below depth 0
  EXPECT_EQ(FindLastOfTwoOperators(u"a - b + c - d", u" + ", u" - ", matched), 10);
  EXPECT_EQ(matched, u" - ");
  EXPECT_EQ(FindLastOfTwoOperators(u"[a + b]", u" * ", u" / ", matched), 0);
  // The call before left " - " in matched, so this shows that a search without a match empties it.
  EXPECT_EQ(matched, u"");
  ExpectValues({{"f(a, b Or c)", rt::Variant::Null()}});
}

TEST_F(Operators, HelpersOnValues) {
  EXPECT_TRUE(Same(ApplyLogicalOperator(B(true), B(false), u"XOR"), B(true)));
  // The operator name must be in upper case; "and" is unknown and gives Empty.
  EXPECT_TRUE(ApplyLogicalOperator(B(true), B(false), u"and").isEmpty());
  EXPECT_TRUE(Same(CoalesceValue(rt::Variant::Null(), L(5)), L(5)));
  EXPECT_TRUE(Same(CoalesceValue(L(0), L(5)), L(0)));
  const rt::Variant d(platform::NewDictionary());
  EXPECT_EQ(CoalesceValue(d, L(5)).object(), d.object());
  EXPECT_TRUE(Same(NegateValue(rt::Variant()), L(-1)));
}

}  // namespace
}  // namespace vba
