// Compiled expressions: a row expression or a condition read once from its
// text into a tree that is then evaluated per row. The compiler makes every
// decision the text fixes (which operator splits it, which form a predicate
// takes, literals read into values, stored references and parameters looked
// up, function calls cut into their arguments); evaluation only reads row
// values and applies the operators. Errors that the text itself causes are
// kept in the tree and raised where evaluation reaches them, so a compiled
// tree fails on exactly the rows its text would fail on.
//
// A tree holds what the context gave at compile time (stored references,
// parameter values): it serves the statement it was compiled for. Column
// names resolve to positions on the first row of each cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/row_context.h"

namespace sql {

struct ExprNode;
struct CondNode;
using ExprTree = std::shared_ptr<const ExprNode>;
using CondTree = std::shared_ptr<const CondNode>;

// A column read by name: the column whose name is the whole text, else (for
// one name) the column of its bare name. The position is resolved once per
// cursor.
struct ColumnRef {
  std::u16string Text;  // trimmed
  std::u16string Bare;  // the bare name when Text is one name, else empty
  // The reference an operand text makes, as LookupColumnValue reads it.
  static ColumnRef ForOperand(std::u16string_view text);
  // The current row's value, or nullopt when no column answers or the cursor
  // has no current row (LookupColumnValue).
  std::optional<rt::Variant> Read(const RowCursor& row) const;
  // The value Read gives where the cursor holds it (RowCursor::ValueOf),
  // without a copy; nullptr when Read has to answer.
  const rt::Variant* Peek(const RowCursor& row) const;
  // The number Read gives where the cursor reads it straight as one
  // (RowCursor::NumberOf): true, the number in `number`; false when Peek or
  // Read has to answer.
  bool PeekNumber(const RowCursor& row, double& number) const;
  // The position Read takes on this cursor: -1 when no column answers,
  // RowCursor::kPerRowLookup when the cursor looks names up per row.
  int32_t Resolve(const RowCursor& row) const;

 private:
  int32_t PositionOn(const RowCursor& row) const;  // Resolve, once per cursor
  mutable uint64_t cursor_ = 0;   // Identity() of the cursor resolved for
  mutable int32_t position_ = 0;  // its column, -1 none, kPerRowLookup by name
};

// One node of a row expression.
// The aggregate a call takes over every row of its cursor, decided when
// the call is compiled; Expression stands for a select item whose
// expression holds aggregate calls anywhere ("Sum([a]) / Count(*)").
enum class AggregateKind : uint8_t { None, Count, Sum, Avg, Min, Max, First, Last, Expression };

struct ExprNode {
  enum class Kind : uint8_t {
    Value,          // a literal or stored reference: Value
    Today,          // DATE() / NOW(): WithTime
    Fail,           // raises Error
    Concat,         // parts joined with "&"
    Add, Subtract, Multiply, Divide,  // Left, Right
    Function,       // a built-in function call: Call
    Sign,           // "+x" / "-x": Column (the whole text), Left (the operand)
    Column,         // Column, else Parameter, else 3085
  };
  Kind kind = Kind::Value;
  rt::Variant Value;
  std::optional<rt::Decimal> Exact;  // Value: a number literal's exact reading
  bool WithTime = false;
  std::optional<rt::Error> Error;
  ExprTree Left, Right;
  bool Negative = false;  // Sign: "-"
  ColumnRef Column;
  std::u16string Text;  // Column: the name as written
  const rt::Variant* Parameter = nullptr;  // Column: the parameter the name names

  struct ConcatPart {
    enum class Kind : uint8_t { Text, Spaces, Expression } kind = Kind::Text;
    std::u16string Text;        // Text: the literal text; Spaces: the count text
    ExprTree Expression;
  };
  std::vector<ConcatPart> Parts;

  // A function call: the entry of the built-in table, the call's text, its
  // argument text and the compiled arguments.
  struct FunctionCall {
    int32_t Entry = -1;
    std::u16string Text;
    std::u16string Inner;
    std::vector<ExprTree> Args;  // the arguments split at top-level commas
    ExprTree InnerExpr;          // the whole argument text as one expression
    CondTree FirstCondition;     // IIF: the first argument as a condition
    AggregateKind Aggregate = AggregateKind::None;  // an aggregate over every row of the cursor
    bool CountsRows = false;     // COUNT(*) or COUNT(): the row count, no value read
  };
  FunctionCall Call;
};

// One node of a condition (WHERE, HAVING, ON, IIF tests, validation rules).
struct CondNode {
  enum class Kind : uint8_t {
    True,        // an empty condition
    Fail,        // raises Error
    Or, And,     // A, B (evaluated left to right, stopping once decided)
    Not,         // A
    IsNull,      // Operand; Negated for IS NOT NULL; Unresolved: decided by Negated alone
    Between,     // Operand, Low, High
    Like,        // Operand, Pattern or PatternExpr
    InList,      // Lookup (the operand), Items
    InSubquery,  // Lookup, Subquery
    Compare,     // Lookup, Op, and the right operand's form
  };
  Kind kind = Kind::True;
  std::optional<rt::Error> Error;
  CondTree A, B;
  bool Negated = false;
  bool Unresolved = false;  // IsNull: an unresolved parameter reference
  ExprTree Operand, Low, High;

  // The left operand of IN and comparisons: the column the text names, else
  // the text as an expression; a value that cannot be read is Empty.
  ColumnRef LookupColumn;
  ExprTree LookupExpr;

  std::u16string Pattern;  // Like: a quoted pattern without its quotes
  std::shared_ptr<const rt::CompiledLike> CompiledPattern;  // Like: Pattern read once for every row
  ExprTree PatternExpr;    // Like: any other pattern, evaluated per row
  std::vector<rt::Variant> Items;  // InList: the literals
  std::optional<rt::Error> ItemsError;  // InList: raised once the operand is known
  std::vector<double> ItemNumbers;      // InList: when every item is a number, their numbers, sorted
  std::u16string Subquery;  // InSubquery: the SELECT text

  enum class Op : uint8_t { Eq, Ne, Lt, Gt, Le, Ge } CompareOp = Op::Eq;
  enum class Right : uint8_t { Literal, Number, Expression } RightForm = Right::Expression;
  std::u16string RightLiteral;  // Literal: the quoted text, Arabic-folded
  double RightNumber = 0;       // Number
  ExprTree RightExpr;           // Number (when the left value has no number) and Expression
  std::u16string RightKey;      // Expression: the right text as a case-blind key
  std::u16string OpText;        // the operator as written
};

// A comparison predicate cut at its operator: the first of "<>", "<=",
// ">=", "<", ">", "=" that stands outside quotes, dates, brackets and
// parentheses. False when there is none.
struct ComparisonParts {
  std::u16string_view op;
  std::u16string leftText;
  std::u16string rightText;
};
bool CutComparison(const std::u16string& s, ComparisonParts& out);
// A text as a key compared without regard to case: trimmed, upper-cased,
// Arabic-folded.
std::u16string CaseBlindKey(std::u16string_view text);

// Calls visit for every column reference of the tree; false when the tree
// holds a call that reads every row of the cursor (an aggregate), so that
// its value depends on more than the current row.
bool ForEachColumn(const ExprNode& e, const std::function<void(const ColumnRef&)>& visit);
bool ForEachColumn(const CondNode& c, const std::function<void(const ColumnRef&)>& visit);
// Calls visit for every function call of the tree, the calls inside other
// calls' arguments among them.
void ForEachCall(const CondNode& c, const std::function<void(const ExprNode::FunctionCall&)>& visit);

// Compiles a text. Never raises: what the text gets wrong raises on
// evaluation.
ExprTree CompileRowExpr(std::u16string_view text, const ExprContext& ctx);
// The parts of a text joined with "&" (one part when it has no "&"), as
// EvaluateConcatenation reads them.
ExprTree CompileConcatenation(std::u16string_view text, const ExprContext& ctx);
CondTree CompileCondition(std::u16string_view text, const ExprContext& ctx);
// A single predicate (no split at OR and AND), as EvaluateWhereCondition reads it.
CondTree CompilePredicate(std::u16string_view text, const ExprContext& ctx);

rt::Variant Evaluate(const ExprNode& e, RowCursor* row, const ExprContext& ctx);
// While one lives on this thread, + - * / with a Null operand give Null (an
// aggregate's argument: COUNT(I + 1) skips the rows where I is Null).
class NullsPropagateScope {
 public:
  NullsPropagateScope();
  ~NullsPropagateScope();
  NullsPropagateScope(const NullsPropagateScope&) = delete;
  NullsPropagateScope& operator=(const NullsPropagateScope&) = delete;

 private:
  bool saved_;
};
bool Evaluate(const CondNode& c, RowCursor* row, const ExprContext& ctx);
// A comparison with a text literal (RightForm Literal), as Evaluate decides
// it, over the value of its left operand.
bool LiteralComparisonHolds(const CondNode& n, const rt::Variant& left);
// "&" joins: the text of the parts.
std::u16string EvaluateConcat(const ExprNode& e, RowCursor* row, const ExprContext& ctx);

// The tree of a condition text that differs from the one `tree` was
// compiled from only in its standalone numbers: `was` are the numbers of
// that text and `now` the new text's, each in the order of its text. The
// tree is copied with the new numbers read into the places the old ones
// held (the right side of a comparison, a bound of BETWEEN, an item of an
// IN list), so that a text of a known shape is not compiled again. Null
// when the tree does not hold each old number in such a place, in the
// text's order, or holds a number elsewhere: the caller compiles the text.
// Given slots, the places of the copy that hold the numbers are noted there
// (in the text's order), so that the next text of the shape writes its
// numbers into them instead of copying the tree again.
struct NumberSlots {
  enum class Place : uint8_t { Compare, Low, High, Item };
  struct Slot {
    CondNode* node;  // a node of `tree`, made for it alone
    Place place;
    size_t item;  // Item: the place in the IN list
  };
  CondTree tree;    // the tree the places belong to; null: none noted
  CondTree source;  // the tree it was copied from
  std::vector<Slot> places;
  // Writes each number of `now` into its place, read as the compiler reads
  // it. False, with the slots emptied, unless the tree was copied from
  // `from` and is held by its kept entry and these slots alone, and every
  // number can be read: the caller then rebinds `from` afresh.
  bool Write(const CondTree& from, const std::vector<std::u16string_view>& now, const ExprContext& ctx);
};
CondTree RebindNumbers(const CondTree& tree, const std::vector<std::u16string_view>& was,
                       const std::vector<std::u16string_view>& now, const ExprContext& ctx,
                       NumberSlots* slots = nullptr);
// Keeps the tree as the context's compiled tree of the condition text.
void KeepCompiledCondition(std::u16string_view text, CondTree tree, const ExprContext& ctx);
// The same in place of the tree kept for the text `was`, which is dropped.
void ReplaceCompiledCondition(std::u16string_view was, std::u16string_view text, CondTree tree,
                              const ExprContext& ctx);

// The trees of the texts compiled so far for this context, by their text;
// the text evaluators (EvaluateRowExpr, EvaluateCondition) compile through it
// so that a text evaluated on every row is compiled once.
ExprTree CachedRowExpr(std::u16string_view text, const ExprContext& ctx);
// An empty set of such trees, for a context to share with later ones (the
// trees stay while the store, its generation and the parameter list they
// were made for stay the same).
std::shared_ptr<CompiledTexts> NewCompiledTexts();
// A slot beside the trees for the select list as read against the rows it
// runs over (select_columns.cpp), emptied with the trees.
std::shared_ptr<const void>& SelectListSlot(const ExprContext& ctx);
// The slots beside the trees for the ORDER BY as read against the rows it
// sorts (select_order.cpp): the sort of the result's rows, or (sourceRows)
// that of the source rows before the select list; emptied with the trees.
std::shared_ptr<const void>& OrderBySlot(const ExprContext& ctx, bool sourceRows);
// A slot beside the trees for a join of the plan as bound to the columns of
// its sides (select_joins.cpp), by the join's clause; emptied with the trees.
std::shared_ptr<const void>& JoinSlot(const ExprContext& ctx, const void* join);
// What the slot of that join holds, read without a context (null: nothing).
std::shared_ptr<const void> KeptJoinSlot(const CompiledTexts& compiled, const void* join);
// Starts to with what from's select list slot holds (for the plan of a text
// of from's shape, whose select list reads the same).
void ShareSelectList(const CompiledTexts& from, CompiledTexts& to);
ExprTree CachedConcatenation(std::u16string_view text, const ExprContext& ctx);
CondTree CachedCondition(std::u16string_view text, const ExprContext& ctx);

}  // namespace sql
