// Row statements (INSERT INTO, UPDATE, DELETE) read from their text once
// (and SELECT texts: their plans, select_clauses.h, share the cache).
// A prepared statement holds the statement's parts: the table name, the
// columns, the value texts with their literals read into values, the WHERE
// text and the compiled trees of its expressions. It never holds rows or
// anything read from the file: the table is looked up, and every check made,
// each time the statement runs (an INSERT keeps the recordset it added its
// row through, which the next run fills afresh from the table, or the insert
// writer with the columns it found, which each run checks against the
// table's definition).
//
// Each database keeps the statements it ran, by their text as given, in a
// bounded cache (Database::PreparedStatements). The cache is dropped when the
// file closes and when the catalog is read anew (a rollback). Each statement
// records the tables and saved queries it names with a stamp of the
// definition it was made against (definition_stamps.h); a schema change
// (CREATE, ALTER and DROP statements, saved queries written or deleted,
// tables appended or dropped, another process's change seen through the
// change check) drops only the statements that name what it touched. A text
// that fails to prepare is not kept.
//
// An INSERT whose VALUES items are each one literal (a number, a quoted
// text, a #date#, NULL, TRUE or FALSE) is also kept by its shape: the text
// with those items taken out. Another text of the same shape runs the same
// statement with its own items, each read as the statement's reading of it
// would read it. A DELETE or UPDATE whose condition is one "column =
// number" is kept by its shape (its standalone numbers taken out) the same
// way, where each other number is the whole value of an assignment; the
// texts of its shape share one statement made from it, which each writes
// its numbers into (PreparedRowStatement::Bound). A
// SELECT text is kept by its shape the same way (its
// standalone numbers taken out, ReadSelectShape), with the plan of the first
// text of the shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/sql/definition_stamps.h"
#include "engine/sql/expr_context.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_context.h"

namespace objects {
class Database;
class Recordset;
}

namespace sql {

struct SelectPlan;
class InsertWriter;

// One VALUES item or SET right side. NULL, quoted texts, #dates# and
// numeric texts are literals, read once; anything else is a row expression.
struct PreparedValue {
  std::u16string Text;                   // trimmed
  bool IsLiteral = false;
  rt::Variant Literal;                   // the literal's value
  std::optional<rt::Error> LiteralError; // a literal that cannot be read raises this where it is evaluated
  ExprTree Expression;                   // a row expression, compiled for the statement's context
  // TRUE or FALSE, Literal holding the word's value: an expression still
  // (a form reference of that name answers it), which needs no compiling
  // while none does.
  bool BooleanWord = false;

  // The value against row (which may be null).
  rt::Variant Evaluate(RowCursor* row, const ExprContext& ctx) const;
  // The value (as Evaluate gave it) a column of the type code stores: a
  // number literal goes into a Currency (to its 4 places, halves to even as
  // every Currency conversion rounds) or a Decimal column by its exact
  // reading (read from Text there), not through the Double nearest it.
  rt::Variant ForColumn(int32_t columnType, rt::Variant value) const;
};

struct PreparedRowStatement {
  enum class Kind : uint8_t { Insert, Update, Delete };
  Kind kind = Kind::Insert;
  std::u16string Table;  // the bare table name

  // INSERT: the column names (bare) when a list is given, and the values.
  bool Named = false;
  std::vector<std::u16string> Columns;
  std::vector<PreparedValue> Values;
  // The rows after the first of a VALUES list of several rows.
  std::vector<std::vector<PreparedValue>> MoreRows;
  // The field places the named columns had at the last run (-1: none yet);
  // a run uses one only while the field there still bears the column's name.
  std::vector<int32_t> ColumnPlaces;
  // The append recordset of the last run that succeeded, made ready again by
  // the next run (TableDef::OpenAppendRecordset) when it is still the
  // table's; a run takes it out while it uses it.
  std::shared_ptr<objects::Recordset> AppendRows;
  // The writer of the last run that wrote its row without a recordset
  // (insert_writer.h), with the columns it found for the values.
  std::shared_ptr<InsertWriter> Writer;
  // The items of the last text of its shape that ran it, kept for their
  // storage; a run takes them out while it uses them.
  std::vector<PreparedValue> ShapeValues;

  // UPDATE: the assignments that hold "=", in order.
  struct Assignment {
    std::u16string Column;  // bare
    PreparedValue Value;
  };
  std::vector<Assignment> Assignments;
  // The field places the assigned columns had at the last run (-1: none
  // yet), used while the field there still bears the column's name.
  std::vector<int32_t> AssignmentPlaces;
  // UPDATE and DELETE: the recordset the last run wrote its stored rows
  // through, which the next run fills afresh (Recordset::RefillRows). The
  // statements made from this one for the other numbers of its shape share
  // it; a run that finds it taken (a statement run from inside another's)
  // writes through a recordset of its own.
  struct KeptRecordset {
    std::shared_ptr<objects::Recordset> Rows;
    bool Taken = false;
  };
  std::shared_ptr<KeptRecordset> WriteRows;  // made by the first run

  // UPDATE and DELETE: the condition (empty: every row).
  std::u16string Where;
  CondTree Condition;
  // UPDATE and DELETE: the condition read as one "column = literal" of the
  // table (nullopt: it is none), read at the first run that asks.
  struct KeyEquality {
    std::u16string Column;
    rt::Variant Value;
  };
  bool KeyRead = false;
  std::optional<KeyEquality> Key;
  // The key of the condition as a run over table reads it.
  const std::optional<KeyEquality>& KeyFor(const std::u16string& table);
  // DELETE and UPDATE kept under their shape: the number of the condition
  // and the assignments whose values are the shape's other numbers.
  std::u16string ShapeNumber;
  std::vector<size_t> ShapeAssignments;
  // The statement of the last other text of the shape that ran, made from
  // this one, and that text: the next text of the shape writes its own
  // numbers over it while no run holds it, so that a new number makes no
  // new statement.
  std::shared_ptr<PreparedRowStatement> Bound;
  std::u16string BoundText;
  // A bound statement's places of its condition's number, so that the next
  // text writes its number there instead of copying the condition again.
  NumberSlots ConditionSlots;
  // The table as the statement was prepared against it.
  std::vector<DefinitionStamp> Reads;

  // The trees are compiled for one state of the database's reference store
  // (they hold the stored values they name); CompileFor compiles them again
  // when the store has changed since.
  void CompileFor(const ExprContext& ctx);

 private:
  const void* compiledStore_ = nullptr;
  uint64_t compiledGeneration_ = 0;
  bool compiled_ = false;
};

// One VALUES item or SET right side read from its text.
PreparedValue ReadPreparedValue(std::u16string_view text);
// The same into value, whose storage it reuses.
void ReadPreparedValue(std::u16string_view text, PreparedValue& value);

// A statement text with its literal items taken out: Key is the text with
// each item replaced by one mark, Literals the items in order (views into
// the text).
struct StatementShape {
  std::u16string Key;
  std::vector<std::u16string_view> Literals;
  // ReadSelectShape, ReadDeleteShape and ReadUpdateShape: each number's
  // value (a Long or a Double) as the text reads it.
  std::vector<rt::Variant> Values;
  // ReadInsertShape: the text before the first literal item of an INSERT
  // read into this shape before, with the reader's place there. A text that
  // starts with it (the next INSERT of a bulk load) is read on from there.
  struct InsertHead {
    std::u16string Text;
    size_t Kept = 0;
    char16_t LastMark = 0;
  } Head;
};
// The shape of an INSERT text; false for any other text and for one whose
// literals cannot be told apart safely (characters read as others, a # or
// quote left open).
bool ReadInsertShape(std::u16string_view text, StatementShape& shape);
// The shape of a SELECT text: its numbers of up to nine digits (with an
// optional fraction) that stand alone between blanks, parentheses, commas
// and operators are taken out, each mark followed by the kind of value it
// reads as (a Long or a Double), so that texts of one shape read their
// numbers as values of the same kinds. Quoted texts, #dates#, bracketed
// names and words stay in the key. False for any other text, for one
// without such a number and for one whose parts cannot be told apart safely
// (comments, characters read as others, a quote, # or bracket left open).
bool ReadSelectShape(std::u16string_view text, StatementShape& shape);
// The same for a DELETE and an UPDATE text.
bool ReadDeleteShape(std::u16string_view text, StatementShape& shape);
bool ReadUpdateShape(std::u16string_view text, StatementShape& shape);
// Whether a DELETE or UPDATE statement read from text may serve the other
// texts of its shape (KeyedStatementOfShape): its condition is one "column
// = number" whose number ends the text and is the shape's last, and every
// other number of the shape is the whole value of an assignment.
bool KeyedShapeFits(PreparedRowStatement& statement, const StatementShape& shape);
// The statement of a DELETE or UPDATE text of the shape of first (kept
// under the shape by KeepShape): first with this text's numbers in its
// condition and its assignments, each read as a text of its own would read
// it (first's bound statement, written over when no run holds it); null
// where first does not fit the shape (the text is then prepared on its own).
std::shared_ptr<PreparedRowStatement> KeyedStatementOfShape(PreparedRowStatement& first, std::u16string_view text,
                                                            const StatementShape& shape, const ExprContext& ctx);
// Whether statement is an INSERT whose values are exactly the shape's items.
bool ShapeFits(const PreparedRowStatement& statement, const StatementShape& shape);

// Reads a statement text as PrepareStatementText gives it. Raises the
// syntax errors of each kind with the source "Database.Execute": 3134
// (INSERT without VALUES), 3144 (UPDATE without SET), 3128 (DELETE without
// FROM).
PreparedRowStatement PrepareInsert(const std::u16string& statement);
PreparedRowStatement PrepareUpdate(const std::u16string& statement);
PreparedRowStatement PrepareDelete(const std::u16string& statement);

// The database's cache of prepared row statements, by the text given to
// Database.Execute.
class PreparedStatementCache final : public objects::StatementCacheBase {
 public:
  static constexpr size_t kCapacity = 64;
  PreparedStatementCache() = default;
  // The recency lists point at the maps' own keys.
  PreparedStatementCache(const PreparedStatementCache&) = delete;
  PreparedStatementCache& operator=(const PreparedStatementCache&) = delete;

  // The statement kept for the text, or null; a hit makes it the most
  // recently used.
  std::shared_ptr<PreparedRowStatement> Find(std::u16string_view text);
  // Keeps the statement under the text, dropping the least recently used
  // one when the cache is full.
  void Keep(std::u16string_view text, std::shared_ptr<PreparedRowStatement> statement);
  size_t Size() const { return entries_.size(); }
  // The statements and plans kept by text and by shape, for tests.
  size_t PlanCount() const { return selects_.size(); }
  void DropReading(std::u16string_view name) override;
  void DropStale(objects::Database& db) override;
  // The same by the shape key of ReadInsertShape.
  std::shared_ptr<PreparedRowStatement> FindShape(std::u16string_view key);
  void KeepShape(std::u16string_view key, std::shared_ptr<PreparedRowStatement> statement);
  // Storage for reading a statement's shape, reused by each read.
  StatementShape& ShapeScratch() { return scratch_; }
  // The compiled trees of the validation rules and default values
  // evaluated so far, by their text, for the rows to come (each is compiled
  // once, not for each row); dropped with the statements at any change of
  // definitions.
  std::shared_ptr<CompiledTexts>& RuleTexts() { return rules_; }
  // The plans of SELECT texts (select_clauses.h), by the text given to
  // OpenRecordset, kept the same way.
  std::shared_ptr<SelectPlan> FindSelect(std::u16string_view text);
  void KeepSelect(std::u16string_view text, std::shared_ptr<SelectPlan> plan);
  // The same by the shape key of ReadSelectShape: the plan of the first text
  // of the shape, which another text of the shape takes with its own numbers
  // written into the WHERE text (a null Plan: the shape's numbers stand
  // outside WHERE, and each text is planned on its own).
  struct SelectShape {
    std::shared_ptr<const SelectPlan> Plan;
    // Where each number of the first text starts in its WHERE text, and its length.
    std::vector<std::pair<size_t, size_t>> WhereLiterals;
    // Those numbers as views into the first plan's WHERE text.
    std::vector<std::u16string_view> FirstNumbers;
    // Whether the first plan's key equality holds the shape's one number
    // (a text of the shape then takes its own number as its key).
    bool KeyIsNumber = false;
    // The plan of the last other text of the shape that ran, with that
    // text's numbers: the next such text writes its own numbers over them
    // while no run holds it (its trees of the select list stay), and a text
    // that comes twice in a row is kept under its text.
    std::shared_ptr<SelectPlan> Bound;
    std::u16string BoundStatement;
    std::u16string WhereScratch;  // storage for the next WHERE text
  };
  std::shared_ptr<SelectShape> FindSelectShape(std::u16string_view key);
  void KeepSelectShape(std::u16string_view key, std::shared_ptr<SelectShape> shape);

 private:
  // The texts of a map from the most to the least recently used: each
  // entry holds its place in the list, so that a use moves it to the front
  // and a full map drops the last one, both in constant time. The list
  // holds the map's own keys (a node keeps its address).
  using Recency = std::list<const std::u16string*>;
  template <class T>
  struct Entry {
    std::shared_ptr<T> Statement;
    Recency::iterator Place;
  };
  // Statement texts are hashed eight bytes at a time and compared as bytes:
  // each run of a statement looks its text up once or twice.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const;
  };
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };
  template <class T>
  struct MapOf {
    std::unordered_map<std::u16string, Entry<T>, TextHash, TextEqual> entries;
    Recency recency;
    size_t size() const { return entries.size(); }
  };
  using Map = MapOf<PreparedRowStatement>;
  template <class T>
  std::shared_ptr<T> FindIn(MapOf<T>& map, std::u16string_view text);
  template <class T>
  void KeepIn(MapOf<T>& map, std::u16string_view text, std::shared_ptr<T> statement);
  // Drops every entry of the map whose reads fail the test.
  template <class T, class Test>
  static void DropWhere(MapOf<T>& map, const Test& stale);
  Map entries_;
  Map shapes_;
  MapOf<SelectPlan> selects_;
  MapOf<SelectShape> selectShapes_;
  StatementShape scratch_;
  std::shared_ptr<CompiledTexts> rules_;
};

// The cache of db, made on first use.
PreparedStatementCache& DatabaseStatementCache(objects::Database& db);
// The number of statements db keeps (0 when it has no cache).
size_t PreparedStatementCount(const objects::Database& db);

}  // namespace sql
