/*
 * Computes a single value over the rows of a table or saved query by building a SELECT text and
 * running it through the expression context. The D functions pick a kind, RunDomainAggregate turns
 * it into a function name and an aggregate, and RunDomain does the work. Errors up to the opening
 * of the rows reach the caller; after that, steps run under an error state that absorbs failures,
 * apart from the check for an unknown field.
 */
#include "engine/sql/domain_functions.h"

#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/sql_scanner.h"

namespace sql {

namespace {

// The rows of the domain folded by `kind`, or (lookup) the first row's
// value; `aggregate` names the function in the errors' source.
rt::Variant RunDomain(const ExprContext& ctx, std::u16string_view aggregate, bool lookup, AggregateKind kind,
                      std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria) {
  const std::u16string source = u"Database." + std::u16string(aggregate);
  const std::u16string name = GetBareName(domain);
  if (name.empty())
    rt::Raise(rt::OnBase(3078), source, u"The Quorindale database engine cannot find the input table or query ''.");

  // The bare name is bracketed again, so a name with a space such as Order Details works whether
  // or not the caller bracketed it. Blank criteria add no WHERE, which would otherwise stand
  // without a condition.
  std::u16string statement = u"SELECT * FROM [" + name + u"]";
  if (!rt::Trim(criteria).empty()) statement += u" WHERE " + std::u16string(criteria);

  const bool isCount = kind == AggregateKind::Count;
  const rt::Variant none = isCount ? rt::Variant(int32_t{0}) : rt::Variant::Null();
  std::unique_ptr<RowCursor> rs = ctx.OpenRecordset(statement, source);
  // This comes before the field check, so an unknown field over no rows gives the empty result and
  // no error.
  if (!rs || rs->Eof() || rs->RecordCount() == 0) return none;

  // From here until the rows are released a failing step leaves the result
  // as it stood; only the unknown-field error reaches the caller.
  rt::Variant result;
  rt::ErrState errors;
  rt::Step(errors, [&] { rs->MoveFirst(); });
  const std::u16string expr = rt::Trim(expression);
  if (expr != u"*") {
    // A field name, bracketed or qualified; an expression names no field
    // even when its text ends in one ("a + T.b").
    const std::u16string bare = IsSingleName(expr) ? GetBareName(expr) : expr;
    bool known = false;
    // If reading the column names fails, known stays false and the error below is raised.
    rt::Step(errors, [&] {
      for (int32_t i = 0; i < rs->ColumnCount() && !known; ++i)
        known = rt::TextEquals(rs->ColumnName(i), expr) || rt::TextEquals(rs->ColumnName(i), bare);
    });
    if (!known) {
      // The rows are released before the error leaves, as they are on the normal path.
      rs.reset();
      rt::Raise(rt::OnBase(3265), source,
                u"Item not found in this collection: '" + std::u16string(expression) + u"' in domain '" +
                    std::u16string(domain) + u"'.");
    }
  }

  if (lookup) {
    // The 3265 raised in here does not reach the caller: it only makes the step fail, so that the
    // text is evaluated as a row expression instead.
    bool read = rt::Step(errors, [&] {
      auto v = LookupColumnValue(*rs, expr);
      if (!v) rt::Raise(3265, source);
      result = *v;
    });
    if (!read) rt::Step(errors, [&] { result = EvaluateRowExpr(expr, rs.get(), ctx); });
  } else if (isCount && expr == u"*") {
    // COUNT of "*" takes the record count, so rows with Null fields count. COUNT of a field goes
    // to the aggregate evaluator below.
    rt::Step(errors, [&] { result = rt::Variant(rs->RecordCount()); });
  } else {
    rt::Step(errors, [&] { result = EvaluateAggregateExpr(*rs, kind, expr, ctx); });
  }
  rs.reset();
  return result;
}

}  // namespace

rt::Variant RunDomainAggregate(const ExprContext& ctx, DomainKind kind, std::u16string_view expression,
                               std::u16string_view domain, std::u16string_view criteria) {
  // Indexed by the value of DomainKind, so the entries must stay in the order of that enum. A new
  // kind needs its entry at the same position.
  static constexpr struct {
    std::u16string_view name;
    AggregateKind aggregate;
  } kKinds[] = {{u"LOOKUP", AggregateKind::None},
                {u"SUM", AggregateKind::Sum},
                {u"COUNT", AggregateKind::Count},
                {u"MIN", AggregateKind::Min},
                {u"MAX", AggregateKind::Max}};
  const auto& k = kKinds[static_cast<size_t>(kind)];
  return RunDomain(ctx, k.name, kind == DomainKind::Lookup, k.aggregate, expression, domain, criteria);
}

rt::Variant RunDomainAggregate(const ExprContext& ctx, std::u16string_view aggregate, std::u16string_view expression,
                               std::u16string_view domain, std::u16string_view criteria) {
  // The comparison with LOOKUP is exact, so a name in lower case would not be taken as a lookup.
  return RunDomain(ctx, aggregate, aggregate == u"LOOKUP", AggregateKindOf(aggregate), expression, domain, criteria);
}

// The wrappers from here on differ only in the kind they pass. Error sources use the names in
// kKinds, so a failing DLookup reports Database.LOOKUP.
rt::Variant DLookup(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                    std::u16string_view criteria) {
  return RunDomainAggregate(ctx, DomainKind::Lookup, expression, domain, criteria);
}
rt::Variant DSum(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria) {
  return RunDomainAggregate(ctx, DomainKind::Sum, expression, domain, criteria);
}
rt::Variant DCount(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                   std::u16string_view criteria) {
  return RunDomainAggregate(ctx, DomainKind::Count, expression, domain, criteria);
}
rt::Variant DMin(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria) {
  return RunDomainAggregate(ctx, DomainKind::Min, expression, domain, criteria);
}
rt::Variant DMax(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria) {
  return RunDomainAggregate(ctx, DomainKind::Max, expression, domain, criteria);
}

}  // namespace sql
