// Fuzz target over the expression evaluators: any text, taken as a row
// expression, a WHERE condition, a control source and an aggregate argument
// over a few rows, must come back with a value or the system's error,
// without a crash or a hang. The first byte chooses how the rest is read
// (UTF-8, or UTF-16 little-endian to reach full-width and other wide forms).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/where_eval.h"

namespace {

const std::vector<std::u16string> kColumns{u"a", u"b", u"Name", u"d"};
const sql::RowSet kRows{
    {rt::Variant(int32_t{1}), rt::Variant(2.5), rt::Variant(u"x"), rt::Variant::FromDate(45000)},
    {rt::Variant::Null(), rt::Variant(-3.0), rt::Variant(u"O'Neil"), rt::Variant::Null()},
    {rt::Variant(int32_t{7}), rt::Variant(), rt::Variant(u"10"), rt::Variant::FromDate(45001.5)},
};

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const rt::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 2048) return 0;
  std::u16string s;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    s = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }

  sql::ReferenceStore refs;
  refs.SetReferenceValue(u"[Forms]![F]![a]", rt::Variant(int32_t{3}));
  sql::ExprContext ctx;
  ctx.references = &refs;
  sql::RowSetCursor rows(kColumns, kRows);

  Guarded([&] { sql::EvaluateRowExpr(s, &rows, ctx); });
  Guarded([&] { sql::EvaluateRowExpr(s, nullptr, ctx); });
  Guarded([&] { sql::EvaluateCondition(s, &rows, ctx); });
  Guarded([&] { sql::EvaluateSourceExpression(s, &rows, ctx); });
  Guarded([&] { sql::EvaluateAggregateExpr(rows, u"SUM", s, ctx); });
  Guarded([&] { sql::EvaluateAggregateExpr(rows, u"EXPR_AGG", s, ctx); });
  // Every walk has ended: no refusal may linger.
  if (sql::NestedAggregateRefused()) std::abort();
  return 0;
}
