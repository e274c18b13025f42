// The building blocks of the SELECT executor: clause cutting and FROM items, the
// in-memory row sets its steps hand on, joins, the select list with
// grouping, and DISTINCT, ORDER BY and TOP. select_executor.cpp runs them in
// order; the statement layer's catalog writers reuse the FROM parsers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/recordset.h"
#include "engine/rows/table_cursor.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/definition_stamps.h"
#include "engine/sql/row_context.h"
#include "engine/sql/select_executor.h"
#include "engine/storage/table_def.h"

namespace objects {
class Database;
class TableDef;
}

namespace sql {

struct PlanOperators;
struct PlanNode;

inline constexpr std::u16string_view kOpenRecordsetSource = u"Database.OpenRecordset";
// What a crosstab (TRANSFORM) statement is answered with, from OpenRecordset
// and Execute alike.
inline constexpr std::u16string_view kCrosstabRefusal =
    u"Crosstab query (TRANSFORM) is not supported for direct datasheet rendering. Please inspect in SQL View.";

// ---- Clauses and FROM items ------------------------------------------------

// For each character of s: true when it stands outside quoted texts
// (apostrophes and double quotes, each inert inside the other), outside
// square brackets and parentheses, and is none of those delimiters itself.
std::vector<bool> TopLevelPositions(std::u16string_view s);

// The clause texts of one SELECT (empty when absent) and its settings.
struct SelectClauses {
  std::u16string SelectList;
  std::u16string FromText;
  std::u16string WhereText;
  std::u16string OrderByText;
  std::u16string GroupByText;
  std::u16string HavingText;
  bool Distinct = false;  // DISTINCT or DISTINCTROW
  int32_t TopCount = 0;   // 0: no TOP
  bool Percent = false;   // TOP n PERCENT
  bool operator==(const SelectClauses&) const = default;
};

// Cuts a SELECT statement into its clauses. PERCENT is set when there is a
// TOP count and the text holds " PERCENT " anywhere (case ignored).
void SplitSelectClauses(std::u16string_view text, SelectClauses& out);

// One FROM item: its source name (brackets removed, the part after the last
// ".") and its alias after an optional AS; the alias is the name when none
// is written, and a trailing clause word (INNER, LEFT, RIGHT, OUTER, JOIN,
// ON, WHERE, GROUP, ORDER) is no alias.
void ParseTableReference(std::u16string_view item, std::u16string& name, std::u16string& alias);

// The items between top-level commas, each trimmed; always one item more
// than there are commas (an empty text gives one empty item).
std::vector<std::u16string> SplitCommaList(std::u16string_view text);

// ---- Row sets -----------------------------------------------------------------

// The rows of one step: a descriptor (its columns in row order), the rows
// and, for rows that are a table's stored rows, their locators (null when
// the rows map onto no stored rows).
struct SelectRows {
  storage::TableDescriptor Descriptor;
  std::shared_ptr<objects::RowList> Rows = std::make_shared<objects::RowList>();
  std::shared_ptr<objects::LocatorList> Locators;
  // The rows as the statement's finished result, when the step that made
  // them knew no later step reads them but a sort by their own columns
  // (Rows is then empty): one store instead of a list of rows, which such a
  // sort orders in place. ExpandResult turns them back into Rows.
  std::shared_ptr<objects::ResultRows> Result;
  size_t RowCount() const { return Result ? Result->size() : Rows->size(); }
};

// Moves the rows of a finished result (if any) into Rows.
void ExpandResult(SelectRows& rows);

// Reads every row of a recordset (and, when keepLocators, its locators).
SelectRows ReadRecordsetRows(objects::Recordset& rs, bool keepLocators);

// The stored rows of a local table read straight from its data pages, with
// their locators, as ReadRecordsetRows reads them from the table's recordset
// (in stored order; a row shorter than the definition padded with Null),
// without building the recordset. nullopt for a table whose rows are not on
// pages of this file (linked, or held in memory).
std::optional<SelectRows> ScanStoredRows(objects::Database& db, objects::TableDef& table);

// The stored rows a single-column index gives for a condition that is one
// "column = literal" equality (the column bare or qualified by name or
// alias), with their locators, in the index's order; nullopt when the
// condition is no such equality, no index serves it or the lookup fails
// (a full scan then answers).
std::optional<SelectRows> RowsForKeyEquality(objects::TableDef& table, std::u16string_view condition,
                                             const std::u16string& name, const std::u16string& alias);
// The same for the equality already read: the column and the literal's value.
// Without `describe` the rows' Descriptor is left empty, for a caller that
// reads them against the table's own descriptor.
std::optional<SelectRows> RowsForKeyValue(objects::TableDef& table, const std::u16string& column,
                                          const rt::Variant& value, bool describe = true);

// The stored rows single-column index lookups give for the items of an IN
// list of literals that the condition, or one of its parts joined by AND at
// the top, tests a column of the table (bare or qualified by name or alias)
// against: each row once, with its locator, in stored order. A superset of
// the rows the condition keeps, which still decides. nullopt when there is
// no such list, an item is of a kind the column's lookup may not find
// every match of (a text in a number column), or no index serves it.
// `columns` marks the columns the rows need decoded, as for RowsForKeyRange.
// Without placed the rows come without locators or descriptor (they are
// read against the table's own). decided, when given, is
// set where the rows are exactly those the condition keeps (it need not be
// tested again).
std::optional<SelectRows> RowsForKeyList(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                         const std::u16string& alias, const std::vector<bool>& columns = {},
                                         bool placed = true, bool* decided = nullptr);

// The stored rows a single-column index on a number or date column gives
// for the range that the condition's parts joined by AND at the top set on
// that column ("<", "<=", ">", ">=" against a number or date literal,
// BETWEEN two of them), with their locators, in stored order. A superset of
// the rows the condition keeps, which still decides. nullopt when there is
// no such range, no index serves it, or it holds so many rows that a scan
// reads them sooner.
// `columns` marks the columns (by position) the rows need decoded, the
// others left Null; empty: every column (so too for the walks below).
// Given residual, it is set to the parts of the condition joined by AND at
// the top that the walk's span does not decide, in their written order:
// the rows given hold every other part, so testing these alone keeps the
// same rows (none: every row given is kept). Unless placed, the rows come
// without locators and without a descriptor (read against the table's own),
// for a statement whose result is made from them. Given make, the residual
// is set before the walk and each row goes through make as it is read:
// the rows given are the ones it makes, in stored order (see WalkedRowMaker).
// make(row, out): row is a walked row of the table's columns (those not
// decoded Null), which it may move from; true with out its output row, false
// to leave the row out.
using WalkedRowMaker = std::function<bool(objects::RowData& row, objects::RowData& out)>;
std::optional<SelectRows> RowsForKeyRange(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                          const std::u16string& alias, const std::vector<bool>& columns = {},
                                          std::vector<const CondNode*>* residual = nullptr, bool placed = true,
                                          const WalkedRowMaker* make = nullptr);

// Those parts as the condition's text writes them (text: what where was
// compiled from), joined by AND; empty when the span decides them all;
// nullopt when the condition sets no range or the span decides no part.
std::optional<std::u16string> KeyRangeResidualText(const CondNode& where, std::u16string_view text,
                                                   const storage::TableDescriptor& d, const std::u16string& name,
                                                   const std::u16string& alias);

// The text column of the table whose index may walk the rows of the
// condition's parts joined by AND at the top: a LIKE of a literal pattern
// with a fixed prefix, or a range of comparisons with text literals; empty
// when there is none.
std::u16string TextPrefixColumn(const CondNode& where, const storage::TableDescriptor& d, const std::u16string& name,
                                const std::u16string& alias);

// The stored rows the text index of that column gives for the prefixes
// every text the condition keeps begins with (a superset of the rows the
// condition keeps, which still decides), in stored order; with their
// locators and the table's descriptor where placed, else without either.
// nullopt when no index serves, the prefixes
// cannot be keyed, or the walk holds so many rows that a scan reads them
// sooner. With tested given, it is set when the rows are those the
// condition keeps, tested as they were read (a condition whose every part is
// one the prefixes came from): the condition need not be evaluated again.
std::optional<SelectRows> RowsForTextPrefix(objects::TableDef& table, const CondNode& where, const std::u16string& name,
                                            const std::u16string& alias, const std::vector<bool>& columns = {},
                                            bool placed = true, bool* tested = nullptr);

// A statement that counts every row of its one table: each item of the
// select list COUNT(*) (an alias allowed), and no WHERE, GROUP BY, HAVING,
// DISTINCT, ORDER BY or TOP.
bool IsStoredCountShape(const SelectClauses& c);
// The same with a WHERE allowed: the statement's answer is the number of
// rows its source and WHERE give.
bool CountsRowsOnly(const SelectClauses& c);

// For "TOP n ... ORDER BY c" whose first item is a column c of the table
// with a single-column index on a number column: the rows read in c's order
// through the index until n of them pass the condition (null: all), and
// every further row whose c equals the last one's, with their locators, in
// stored order; sorting them by the whole ORDER BY and keeping n gives what
// sorting every row gives. nullopt when the statement is of another shape
// (no TOP or PERCENT, grouping, DISTINCT, an aggregate, an item that is a
// place or an alias) or no index serves it.
std::optional<SelectRows> RowsForOrderedTop(objects::TableDef& table, const SelectClauses& c, const CondNode* where,
                                            const ExprContext& ctx, const std::u16string& name,
                                            const std::u16string& alias, const std::vector<bool>& columns = {});

// Column `at` of descriptor d as a row-set cursor over it resolves a name:
// the column of that name, else for "t.x" the column x of table or alias t;
// -1 when none.
int32_t ColumnPositionIn(const storage::TableDescriptor& d, std::u16string_view name);

// The current row of a walk over a table's stored rows, read by the
// evaluators as a SelectRowCursor over the same descriptor reads a row
// built from it: names resolve the same way, and each value is decoded from
// the page when first read. It shows the current row alone (RecordCount 1),
// so only conditions and expressions of the current row are evaluated on it.
class StoredRowCursor final : public RowCursor {
 public:
  // descriptor: the table's columns, with the names rows are read by.
  StoredRowCursor(rows::TableCursor& rows, const storage::TableDescriptor& descriptor)
      : RowCursor(descriptor.Layout.Value()), rows_(rows), descriptor_(descriptor) {}

  int32_t ColumnCount() const override { return static_cast<int32_t>(descriptor_.Columns.size()); }
  std::u16string ColumnName(int32_t index) const override;
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override;
  rt::Variant FieldValueAt(int32_t index) const override;
  int32_t RecordCount() const override { return 1; }
  bool Eof() const override { return false; }
  void MoveFirst() override {}
  void MoveNext() override {}
  int32_t ColumnOf(std::u16string_view name) const override { return ColumnPositionIn(descriptor_, name); }
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override;
  const rt::Variant* ValueOf(int32_t position) const override { return position < 0 ? nullptr : &rows_.Value(position); }
  bool NumberOf(int32_t position, double& number) const override { return rows_.ReadNumber(position, number); }

  // The current row, one value per column of the descriptor: the columns
  // marked in `columns` decoded (every column when it is empty), Null for
  // the others.
  objects::RowData BuildRow(const std::vector<bool>& columns) const;
  // The value at `position` (a column of the descriptor) where the cursor
  // decoded it, valid until the cursor moves.
  const rt::Variant& StoredValue(int32_t position) const { return rows_.Value(position); }
  // StoredValue(position) when it is a text: true, its characters written
  // over `text`; false for any other value.
  bool StoredText(int32_t position, std::u16string& text) const { return rows_.ReadText(position, text); }
  rows::RowPlace Place() const { return rows_.Place(); }

 private:
  rows::TableCursor& rows_;
  const storage::TableDescriptor& descriptor_;
};

// Walks the stored rows of a local table as ScanStoredRows reads them,
// calling visit on each; descriptor names the columns (the table's, with an
// alias as their table name). False, without a row read, for a table whose
// rows are not on pages of this file.
bool WalkStoredRows(objects::Database& db, objects::TableDef& table, const storage::TableDescriptor& descriptor,
                    const std::function<void(StoredRowCursor&)>& visit);

// The stored rows that a condition keeps (all when it is null), each built
// with the marked columns only (all when empty), with locators when asked
// for. The condition is tested before a row is built.
std::optional<SelectRows> ScanStoredRows(objects::Database& db, objects::TableDef& table,
                                         const storage::TableDescriptor& descriptor, const CondNode* where,
                                         const ExprContext& ctx, const std::vector<bool>& columns, bool keepLocators);

// A cursor over a row set that resolves qualified names: "t.x" (or
// "[t].[x]") is the first column named x whose table name is t, else the
// first column named x. Unqualified names take the first column of that
// name. The descriptor and rows must outlive the cursor.
class SelectRowCursor final : public RowCursor {
 public:
  SelectRowCursor(const storage::TableDescriptor& descriptor, const objects::RowList& rows);

  int32_t ColumnCount() const override;
  std::u16string ColumnName(int32_t index) const override;
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override;
  rt::Variant FieldValueAt(int32_t index) const override;
  int32_t RecordCount() const override;
  bool Eof() const override;
  void MoveFirst() override;
  void MoveNext() override;
  void MoveTo(size_t pos) { pos_ = pos < rows_.size() ? pos : rows_.size(); }
  int32_t ColumnOf(std::u16string_view name) const override { return ColumnPosition(name); }
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override;
  const rt::Variant* ValueOf(int32_t position) const override;

  // The column FieldValue(name) reads, on any row; -1 when none.
  int32_t ColumnPosition(std::u16string_view name) const;
  // The column LookupColumnValue(*this, text) reads; -1 when none.
  int32_t OperandColumn(std::u16string_view text) const;

 private:
  const storage::TableDescriptor& descriptor_;  // column names and table names
  const objects::RowList& rows_;                // the rows walked
  size_t pos_ = 0;                              // current row
};

// Position of the column named `bare` (case ignored) whose table name is
// `qualifier` when one is given and exists, else of the first column named
// `bare`; -1 when none.
int32_t FindQualifiedColumn(const storage::TableDescriptor& d, std::u16string_view qualifier,
                            std::u16string_view bare);

// ---- Plans ------------------------------------------------------------------

// What a statement text given to OpenRecordset fixes before anything is
// read from the file: the text prepared (comments dropped, PARAMETERS cut),
// its clauses, checked, its source's name and alias, and the operator tree
// (which source path and index serve, the steps). Each database keeps the
// plans of the texts it ran (PreparedStatementCache, dropped with its
// prepared statements on every schema change), so that a text run again is
// neither read nor checked nor planned again; the rows are read at every
// run, and an index access that no longer serves gives way to the scan.
struct SelectPlan {
  std::u16string Text;
  bool IsSelect = false;
  bool Scalar = false;  // a select list without FROM
  SelectClauses Clauses;
  std::u16string SourceName, Alias;
  // The ORDER BY that sorts the source rows before the select list is made.
  std::optional<std::u16string> SourceOrder;
  // The trees of the statement's texts, shared by its runs without
  // parameters (expr_tree.h: they are made again when the store changes).
  std::shared_ptr<CompiledTexts> Compiled;
  // The operator tree (select_plan.h): the source's path and the steps.
  std::shared_ptr<const PlanOperators> Operators;
  // Where the source's index lookup may serve a WHERE that is one "column
  // = literal": the column and the literal's value, read once for this text.
  struct KeyEquality {
    std::u16string Column;
    rt::Variant Value;
  };
  std::optional<KeyEquality> Key;
  // For the plan of a text of a known shape: where its WHERE tree holds the
  // shape's numbers, which the next text of the shape writes its own into.
  NumberSlots WhereSlots;
  // The tables and saved queries the plan names, as it was made against them.
  std::vector<DefinitionStamp> Reads;
};

// ---- One call of the executor ------------------------------------------------

// What the steps of one OpenRecordset call share: the database, the caller's
// parameter values and the evaluation context that runs nested SELECTs
// (IN (SELECT ...), domain functions) through this executor.
struct SelectSession {
  objects::Database& db;
  const SelectParameters* parameters = nullptr;
  ExprContext ctx;

  SelectSession(objects::Database& database, const SelectParameters* params);
  // Runs a statement through the executor with the same parameters; null
  // for a saved query whose QueryDef gave Nothing.
  objects::RecordsetPtr Open(const std::u16string& statement) const;
};

// The executor proper, without the validity check and the refresh.
// The open options of Database.OpenRecordset change nothing of what is read,
// so they are not passed on.
objects::RecordsetPtr RunOpenRecordset(objects::Database& db, const std::u16string& statement,
                                       const SelectParameters* parameters);

// The table of that name in TableDefs; null when there is none or the
// lookup raises.
std::shared_ptr<objects::TableDef> FindTableQuietly(objects::Database& db, const std::u16string& name);

// Raises 3078 for a FROM source (table, query or item text) that cannot be
// opened.
[[noreturn]] void RaiseMissingSource(const std::u16string& fromText);

// The rows of a FROM item given by its source name, as the executor opens
// it by name: a saved query of that name runs, else a local table's stored
// rows are scanned. Null when the source cannot be opened; a self-referring
// saved query keeps its error.
std::optional<SelectRows> ReadSourceRows(const SelectSession& s, const std::u16string& name);

// ---- Joins ----------------------------------------------------------------------

// The layout number a plan gives the copy its runs make of a table's
// columns under the names the statement reads them by (a table read
// through its alias, a join side or comma item labelled with its name or
// alias, a comma list's product). A run over the table as the plan found it
// gives its copy this number, so that the names a tree resolved over rows
// of the copy at one run hold at the next, found by one number instead of
// by name; a table of another layout (its columns changed) gets a copy
// without one, whose names are resolved afresh. Made with the plan, never
// changed after.
class PlanLayout {
 public:
  // table: the layout of the table's definition as planned (0: none).
  explicit PlanLayout(uint64_t table) : table_(table) { named_.Renew(); }
  PlanLayout(const PlanLayout&) = delete;
  PlanLayout& operator=(const PlanLayout&) = delete;

  // Gives `copy` (made from a definition of layout `table` and named as the
  // plan names it) the plan's number where that is the layout planned
  // against; true when it did.
  bool GiveTo(storage::TableDescriptor& copy, uint64_t table) const {
    if (table_ == 0 || table != table_) return false;
    copy.Layout.Keep(named_);
    return true;
  }
  // Gives `copy` the plan's number unasked: for a copy made of copies that
  // each took theirs (a comma list's product of items).
  void Give(storage::TableDescriptor& copy) const { copy.Layout.Keep(named_); }
  uint64_t Table() const { return table_; }
  uint64_t Named() const { return named_.Value(); }

 private:
  uint64_t table_;
  storage::LayoutId named_;
};
using PlanLayoutPtr = std::shared_ptr<const PlanLayout>;

// The plan's layout for a FROM source of that name: a local table's, null
// for a saved query, a linked or missing table.
PlanLayoutPtr PlanLayoutOf(objects::Database& db, const std::u16string& name);
// Notes beside the plan's trees that a run gave a copy the plan's layout,
// and tells whether one did (for the plan tree qd-sql --plan prints).
void NoteLayoutTaken(const ExprContext& ctx, const PlanLayoutPtr& layout);
bool LayoutTaken(const CompiledTexts& compiled, const PlanLayout* layout);

// A join of two sides as ParseJoinClause reads it from a FROM text.
struct JoinClause {
  std::u16string Type;  // "INNER", "LEFT" or "RIGHT"
  std::u16string LeftText;
  std::u16string RightText;
  std::u16string LeftColumn;  // key columns: bare names, empty without "="
  std::u16string RightColumn;
  std::u16string LeftQualifier;  // table or alias written before the key column
  std::u16string RightQualifier;
  std::u16string RestCondition;  // the ON condition after its first top-level AND
  std::u16string LeftName, LeftAlias, RightName, RightAlias;  // sides without a join of their own
  std::shared_ptr<const JoinClause> LeftJoin;  // the left side read as a join, when it is one
  // Whether an index of the right side's table may serve the key, so that a
  // small left side probes it (the planner clears it where none can).
  bool ProbeRight = true;
  // The plan's layouts of the sides' columns as the join names them (null
  // for a side that is a join, a saved query or a linked table).
  PlanLayoutPtr LeftLayout, RightLayout;
};

// True when a column qualifier names the FROM item of that source name and
// alias: its alias where the item has one (one that differs from the name),
// its source name only where it has none. "B INNER JOIN B AS x": "B" names
// the first side, "x" the second. False for an empty qualifier or a side
// without a name (a nested join).
bool QualifierNamesSide(std::u16string_view qualifier, std::u16string_view name, std::u16string_view alias);

// Whether the join, an INNER join over a nested join, may pass over the
// rows of the nested join's first table whose key finds no partner on its
// right side before the nested join pairs them: only where the nested
// join's pairs follow from its key alone (no further ON conjunct, no RIGHT
// join). The run does so where the key is a column of that table and the
// right side, a local table no larger than it, is hashed.
bool MayPassOverRowsWithoutPartner(const JoinClause& join);

// Splits the FROM text at its last top-level join keyword (" INNER JOIN ",
// " LEFT [OUTER] JOIN ", " RIGHT [OUTER] JOIN ", one blank on each side).
// False when there is none or the right side has no ON.
bool ParseJoinClause(std::u16string_view fromText, JoinClause& out);

// The text under which equal join keys meet: "" for Null and Empty (they
// never meet), the invariant number text for numeric values (5, 5.0 and
// "5" meet), else the trimmed, upper-cased text.
std::u16string ToCompareKey(const rt::Variant& v);

// Opens both sides and joins them (hash of the right side's keys; every
// further ON conjunct is applied to each pair). Raises 3078 for a side that
// cannot be opened. The WHERE condition decides each pair before its row is
// built, and whereApplied is then set; a WHERE that reads more than the
// current row is left to the caller. Only the columns the statement can read
// are in the result. Given listApplied, a select list that neither groups
// nor aggregates may be computed on the joined pairs as they are kept: the
// rows are then the select list's, and *listApplied is set.
SelectRows RunJoin(const SelectSession& s, const JoinClause& join, const SelectClauses& c, bool& whereApplied,
                   bool* listApplied = nullptr);

// What the last runs of a kept plan bound the join to (JoinSlot of the
// plan's trees): the key's columns on each side, how many columns the joined
// row holds, and which conditions were compiled where; one line for each of
// the hash and the index probe that ran, empty when neither did.
std::u16string DescribeJoinBinding(const CompiledTexts& compiled, const JoinClause& join);

// The rows of the comma-separated FROM items that the WHERE condition
// keeps, in the order of their cross product (the first item's rows
// outermost). An equality that the condition requires between a column of
// one item and a column of an earlier one joins the item by hash instead of
// pairing every row. The WHERE and the result's columns as in RunJoin.
// What the last runs of a kept plan bound a comma list to: the equality
// each item after the first is paired by, how many columns the joined row
// holds and the WHERE conjuncts tested on the items' rows; empty before a
// run.
std::u16string DescribeProductBinding(const CompiledTexts& compiled, const PlanNode& list);

// list: the plan's CrossProduct node (its items and their layouts).
SelectRows RunCrossProduct(const SelectSession& s, const PlanNode& list, const SelectClauses& c, bool& whereApplied,
                           bool* listApplied = nullptr);

// ---- Select list and grouping --------------------------------------------------

struct SelectItem {
  std::u16string Expression;
  std::u16string OutputName;
  bool Concatenation = false;
  AggregateKind Aggregate = AggregateKind::None;  // the item's aggregate, or one of aggregates (Expression)
  bool CountsRows = false;                        // COUNT(*): the row count
};

// Cuts "expression AS alias" (AS at the top level, else the last " AS ");
// false when the item has no alias (expression is then the trimmed item).
bool SplitSelectAlias(std::u16string_view item, std::u16string& expression, std::u16string& alias);

// Reads one select item: alias, aggregate function and generated name.
SelectItem NameAggregateColumns(std::u16string_view item);

// Computes the output columns and rows of the select list over `rows`
// (grouped by GROUP BY and filtered by HAVING when given). The result has
// no locators.
// The rows are consumed: groups take them over.
SelectRows ProjectSelectList(const SelectSession& s, const SelectClauses& clauses, SelectRows&& rows);

// The select list of a statement without GROUP BY, made ready once for
// source rows of descriptor d: each output column a copy of a source column
// by position or a compiled tree, evaluated on a cursor over the source row.
// ProjectSelectList computes a list that does not aggregate with it. What
// it reads of the list is kept with the list's reading against d's columns
// (beside the plan's trees), so that a run of a kept plan over rows of the
// same columns takes it as it stands.
class RowProjection {
 public:
  struct Column {
    int32_t Source = -1;         // a copy: the source column
    bool Last = false;           // a copy that no later item reads
    bool Concatenation = false;  // a computed item joined with "&"
    ExprTree Tree;               // a computed item's tree
  };
  // The list as read against d once: its output columns and descriptor.
  struct Parts {
    std::vector<Column> Columns;
    storage::TableDescriptor Descriptor;  // the output columns, with d's settings
    bool Applies = false;
    bool RowOnly = true;
  };
  RowProjection(const SelectSession& s, const SelectClauses& clauses, const storage::TableDescriptor& d);

  // False for a list with GROUP BY or an aggregate.
  bool Applies() const { return parts_ && parts_->Applies; }
  // True when no item reads more than the source row it is computed on.
  bool RowOnly() const { return !parts_ || parts_->RowOnly; }
  // The result's descriptor for `rows` output rows.
  storage::TableDescriptor Descriptor(size_t rows) const;
  // The same (kept for callers that hand the projection over after).
  storage::TableDescriptor TakeDescriptor(size_t rows) { return Descriptor(rows); }
  // The output row of the source row the cursor shows. copyOf(source, last)
  // gives a copied column's value from source column `source`; last: no
  // later item reads that column (it may be moved out). reset() is called
  // before each computed item, to show the source row again.
  template <class CopyOf, class Reset>
  objects::RowData Row(RowCursor& cursor, CopyOf&& copyOf, Reset&& reset) const {
    objects::RowData row;
    row.reserve(parts_->Columns.size());
    Emit(cursor, copyOf, reset, [&](auto&& value) { row.push_back(std::forward<decltype(value)>(value)); });
    return row;
  }
  // The output rows of rows[i] for each i of `positions` (every row when
  // null), in that order, appended to out; the cursor walks `rows`. Each
  // source row is read no more once its output row is made (its values
  // may be moved out, and it is emptied).
  void ProjectRows(SelectRowCursor& cursor, objects::RowList& rows, const std::vector<size_t>* positions,
                   objects::RowList& out) const;
  // The same values handed to push(value) one by one, in column order.
  template <class CopyOf, class Reset, class Push>
  void Emit(RowCursor& cursor, CopyOf&& copyOf, Reset&& reset, Push&& push) const {
    for (const Column& c : parts_->Columns) {
      if (c.Source >= 0) {
        push(copyOf(c.Source, c.Last));
        continue;
      }
      reset();
      if (c.Concatenation)
        push(rt::Variant(EvaluateConcat(*c.Tree, &cursor, ctx_)));
      else
        push(Evaluate(*c.Tree, &cursor, ctx_));
    }
  }

 private:
  const ExprContext& ctx_;
  std::shared_ptr<const void> keep_;  // the reading the parts belong to
  const Parts* parts_ = nullptr;      // null with GROUP BY
};

// The columns of d (by position) that ProjectSelectList reads for the select
// list, GROUP BY and HAVING of the clauses; empty when it may read any.
std::vector<bool> SelectListColumns(const SelectSession& s, const SelectClauses& clauses,
                                    const storage::TableDescriptor& d);

// What ProjectSelectList gives over the stored rows of the table that the
// condition keeps (all when it is null), computed as the rows are read: an
// output row made from each kept row's values on the page, or, grouped or
// aggregating, one accumulator per group and aggregate and no row kept but
// each group's first. d names the columns as ScanStoredRows is given them.
// nullopt, with no row read, when the clauses need the rows themselves
// (HAVING, an aggregate inside an expression), when the select list is a
// plain "*" without GROUP BY (no projection), or when the table's rows are
// not on pages of this file.
std::optional<SelectRows> ProjectStoredRows(const SelectSession& s, const SelectClauses& clauses,
                                            objects::TableDef& table, const storage::TableDescriptor& d,
                                            const CondNode* where);

// For a statement of the IsStoredCountShape shape over a local table: what ProjectSelectList
// gives, with the row count the table's definition page keeps (read through
// the page cache, under the statement's read lock) in place of a scan; d
// names the columns as ScanStoredRows is given them. nullopt when the count
// cannot be read (the scan answers).
std::optional<SelectRows> RowsOfStoredCount(const SelectSession& s, const SelectClauses& c, objects::TableDef& table,
                                            const storage::TableDescriptor& d);
// For a statement that CountsRowsOnly: what ProjectSelectList gives over
// `count` rows of columns d, made without the rows. nullopt when the select
// list does not give one row.
std::optional<SelectRows> RowsOfCount(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& d,
                                      int32_t count);

// ---- DISTINCT, ORDER BY and TOP -------------------------------------------------

// Drops repeated rows (and the locators).
void ApplyDistinct(SelectRows& rows, const ExprContext& ctx);
// Sorts by the ORDER BY items: a result column by name, a place in the
// result (1 is the first column), or an expression of a row's columns; the
// locators move with their rows. A name that is no result column is left
// out; false when no item was left. A limit above 0 keeps only the first
// `limit` rows of the order (TOP n). A result held in its store (Result),
// sorted without a limit by its own columns whose values are each of one
// class, stays there and reads its rows in the sorted order; any other is
// expanded into Rows first.
bool ApplyOrderBy(SelectRows& rows, std::u16string_view orderBy, const ExprContext& ctx, size_t limit = 0);
// The same for a plan's sort, whose ORDER BY is read once: the items as read
// against the rows' columns, and the trees of its expressions, are kept in
// the plan's slot (OrderBySlot), and a run over rows of the same columns
// sorts by them without reading the text again.
bool ApplyPlanOrder(SelectRows& rows, std::u16string_view orderBy, bool sourceRows, const ExprContext& ctx,
                    size_t limit);
// Keeps the first n rows, or n percent of them rounded up.
void ApplyTop(SelectRows& rows, int32_t count, bool percent);

// The ORDER BY items over a result's columns, as ApplyOrderBy reads them:
// per item its column (an expression's value sorts after the columns, in
// the order of `computed`) and direction; items that name no column and
// aggregates are passed over. A place beyond the columns raises 3075.
struct OrderKeys {
  std::vector<int32_t> keys;
  std::vector<bool> descending;
  std::vector<std::u16string> computed;
};
OrderKeys ReadOrderKeys(const storage::TableDescriptor& d, std::u16string_view orderBy);

// The first `limit` rows of a sort by key columns, kept while the rows
// arrive one by one: a heap of at most `limit` rows, so that TOP n never
// holds or sorts all rows. Rows of equal keys keep their order of arrival,
// as the stable sort gives them.
class TopRows {
 public:
  TopRows(size_t limit, std::vector<int32_t> keys, std::vector<bool> descending);
  // Whether a row with these key values would be kept now (only its key
  // columns need to be filled in).
  bool Admits(const objects::RowData& row) const;
  void Push(objects::RowData row);
  // The rows kept, in sorted order; the heap is left empty.
  objects::RowList Take();
  const std::vector<int32_t>& Keys() const { return keys_; }

 private:
  struct Entry {
    objects::RowData row;
    size_t arrival;
  };
  bool Before(const Entry& a, const Entry& b) const;
  size_t limit_;
  std::vector<int32_t> keys_;
  std::vector<bool> descending_;
  std::vector<Entry> heap_;  // the last row of the order on top
  size_t arrivals_ = 0;
};

// Reads one ORDER BY item: the column name and whether it sorts descending.
// Only a trailing ASC or DESC word outside brackets counts.
void ParseOrderByItem(std::u16string_view item, std::u16string& name, bool& descending);
// The item without its trailing ASC or DESC word, trimmed.
std::u16string OrderByItemHead(std::u16string_view item, bool& descending);
// The place from 1 that an item of only digits names among `columns`
// columns, 0 for any other item; a place beyond them raises 3075.
int32_t OrderByPosition(std::u16string_view head, size_t columns);

// The sort the executor uses: a stable merge sort, O(n log n) on any input.
int32_t CompareSortKeys(const objects::RowData& a, const objects::RowData& b, const std::vector<int32_t>& keys,
                        const std::vector<bool>& descending);
// Sorts the positions order[low..high] by the rows they name.
void QuickSortRows(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high,
                   const std::vector<int32_t>& keys, const std::vector<bool>& descending);
void SortRows(objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending);
// The single-key form.
void SortRowCollection(objects::RowList& rows, int32_t column, bool descending);
void SortRowRange(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high, int32_t column,
                  bool descending);

}  // namespace sql
