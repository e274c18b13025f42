/*
 * Tests the domain functions against a fake database that holds tables in memory and keeps the
 * statements it was given. The tests check the resulting values, the SELECT text that was built,
 * the errors with their sources, and calls made from inside row expressions.
 */
#include "engine/sql/domain_functions.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "engine/sql/expr_test_util.h"
#include "engine/sql/row_expr.h"

namespace sql {
namespace {

using sql::testing::Table;
using sql::testing::FakeDatabase;
using sql::testing::N;
using sql::testing::D;
using sql::testing::ErrorOf;

rt::Variant DomainLong(int32_t v) { return rt::Variant(v); }

class DomainTest : public ::testing::Test {
 protected:
  DomainTest() {
    // The first order has a Null ShipDate, so counting that field gives 2 where counting rows
    // gives 3.
    db.tables[u"ORDERS"] = Table{{u"CustomerID", u"ShipDate", u"Price"},
                                 {{DomainLong(5), N(), D(2)}, {DomainLong(5), D(45000), D(3)}, {DomainLong(6), D(45001), D(10)}}};
    db.tables[u"ORDER DETAILS"] = Table{{u"Qty"}, {{DomainLong(1)}}};
  }
  FakeDatabase db;
};

TEST_F(DomainTest, Aggregates) {
  EXPECT_TRUE(DCount(db.ctx, u"*", u"Orders", u"CustomerID = 5") == DomainLong(2));
  // Pins the text sent to the executor: the name is bracketed and the criteria follow unchanged.
  EXPECT_EQ(db.statements.back(), u"SELECT * FROM [Orders] WHERE CustomerID = 5");
  EXPECT_TRUE(DCount(db.ctx, u"*", u"Orders", u"CustomerID = 9") == DomainLong(0));
  EXPECT_TRUE(DSum(db.ctx, u"Price", u"Orders", u"CustomerID = 9").isNull());
  EXPECT_TRUE(DLookup(db.ctx, u"Price", u"Orders", u"CustomerID = 9").isNull());
  EXPECT_TRUE(DCount(db.ctx, u"[ShipDate]", u"Orders") == DomainLong(2));
  EXPECT_EQ(db.statements.back(), u"SELECT * FROM [Orders]");
  EXPECT_TRUE(DLookup(db.ctx, u"[Orders].[Price]", u"Orders", u"CustomerID = 6") == D(10));
  EXPECT_TRUE(DMin(db.ctx, u"Price", u"Orders") == D(2));
  EXPECT_TRUE(DMax(db.ctx, u"Price", u"Orders", u"  ") == D(10));
  EXPECT_DOUBLE_EQ(DSum(db.ctx, u"Price", u"Orders", u"CustomerID = 5").decimal().ToDouble(), 5);
  // Bracketed or not, the same table.
  EXPECT_TRUE(DCount(db.ctx, u"*", u"[Order Details]") == DomainLong(1));
  EXPECT_TRUE(DCount(db.ctx, u"*", u"Order Details") == DomainLong(1));
  // No such table: the executor gives no rows.
  EXPECT_TRUE(DCount(db.ctx, u"*", u"Nosuch") == DomainLong(0));
}

TEST_F(DomainTest, Errors) {
  // Price * 2 could be computed for each row, but it names no field and is refused before any
  // evaluation.
  rt::Error e = ErrorOf([&] { DLookup(db.ctx, u"Price * 2", u"Orders"); });
  EXPECT_EQ(e.number, rt::OnBase(3265));
  EXPECT_EQ(e.source, u"Database.LOOKUP");
  EXPECT_EQ(e.description, u"Item not found in this collection: 'Price * 2' in domain 'Orders'.");
  e = ErrorOf([&] { DSum(db.ctx, u"Price", u"[]"); });
  EXPECT_EQ(e.number, rt::OnBase(3078));
  EXPECT_EQ(e.source, u"Database.SUM");
  EXPECT_EQ(e.description, u"The Quorindale database engine cannot find the input table or query ''.");
  // This error comes from running the SELECT and passes through with its own number.
  e = ErrorOf([&] { DCount(db.ctx, u"*", u"Orders", u"Active"); });
  EXPECT_EQ(e.number, 3061);
  EXPECT_EQ(e.description, u"Unsupported WHERE predicate: Active");
  // A default context has no executor, which gives error 5.
  EXPECT_EQ(ErrorOf([&] { DCount(ExprContext{}, u"*", u"Orders"); }).number, 5);
}

TEST_F(DomainTest, CalledFromRowExpressions) {
  // No current row is passed: the functions get their rows through the context alone.
  EXPECT_TRUE(EvaluateRowExpr(u"DCount('*', 'Orders', 'CustomerID = 5')", nullptr, db.ctx) == DomainLong(2));
  // The criteria are joined to "Price > 2" first; prices 3 and 10 match, and the lookup takes the
  // first.
  EXPECT_TRUE(EvaluateRowExpr(u"DLookup('Price', 'Orders', 'Price > ' & 2)", nullptr, db.ctx) == D(3));
  EXPECT_TRUE(EvaluateRowExpr(u"DMax('Price', 'Orders') * 2", nullptr, db.ctx) == D(20));
  // A call without a domain argument gives Null here and raises nothing.
  EXPECT_TRUE(EvaluateRowExpr(u"DSum('Price')", nullptr, db.ctx).isNull());
}

}  // namespace
}  // namespace sql
