// The operator tree of a SELECT: which source is read and how (a scan, or
// an index lookup, IN list, range or ordered TOP where a single-column index
// of the table serves), the joins of its FROM text, and the steps that run
// on the rows (filter, source sort, project or group, distinct, sort, top).
// It is made once per statement text beside its clauses and kept with them
// in the database's statement cache, until a schema change touches a table
// or query it names (PlanReads). Everything the texts decide is decided
// here: the executor runs the source's operator and then each step in
// order, reading no clause text to choose what to do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/select_clauses.h"

namespace objects {
class Database;
class QueryDef;
}

namespace sql {

enum class PlanOp : uint8_t {
  Scalar,           // no FROM: one row of the select list
  QueryText,        // the statement is a saved query's name: the query's SQL runs
  SavedQuery,       // FROM names a saved query
  Scan,             // a table's stored rows, in stored order
  IndexLookup,      // "column = literal" through a single-column index
  IndexInList,      // column IN (literals) through a single-column index
  IndexRange,       // a range of a number or date column through its index
  IndexOrderedTop,  // TOP n in the order of an indexed number column
  IndexTextPrefix,  // a LIKE prefix or a text range through a text column's index
  StoredCount,      // COUNT(*) of every row: the count the table's definition keeps
  Join,             // two sides joined by an ON condition
  CrossProduct,     // the items of a comma list
  Filter,           // WHERE, where the source did not decide it
  SourceSort,       // ORDER BY of columns the select list leaves out
  Project,          // the select list
  Group,            // the select list over GROUP BY groups
  Distinct,
  Sort,             // ORDER BY of the result's columns
  TopN,             // TOP n [PERCENT]
};

// An item of a select list without FROM: its column's name and either the
// literal it is (SELECT 42 gives the Long 42) or the expression evaluated.
struct ScalarItem {
  std::u16string Name, Expression;
  std::optional<rt::Variant> Literal;
};

struct PlanNode {
  PlanOp Op = PlanOp::Scan;
  std::u16string Source, Alias;  // a leaf's table or query; a comma item's text
  std::u16string Text;           // QueryText: the saved query's SQL
  // A table's leaf: the index accesses that may serve (with the column
  // each reads), tried in order before the scan answers; each gives
  // nothing where its lookup fails at run time.
  std::vector<std::pair<PlanOp, std::u16string>> Accesses;
  // The columns an index access decodes (empty: all of them).
  std::vector<bool> AccessColumns;
  // IndexRange: the parts of WHERE still tested on the rows its walk gives,
  // as written (empty: none, the walk's span decides them all); unset where
  // the span decides no part.
  std::optional<std::u16string> RangeResidual;
  // How the statement's one table is read, as decided from its clauses:
  bool Linked = false;         // its rows are a back-end file's, read through its recordset
  bool FilterOnRead = false;   // no WHERE, or one of the current row alone: tested as each row is read
  bool ProjectOnRead = false;  // the select list may be made as each row is read (no source sort)
  bool KeepLocators = false;   // "*" without GROUP BY or DISTINCT: the rows stay the table's own
  std::vector<bool> ReadColumns;  // the columns the page walk decodes (empty: all of them)
  JoinClause Join;               // a join's clause as read from its text
  // A local table's leaf: the layout of its columns as the statement names
  // them (see PlanLayout). CrossProduct: the layout of the product's
  // columns, and of the product of the items before the last, taken where
  // every item took its own.
  PlanLayoutPtr Layout, LeadLayout;
  std::vector<PlanNode> Inputs;  // a join's left and right sides; a comma list's items
  std::vector<std::u16string> ItemTexts;  // CrossProduct: its items as written
  std::vector<ScalarItem> Items;          // Scalar: the select list
};

struct PlanOperators {
  PlanNode Source;
  std::vector<PlanOp> Steps;  // in the order they run; none: the source's rows are the result
};

// The source and steps of the plan, made from its clauses against the
// database's tables and indexes as they are now.
std::shared_ptr<const PlanOperators> BuildPlanOperators(const SelectSession& s, const SelectPlan& plan);

// The tables and saved queries the plan names (its source, each leaf of its
// joins and comma list), stamped with their definitions as they are now.
std::vector<DefinitionStamp> PlanReads(objects::Database& db, const SelectPlan& plan);

// The plan as one line, for tests and diagnostics: the source with its
// accesses ("Scan(Items: IndexLookup Id)", "Join(Scan(A), Scan(B))") and
// then each step ("Filter", "Project", ...), joined by " > ".
std::u16string DescribePlan(const PlanOperators& plan);

// The plan as an indented tree, one operator a line, the last step first
// and the source last, each operator's input two blanks deeper: the index
// accesses a table's leaf tries before its scan, the join order with the
// ON keys and the index a small outer side probes the inner table with,
// the partner check an INNER join over a nested join may make on that
// join's first table, where WHERE is decided, the sorts (in memory; with TOP n a heap of n
// rows), grouping and the select list. For qd-sql --plan and tests. Given
// savedQueryPlan, a saved query read in FROM shows the tree it gives for
// the query's name (its lines are indented under the query's line).
using SavedQueryPlanFn = std::function<std::u16string(const std::u16string& queryName)>;
std::u16string DescribePlanTree(const SelectPlan& plan, const SavedQueryPlanFn& savedQueryPlan = {});

// The plan the database keeps for the text, made on first use.
std::shared_ptr<const SelectPlan> SelectPlanOf(objects::Database& db, const std::u16string& statement);

// The saved query of that name, or null (an unreadable catalog finds none).
std::shared_ptr<objects::QueryDef> FindQueryQuietly(objects::Database& db, const std::u16string& name);

}  // namespace sql
