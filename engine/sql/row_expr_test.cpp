/*
 * Takes row expressions from text through EvaluateRowExpr to a value or an error number. The
 * fixture, built anew for each test, holds one in-memory row and a fake database context, so a
 * moved cursor or a stored reference does not carry over into the next test. Tables of texts drive
 * the value and error cases; separate tests cover the clock, stored references and nesting depth.
 */
#include "engine/sql/row_expr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "automation/date.h"
#include "automation/text.h"
#include "engine/sql/expr_test_util.h"

namespace sql {
namespace {

using sql::testing::Table;
using sql::testing::FakeDatabase;
using sql::testing::N;
using sql::testing::D;
using sql::testing::S;
using sql::testing::Show;
using sql::testing::ErrorOf;
using rt::U;

class RowExprTest : public ::testing::Test {
 protected:
  // Each column serves a kind of case: x is Null and e is empty text for NZ, "a&b" has an operator
  // inside its name, and d carries a time of day (0.75, or 18:00) that DATEVALUE must drop.
  Table table{{u"Name", u"Amount", u"Qty", u"Price", u"Discount", u"x", u"e", u"a&b", u"CustomerID", u"d"},
              {{S("O'Neil"), rt::Variant(int32_t{9}), rt::Variant(int16_t{4}), D(2.5), D(1), N(), S(""), S("q"),
                rt::Variant(int32_t{7}), rt::Variant::FromDate(*rt::DateSerialOf(2024, 3, 5) + 0.75)}}};
  // Must stay declared after table: the cursor keeps references to its columns and rows. It starts
  // on the first row, so no MoveFirst is needed.
  RowSetCursor row{table.columns, table.rows};
  FakeDatabase db;

  rt::Variant Eval(std::u16string_view text) { return EvaluateRowExpr(text, &row, db.ctx); }
};

TEST_F(RowExprTest, ValuesOfExpressions) {
  const double march5 = *rt::DateSerialOf(2024, 3, 5);
  // Some results are worth tracing. Price * Qty - Discount is 2.5 * 4 - 1 = 9, and 12 / 4 / 3 is 1
  // because division groups from the left. Null counts as nothing in a sum (Null - 2 is -2), yet a
  // sign before Null keeps it Null. ROUND takes halves to the even neighbour, so 2.5 gives 2 and
  // 3.5 gives 4. A Null condition in IIF picks the third argument.
  const struct {
    const char* text;
    rt::Variant expected;
  } cases[] = {
      // literals and keywords
      {"(5)", D(5)},
      {"'It''s'", S("It's")},
      {"\"say \"\"hi\"\"\"", S("say \"hi\"")},
      {"#2024-03-05#", rt::Variant::FromDate(march5)},
      {"null", N()},
      {"TRUE", rt::Variant(true)},
      {"", N()},
      // operators, precedence, signs
      {"Price * Qty - Discount", D(9)},
      {"10 - 3 - 2", D(5)},
      {"1 + 2 * 3", D(7)},
      {"2 * (3 + 4)", D(14)},
      {"12 / 4 / 3", D(1)},
      {"5 * -2", D(-10)},
      {"2 - -3", D(5)},
      {"1E-5 * 2", D(2E-05)},
      {"-2 + 5", D(3)},
      {"3 * +2", D(6)},
      {"(1 - 4) * -1", D(3)},
      // a sign before a name, a call or a parenthesis; the sign of Null is Null
      {"-Price", D(-2.5)},
      {"-[t].[Price]", D(-2.5)},
      {"- Price + 1", D(-1.5)},
      {"-(Qty - 1)", D(-3)},
      {"-NZ(x, 3)", D(-3)},
      {"5 * -Qty", D(-20)},
      {"Amount - -Qty", D(13)},
      {"-x", N()},
      {"+Name", S("O'Neil")},
      {"-Name", D(0)},
      {"'A' + 1", S("A1")},
      {"Null + 2", D(2)},
      {"2 + Null", D(2)},
      {"Null - 2", D(-2)},
      {"10 / 0", N()},
      {"Amount + Qty", D(13)},
      // names
      {"[Price]", D(2.5)},
      {"[t].[Price]", D(2.5)},
      {"x", N()},
      // concatenation
      {"[Name] & '!'", S("O'Neil!")},
      {"'Total: ' & SPACE(2) & [x]", S("Total:   ")},
      {"'a' & 'b''c'", S("ab'c")},
      {"[a&b] & 'x'", S("qx")},
      {"Amount & ''", S("9")},
      // functions
      {"NZ([x], 0)", D(0)},
      {"NZ(e, 0)", D(0)},
      {"nz([x])", S("")},
      {"NZ(Amount, 0)", rt::Variant(int32_t{9})},
      {"ROUND(2.5)", D(2)},
      {"ROUND(3.5)", D(4)},
      {"ROUND(1.26, 1)", D(1.3)},
      {"ROUND('abc', 1)", S("abc")},
      {"FORMAT(Amount, '0.00')", S("9.00")},
      {"FORMAT(x, '0')", S("")},
      {"FORMAT(Amount)", S("9")},
      {"IIF(Amount > 5, 'big', 'small')", S("big")},
      {"IIF(x > 5, 'big', 'small')", S("small")},
      {"IIF(1 = 1, 'yes')", N()},
      {"VAL('12abc')", D(12)},
      {"TRIM('  a b  ')", S("a b")},
      {"TRIM$(Name)", S("O'Neil")},
      {"YEAR(d)", rt::Variant(int16_t{2024})},
      {"MONTH(#2024-03-05#)", rt::Variant(int16_t{3})},
      {"DAY('x')", N()},
      {"DATEVALUE(d)", rt::Variant::FromDate(march5)},
      {"DATEVALUE(Amount)", rt::Variant(int32_t{9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const rt::Variant v = Eval(U(c.text));
    EXPECT_TRUE(v == c.expected) << Show(v) << " expected " << Show(c.expected);
  }
}

TEST_F(RowExprTest, TodayAndNow) {
  const rt::Variant today = Eval(u"Date()");
  ASSERT_TRUE(today.isDate());
  EXPECT_EQ(today.dateSerial(), std::trunc(today.dateSerial()));
  // Read after Date(), so NOW is not the smaller one even if midnight passes between the two
  // calls.
  const rt::Variant now = Eval(u"NOW");
  ASSERT_TRUE(now.isDate());
  EXPECT_GE(now.dateSerial(), today.dateSerial());
}

TEST_F(RowExprTest, StoredReferencesWinOverColumns) {
  // The stored 5 differs from the row's CustomerID of 7, so the result tells which source
  // answered.
  db.references.SetReferenceValue(u"[Forms]![Orders]![CustomerID]", rt::Variant(int32_t{5}));
  for (const char* text : {"Forms!Orders!CustomerID", "[FORMS].[ORDERS]![customerid]", "CustomerID"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Eval(U(text)) == rt::Variant(int32_t{5}));
  }
  // Dots after the form name stay dots: the store misses and the bare name
  // reaches the column.
  EXPECT_TRUE(Eval(u"Forms.Orders.CustomerID") == rt::Variant(int32_t{7}));
}

TEST_F(RowExprTest, Errors) {
  // Here 3085 marks text taken for a name that nothing answers, and 3075 a fault of syntax such as
  // a missing operand. NZ() and IIF() raise 9 because they have no first argument, and ROUND(1,
  // -1) raises 5 for its negative digit count.
  const struct {
    const char* text;
    int32_t number;
  } cases[] = {
      {"Foo", 3085}, {"-Foo", 3085}, {"-", 3085}, {"NZ()", 9}, {"IIF()", 9}, {"ROUND(1, -1)", 5}, {"1E308 * 10", 6},
      {"SPACE(1E12) & 'x'", 7}, {"1,000", 3085}, {"$5", 3085}, {"5-", 3075},
      // a date that does not exist, and operands left out
      {"#2024-02-30#", 3075}, {"* 2", 3075}, {"'a' & ", 3075}, {"NZ(Price, )", 3075}, {"IIF(Qty > 1, , 2)", 3075},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorOf([&] { Eval(U(c.text)); }).number, c.number);
  }
  const rt::Error e = ErrorOf([&] { Eval(u"Foo"); });
  EXPECT_EQ(e.description, u"Undefined function or expression 'Foo'.");
  EXPECT_EQ(e.source, u"ExprEngine.EvaluateRowExpr");
  // Without a row every name is undefined.
  EXPECT_EQ(ErrorOf([&] { EvaluateRowExpr(u"Price", nullptr, db.ctx); }).number, 3085);
  // The table has one row, so one move leaves no current row, and Price fails like an unknown name
  // although the column exists.
  row.MoveNext();
  EXPECT_EQ(ErrorOf([&] { Eval(u"Price"); }).number, 3085);
}

TEST_F(RowExprTest, DeepNestingRaisesInsteadOfOverflowingTheStack) {
  std::u16string text = u"1";
  // A thousand additions nest deeper than the 600 levels EvalDepthGuard allows.
  for (int i = 0; i < 1000; ++i) text += u"+1";
  EXPECT_EQ(ErrorOf([&] { Eval(text); }).number, 28);
  std::u16string shallow = u"1";
  // Fifty additions stay below the limit and give 1 + 50 = 51. Running them after the failure also
  // checks that the thread's depth count was released as the error unwound.
  for (int i = 0; i < 50; ++i) shallow += u"+1";
  EXPECT_TRUE(Eval(shallow) == D(51));
}

}  // namespace
}  // namespace sql
