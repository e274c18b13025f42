// Aggregates over all rows of a cursor: SUM, COUNT, AVG, MIN and MAX of one
// argument, or, with the marker "EXPR_AGG", an expression holding aggregate
// calls anywhere ("Sum([a]) / Count(*)"): each call is replaced by its value
// and the rest is evaluated as a row expression.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "automation/decimal.h"
#include "automation/variant.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_context.h"

namespace sql {

inline constexpr std::u16string_view kExprAggMarker = u"EXPR_AGG";

// The aggregate a function name in upper case names (COUNT, SUM, AVG, MIN,
// MAX, FIRST, LAST, or kExprAggMarker for Expression); None for any other
// name. Read where an aggregate is compiled, never while it runs.
AggregateKind AggregateKindOf(std::u16string_view upperName);
// The aggregate's name in upper case, for messages ("" for None).
std::u16string_view AggregateName(AggregateKind kind);
// Whether the aggregate is COUNT of "*" (or of nothing): the row count.
bool CountsEveryRow(AggregateKind kind, std::u16string_view argument);

// COUNT of "*" (or of nothing; countsRows) is the row count without
// reading rows. Every other aggregate reads each row's value (the column
// named by the argument, else by its bare name, else the argument as a row
// expression; a value that cannot be computed counts as missing), skips
// Null and Empty, and leaves the cursor on its first row. COUNT gives a
// Long, SUM a Decimal (0 for no values), AVG a Decimal or Null, MIN and MAX
// the extreme value by CompareValues or Null, FIRST and LAST the value of
// the first and the last row in the order the rows are read (a Null one
// too; Null without rows); None gives Null. Expression evaluates the
// argument as an expression holding aggregate calls.
rt::Variant EvaluateAggregate(RowCursor& rows, AggregateKind kind, std::u16string_view argument, bool countsRows,
                              const ExprContext& ctx);
rt::Variant EvaluateAggregateExpr(RowCursor& rows, AggregateKind kind, std::u16string_view argument,
                                  const ExprContext& ctx);
// The same for an aggregate named by its function name (any case), for
// callers holding a name rather than a compiled call.
rt::Variant EvaluateAggregateExpr(RowCursor& rows, std::u16string_view function, std::u16string_view argument,
                                  const ExprContext& ctx);

class AggregateAccumulator {
 public:
  explicit AggregateAccumulator(AggregateKind kind) : kind_(kind) {}
  void Add(const std::optional<rt::Variant>& value);
  rt::Variant Result() const;

 private:
  AggregateKind kind_;
  int32_t count_ = 0;  // values taken (FIRST and LAST: rows)
  rt::Decimal sum_;
  rt::Variant minimum_, maximum_;  // FIRST and LAST keep their row's value in minimum_
};

// A group as a condition over it (HAVING) reads it, without its rows: the
// group's first row, and the totals of the aggregates the condition holds,
// taken while the rows were read. An aggregate over this cursor gives
// totalOf(call, kind, argument) instead of reading rows: call is the
// compiled call node when the aggregate is one (the totals are found by
// it), else null; the names read the first row.
class GroupTotalsCursor final : public RowCursor {
 public:
  using TotalOf =
      std::function<std::optional<rt::Variant>(const ExprNode::FunctionCall*, AggregateKind, std::u16string_view)>;
  GroupTotalsCursor(RowCursor& first, TotalOf totalOf) : first_(first), totalOf_(std::move(totalOf)) {}
  // The total kept for the aggregate; raises 5 for one not kept.
  rt::Variant Total(AggregateKind kind, std::u16string_view argument) const;
  rt::Variant Total(const ExprNode::FunctionCall& call) const;

  int32_t ColumnCount() const override { return first_.ColumnCount(); }
  std::u16string ColumnName(int32_t index) const override { return first_.ColumnName(index); }
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override { return first_.FieldValue(name); }
  rt::Variant FieldValueAt(int32_t index) const override { return first_.FieldValueAt(index); }
  int32_t RecordCount() const override { return first_.RecordCount(); }
  bool Eof() const override { return first_.Eof(); }
  void MoveFirst() override { first_.MoveFirst(); }
  void MoveNext() override { first_.MoveNext(); }
  int32_t ColumnOf(std::u16string_view name) const override { return first_.ColumnOf(name); }
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override { return first_.FieldValueOf(position); }
  const rt::Variant* ValueOf(int32_t position) const override { return first_.ValueOf(position); }

 private:
  RowCursor& first_;
  TotalOf totalOf_;
};

// The argument's value on the current row as an aggregate reads it: the
// column it names (column), else its value as an expression; nullopt when
// it cannot be read.
std::optional<rt::Variant> AggregateArgumentValue(RowCursor& rows, const ColumnRef& column,
                                                  const ExprTree& expression, const ExprContext& ctx);

// A bound control's source: an optional leading "=", then an expression
// that may hold aggregate calls (evaluated over all rows; Null without
// rows) or not (evaluated on the current row). An empty text gives Null.
rt::Variant EvaluateSourceExpression(std::u16string_view text, RowCursor* rows, const ExprContext& ctx);

// True while an aggregate refused to run inside another one over the same
// rows (error 5) and the outer walk has not ended: traps that turn errors
// into missing values let this one through.
bool NestedAggregateRefused();

// Position (1-based) of the leftmost aggregate call prefix ("SUM(",
// "COUNT(", "AVG(", "MIN(", "MAX(") that begins a whole name, so "DSUM("
// and "DCOUNT(" are not aggregates; 0 when none. prefixLength receives the
// length of the prefix found, kind (when given) its aggregate.
int32_t FindAggregateCall(std::u16string_view text, size_t& prefixLength, AggregateKind* kind = nullptr);

}  // namespace sql
