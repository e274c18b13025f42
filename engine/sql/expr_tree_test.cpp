#include "engine/sql/expr_tree.h"

#include <gtest/gtest.h>

#include "engine/sql/expr_test_util.h"

namespace sql {
namespace {

using sql::testing::Table;

rt::Variant Long(int32_t v) { return rt::Variant(v); }

// OR and AND stop once the left side decides: the right side, whose text
// is no predicate, raises only on the rows that reach it.
TEST(ExprTreeTest, AndOrStopOnceDecided) {
  ExprContext ctx;
  const Table t{{u"A"}, {{Long(1)}, {Long(2)}}};
  RowSetCursor row(t.columns, t.rows);
  const CondTree orTree = CompileCondition(u"A = 1 OR garbage", ctx);
  const CondTree andTree = CompileCondition(u"A = 2 AND garbage", ctx);
  EXPECT_TRUE(Evaluate(*orTree, &row, ctx));
  EXPECT_FALSE(Evaluate(*andTree, &row, ctx));
  row.MoveNext();
  try {
    Evaluate(*orTree, &row, ctx);
    FAIL() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 3061);
    EXPECT_EQ(e.description, u"Unsupported WHERE predicate: garbage");
  }
  EXPECT_THROW(Evaluate(*andTree, &row, ctx), rt::Error);
}

// One tree serves cursors whose columns stand in other orders: a column's
// position is resolved per cursor, also for a cursor made where an earlier
// one stood.
TEST(ExprTreeTest, ColumnsResolvePerCursor) {
  ExprContext ctx;
  const ExprTree sum = CompileRowExpr(u"[t].B * 10 + A", ctx);
  const Table ab{{u"A", u"B"}, {{Long(1), Long(2)}}};
  const Table ba{{u"B", u"A"}, {{Long(3), Long(4)}}};
  {
    RowSetCursor first(ab.columns, ab.rows);
    EXPECT_EQ(rt::ToDouble(Evaluate(*sum, &first, ctx)), 21.0);
  }
  RowSetCursor second(ba.columns, ba.rows);
  EXPECT_EQ(rt::ToDouble(Evaluate(*sum, &second, ctx)), 34.0);
  // Without a row the name is undefined.
  EXPECT_THROW(Evaluate(*sum, nullptr, ctx), rt::Error);
}

// What the text gets wrong is kept for evaluation: an IN list compares the
// items before a faulty one first, and a text nested too deep compiles to
// the out-of-stack error.
TEST(ExprTreeTest, TextFaultsRaiseOnEvaluation) {
  ExprContext ctx;
  const Table t{{u"A"}, {{Long(1)}, {Long(5)}}};
  RowSetCursor row(t.columns, t.rows);
  std::u16string deep;
  for (int i = 0; i < 1000; ++i) deep += u"1+";
  deep += u"1";
  const ExprTree tooDeep = CompileRowExpr(deep, ctx);
  try {
    Evaluate(*tooDeep, &row, ctx);
    FAIL() << "no error";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 28);
  }
  const CondTree empty = CompileCondition(u"A IN ()", ctx);
  EXPECT_THROW(Evaluate(*empty, &row, ctx), rt::Error);
  // A Null operand decides before the list is read.
  const Table nulls{{u"A"}, {{rt::Variant::Null()}}};
  RowSetCursor nullRow(nulls.columns, nulls.rows);
  EXPECT_FALSE(Evaluate(*empty, &nullRow, ctx));
}

}  // namespace
}  // namespace sql
