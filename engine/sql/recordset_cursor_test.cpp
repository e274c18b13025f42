/*
 * Runs the condition, row, aggregate and source expression evaluators through a RecordsetCursor
 * over three in-memory orders.
 */
#include "engine/sql/recordset_cursor.h"

#include <gtest/gtest.h>

#include "automation/decimal.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

objects::RecordsetPtr OrdersRecordset() {
  storage::TableDescriptor d;
  d.Name = u"Orders";
  for (const char16_t* name : {u"ID", u"Qty"}) {
    storage::ColumnDescriptor c;
    c.Name = name;
    c.Type = 4;
    c.ColumnNumber = static_cast<int16_t>(d.Columns.size());
    d.Columns.push_back(c);
  }
  d.ColumnCount = 2;
  // The Null in the second row makes COUNT(Qty), 2, differ from Count(*), 3.
  auto rows = std::make_shared<objects::RowList>(objects::RowList{
      {rt::Variant(int32_t{1}), rt::Variant(int32_t{5})},
      {rt::Variant(int32_t{2}), rt::Variant::Null()},
      {rt::Variant(int32_t{3}), rt::Variant(int32_t{7})},
  });
  auto rs = objects::NewRecordset();
  rs->InitFromRows(nullptr, d, rows, nullptr, nullptr);
  return rs;
}

TEST(RecordsetCursor, EvaluatesAgainstTheCurrentRow) {
  auto rs = OrdersRecordset();
  RecordsetCursor cursor(*rs);
  ExprContext ctx;
  ASSERT_EQ(cursor.ColumnCount(), 2);
  int matched = 0;
  // Only the first row matches: the second has a Null Qty, and the third passes 7 > 4 but has ID
  // 3.
  for (cursor.MoveFirst(); !cursor.Eof(); cursor.MoveNext())
    if (EvaluateCondition(u"[Orders].[Qty] > 4 AND ID <> 3", &cursor, ctx)) ++matched;
  EXPECT_EQ(matched, 1);
  // The loop ended past the last row, so qty needs a current row again; the first gives 5 * 2 =
  // 10.
  cursor.MoveFirst();
  EXPECT_TRUE(EvaluateRowExpr(u"qty * 2", &cursor, ctx) == rt::Variant(10.0));
  // The Null adds nothing: 5 + 7 = 12.
  EXPECT_EQ(EvaluateAggregateExpr(cursor, u"SUM", u"Qty", ctx).decimal().ToDouble(), 12);
  EXPECT_TRUE(EvaluateAggregateExpr(cursor, u"COUNT", u"Qty", ctx) == rt::Variant(int32_t{2}));
  EXPECT_TRUE(EvaluateSourceExpression(u"=Count(*) + 1", &cursor, ctx) == rt::Variant(4.0));
  EXPECT_FALSE(cursor.FieldValue(u"Nosuch").has_value());
}

}  // namespace
}  // namespace sql
