/*
 * Runs the aggregates over a small in-memory cursor of three rows and over one without rows, and
 * compares both the values and the error numbers. Most tests go in through the overload that takes
 * a function name; the later ones come in through row expressions and control sources, which must
 * reach the same aggregates. The walks share one cursor within a test, so where an aggregate
 * leaves it matters to the next call.
 */
#include "engine/sql/aggregate_expr.h"

#include <gtest/gtest.h>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/decimal.h"
#include "engine/sql/expr_test_util.h"
#include "engine/sql/row_expr.h"

namespace sql {
namespace {

using sql::testing::Table;
using sql::testing::FakeDatabase;
using sql::testing::N;
using sql::testing::D;
using sql::testing::S;
using sql::testing::Show;
using sql::testing::Same;
using sql::testing::ErrorOf;
using rt::U;

rt::Variant Dec(int64_t v) { return rt::Variant(rt::Decimal::FromInt64(v)); }
rt::Variant L(int32_t v) { return rt::Variant(v); }

// The test framework builds a new fixture for each test, so a moved cursor or an added domain
// table does not reach the next one.
class AggregateTest : public ::testing::Test {
 protected:
  std::vector<std::u16string> columns{u"Qty", u"Text", u"Nulls", u"When", u"Name"};
  // Qty and Text each have one Null, in different rows, so a count of values (2) differs from the
  // row count (3); Nulls holds no value at all.
  RowSet rows{
      {L(1), S("10"), N(), rt::Variant::FromDate(*rt::DateSerialOf(2024, 1, 15)), S("b")},
      {N(), S("abc"), N(), rt::Variant::FromDate(*rt::DateSerialOf(2023, 12, 1)), S("A")},
      {L(3), N(), N(), N(), S("c")},
  };
  // Must stay declared after columns and rows: members are initialized in declaration order, and
  // this initializer reads both.
  RowSetCursor cursor{columns, rows};
  RowSet none;
  RowSetCursor empty{columns, none};
  FakeDatabase db;

  rt::Variant Agg(RowSetCursor& c, const char* fn, const char* arg) { return EvaluateAggregateExpr(c, U(fn), U(arg), db.ctx); }
};

TEST_F(AggregateTest, OneAggregate) {
  // Averages divide by the values taken, not by the rows: Qty gives (1 + 3) / 2 = 2. The text
  // "abc" adds nothing to a sum but still counts, so Text sums to 10 and averages 10 / 2 = 5.
  const struct {
    const char* fn;
    const char* arg;
    rt::Variant expected;
  } cases[] = {
      {"COUNT", "*", L(3)},
      {"COUNT", "Qty", L(2)},
      {"SUM", "Qty", Dec(4)},
      {"AVG", "Qty", Dec(2)},
      {"MIN", "Qty", L(1)},
      {"MAX", "[Qty]", L(3)},
      {"COUNT", "Text", L(2)},
      {"SUM", "Text", Dec(10)},
      {"AVG", "Text", Dec(5)},
      {"SUM", "Nulls", Dec(0)},
      {"AVG", "Nulls", N()},
      {"MIN", "[t].[Nulls]", N()},
      // dates by serial, texts without regard to case
      {"MIN", "When", rt::Variant::FromDate(*rt::DateSerialOf(2023, 12, 1))},
      {"MAX", "When", rt::Variant::FromDate(*rt::DateSerialOf(2024, 1, 15))},
      {"MIN", "Name", S("A")},
      // an argument that is no column is a row expression; failures are missing values
      {"SUM", "Qty * 2", Dec(8)},
      {"COUNT", "Nosuch", L(0)},
      {"MEDIAN", "Qty", N()},
      // the first and the last row's value as the rows come, Null or not
      {"FIRST", "Qty", L(1)},
      {"LAST", "Qty", L(3)},
      {"FIRST", "Text", S("10")},
      {"LAST", "Text", N()},
      {"LAST", "Name", S("c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + c.arg);
    const rt::Variant v = Agg(cursor, c.fn, c.arg);
    EXPECT_TRUE(Same(v, c.expected)) << Show(v) << " expected " << Show(c.expected);
  }
}

TEST_F(AggregateTest, EmptyRowSet) {
  EXPECT_TRUE(Agg(empty, "COUNT", "*") == L(0));
  EXPECT_TRUE(Same(Agg(empty, "SUM", "Qty"), Dec(0)));
  for (const char* fn : {"AVG", "MIN", "MAX", "FIRST", "LAST"}) EXPECT_TRUE(Agg(empty, fn, "Qty").isNull()) << fn;
}

TEST_F(AggregateTest, LeavesTheCursorOnTheFirstRow) {
  // Starts on the last row, so that position 0 afterwards proves the aggregate moved the cursor.
  cursor.MoveTo(2);
  Agg(cursor, "SUM", "Qty");
  EXPECT_EQ(cursor.Position(), 0u);
}

TEST_F(AggregateTest, NestedAggregatesAreRefused) {
  // The inner walk would put the cursor back on its first row under the
  // outer one, which then never ends.
  for (const char* arg : {"Qty * MAX(Qty)", "FIRST(Qty)", "IIF(Qty > AVG(Qty), 1, 0)", "IIF(AVG(Qty) > 1, 1, 0)"}) {
    SCOPED_TRACE(arg);
    // The error must come out even though an argument that cannot be computed normally counts as a
    // missing value.
    EXPECT_EQ(ErrorOf([&] { Agg(cursor, "SUM", arg); }).number, 5);
  }
  EXPECT_EQ(ErrorOf([&] { Agg(cursor, "EXPR_AGG", "Sum(Sum(Qty)) + 1"); }).number, 5);
  // The refusal does not linger: the next aggregate runs.
  EXPECT_TRUE(Same(Agg(cursor, "SUM", "Qty * COUNT(*)"), Dec(12)));
}

TEST_F(AggregateTest, ExpressionForm) {
  // Each call's value must fit into the surrounding arithmetic with precedence kept: 10 - 1 * -1 =
  // 11. A sum of no values is 0, not Null, so doubling it gives 0.
  const struct {
    const char* text;
    rt::Variant expected;
  } cases[] = {
      {"Sum([Qty]) * 2", D(8)},
      {"Sum([Nulls]) * 2", D(0)},
      {"Sum([Qty]) / Count(*)", D(4.0 / 3)},
      {"2 - Sum(Qty)", D(-2)},
      {"10 - Min(Qty) * -1", D(11)},
      {"Max(Qty) & '!'", S("3!")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const rt::Variant v = Agg(cursor, "EXPR_AGG", c.text);
    EXPECT_TRUE(Same(v, c.expected)) << Show(v) << " expected " << Show(c.expected);
  }
}

TEST_F(AggregateTest, RowExpressionsReachTheAggregates) {
  EXPECT_TRUE(EvaluateRowExpr(u"FIRST(Qty)", &cursor, db.ctx) == L(1));
  EXPECT_TRUE(EvaluateRowExpr(u"LAST(Qty)", &cursor, db.ctx) == L(3));
  EXPECT_TRUE(EvaluateRowExpr(u"COUNT(*)", &cursor, db.ctx) == L(3));
  // Without a cursor a row expression raises 91, while a control's source holding an aggregate
  // gives Null.
  EXPECT_EQ(ErrorOf([&] { EvaluateRowExpr(u"SUM(Qty)", nullptr, db.ctx); }).number, 91);
}

TEST_F(AggregateTest, SourceExpressions) {
  EXPECT_TRUE(EvaluateSourceExpression(u"=Count(*)", &cursor, db.ctx) == D(3));
  // No aggregate call here, so the current row is read, which is still the first.
  EXPECT_TRUE(EvaluateSourceExpression(u"= [Name] & '!'", &cursor, db.ctx) == S("b!"));
  EXPECT_TRUE(EvaluateSourceExpression(u"=", &cursor, db.ctx).isNull());
  EXPECT_TRUE(EvaluateSourceExpression(u"=Sum(Qty)", nullptr, db.ctx).isNull());
  // A domain function is no aggregate call: DSum reaches the domain, not
  // the rows at hand.
  db.tables[u"ORDERS"] = Table{{u"Qty"}, {{L(5)}, {L(6)}}};
  EXPECT_TRUE(Same(EvaluateSourceExpression(u"=DSum('[Qty]', 'Orders')", &cursor, db.ctx), Dec(11)));
  // Two rows in the domain plus three under the cursor.
  EXPECT_TRUE(EvaluateSourceExpression(u"=DCount('*', 'Orders') + Count(*)", &cursor, db.ctx) == D(5));
  size_t length = 0;
  EXPECT_EQ(FindAggregateCall(u"DMAX(a) + DMIN(b) + xSUM(c)", length), 0);
  // "DMAX(a) + " takes ten characters, so the 1-based position is 11; lower case matches too.
  EXPECT_EQ(FindAggregateCall(u"DMAX(a) + max(b)", length), 11);
  // The length includes the opening parenthesis.
  EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace sql
