// Database.OpenRecordset: the pipeline of the SELECT executor.
//
// A text is planned once (SelectPlanOf, kept in the database's statement
// cache): prepared (comments, TRANSFORM refused, PARAMETERS dropped), cut
// into its clauses and checked, and given its operator tree (select_plan.h):
// the source's path and the steps after it, with everything the texts
// decide (the kind of source, what the walk of a table does as it reads).
// Each run finds its source once through the plan, runs the source's
// operator and then each step the source did not do as it read, each step
// reading the rows of the one before:
//   rows without a source (SELECT 1+1)
//   | source: saved query by name | join | saved query in FROM
//             | comma list (cross product, hash-joined on the equalities
//               WHERE requires) | table (the plan's index accesses first)
//   -> pass-through of a plain "*" (a plan without steps) -> WHERE
//   -> source sort -> select list and grouping -> DISTINCT -> ORDER BY
//   -> TOP -> new Recordset.
//
// Invariants:
//  E1  Only rows that are one table's stored rows, one to one, carry row
//      locators; they keep the table's descriptor so that edits of the result
//      reach the file. Every other result is marked derived.
//  E2  Saved queries nest at most kMaxQueryNesting deep on a thread; a query
//      that refers to itself fails with an error naming it instead of
//      exhausting the stack. Past the limit every further saved-query open
//      of the statement fails at once, and the outermost call raises even
//      when an evaluator took the error for a missing value.
#include "engine/sql/select_executor.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/database_services.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/join_sides.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/recordset_cursor.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_chars.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

constexpr int kMaxQueryNesting = 32;
thread_local int g_queryNesting = 0;  // saved queries being opened on this thread
thread_local int g_openDepth = 0;     // executor calls in progress on this thread
// The query that went past the nesting limit, until the outermost call ends.
// Evaluators turn some errors into missing values; while this is set every
// further saved-query open fails at once, and the outermost call raises.
thread_local std::optional<std::u16string> g_runawayQuery;

[[noreturn]] void RaiseRunaway(const std::u16string& name) {
  rt::Raise(rt::OnBase(3075), kOpenRecordsetSource,
            u"Query '" + name + u"' refers to itself (nesting deeper than 32 levels).");
}

// Runs open() as one more level of saved-query nesting. The counter is put
// back on every way out.
template <class Open>
objects::RecordsetPtr WithQueryNesting(const std::u16string& name, Open&& open) {
  if (g_runawayQuery) RaiseRunaway(*g_runawayQuery);
  if (g_queryNesting >= kMaxQueryNesting) {
    g_runawayQuery = name;
    RaiseRunaway(name);
  }
  ++g_queryNesting;
  objects::RecordsetPtr rs;
  try {
    rs = open();
  } catch (...) {
    --g_queryNesting;
    throw;
  }
  --g_queryNesting;
  return rs;
}

bool ContainsUpper(std::u16string_view text, std::u16string_view upperNeedle) {
  return rt::UpperCase(text).find(upperNeedle) != std::u16string::npos;
}

std::shared_ptr<objects::Database> SharedOf(objects::Database& db) {
  return std::static_pointer_cast<objects::Database>(db.weak_from_this().lock());
}

// The result takes the rows' descriptor over: the rows are read no more.
objects::RecordsetPtr NewResult(objects::Database& db, SelectRows& rows, bool derived) {
  auto rs = objects::NewRecordset();
  if (rows.Result) {
    rs->InitFromResult(SharedOf(db), std::move(rows.Descriptor), rows.Result);
    return rs;
  }
  rs->InitFromRows(SharedOf(db), std::move(rows.Descriptor), rows.Rows, derived ? objects::Recordset::NoLocators() : rows.Locators);
  if (derived) rs->MarkDerivedResult();
  return rs;
}

// An aggregate in WHERE is refused: WHERE decides single rows, HAVING the
// groups. Subqueries and quoted texts are passed over.
void RefuseAggregateInWhere(const std::u16string& where) {
  if (where.empty()) return;
  std::u16string plain = where;
  std::vector<size_t> opens;
  for (size_t i = 0; i < plain.size(); ++i) {
    const char16_t c = plain[i];
    if (c == u'\'' || c == u'"' || c == u'[') {
      const char16_t close = c == u'[' ? u']' : c;
      size_t j = i + 1;
      while (j < plain.size() && plain[j] != close) ++j;
      for (size_t k = i + 1; k < j && k < plain.size(); ++k) plain[k] = u' ';
      i = j;
    } else if (c == u'(') {
      opens.push_back(i);
    } else if (c == u')' && !opens.empty()) {
      const size_t open = opens.back();
      opens.pop_back();
      if (detail::StartsWithUpper(rt::Trim(std::u16string_view(plain).substr(open + 1, i - open - 1)), u"SELECT "))
        for (size_t k = open + 1; k < i; ++k) plain[k] = u' ';
    }
  }
  size_t length = 0;
  if (FindAggregateCall(plain, length))
    rt::Raise(rt::OnBase(3096), kOpenRecordsetSource,
              u"Cannot have aggregate function in WHERE clause (" + where +
                  u"). Test aggregates in HAVING, after GROUP BY, or in a subquery.");
}

// COUNT(DISTINCT ...) and the like are refused with what to write instead,
// rather than read as a name that counts nothing.
void RefuseDistinctAggregates(std::u16string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    size_t length = 0;
    const int32_t p = FindAggregateCall(text.substr(offset), length);
    if (!p) return;
    const size_t argument = offset + static_cast<size_t>(p) - 1 + length;
    if (detail::StartsWithUpper(rt::Trim(text.substr(argument)), u"DISTINCT "))
      rt::Raise(rt::OnBase(3075), kOpenRecordsetSource,
                u"The Quorindale database engine does not take DISTINCT inside " +
                    rt::UpperCase(text.substr(offset + static_cast<size_t>(p) - 1, length)) +
                    u"...). Save a SELECT DISTINCT of the column as a query and aggregate over that query.");
    offset = argument;
  }
}

// The ORDER BY text to sort the source rows by, before the select list is
// made, when an item names a column the list does not give (one that only
// the source has) or is an expression of the source's columns: the list
// then keeps one output row per source row in their order. Places in the
// list and its aliases become the expressions they stand for. nullopt when
// the result's own columns are sorted.
std::optional<std::u16string> SourceOrderText(const SelectClauses& c) {
  if (c.OrderByText.empty() || !c.GroupByText.empty() || c.Distinct) return std::nullopt;
  const std::u16string list = rt::Trim(c.SelectList);
  if (list.empty() || list == u"*") return std::nullopt;
  struct Item {
    std::u16string expression, name;  // name: the alias, or the column an item of one name gives
  };
  std::vector<Item> items;
  for (const std::u16string& item : SplitTopLevelCommas(list)) {
    Item it;
    std::u16string alias;
    if (SplitSelectAlias(item, it.expression, alias)) it.name = GetBareName(alias);
    else if (IsSingleName(it.expression)) it.name = GetBareName(it.expression);
    size_t length = 0;
    if (!IsSingleName(it.expression) && FindAggregateCall(it.expression, length)) return std::nullopt;
    if (rt::Trim(it.expression).ends_with(u"*")) return std::nullopt;
    items.push_back(std::move(it));
  }
  auto asOperand = [](const std::u16string& expression) {
    return IsSingleName(expression) ? rt::Trim(expression) : u"(" + rt::Trim(expression) + u")";
  };
  bool hidden = false;
  std::u16string text;
  for (const std::u16string& item : SplitTopLevelCommas(c.OrderByText)) {
    bool descending = false;
    std::u16string head = OrderByItemHead(item, descending);
    if (head.empty()) continue;
    if (const int32_t position = OrderByPosition(head, items.size())) {
      head = asOperand(items[static_cast<size_t>(position) - 1].expression);
    } else if (IsSingleName(head)) {
      const std::u16string name = GetBareName(head);
      const Item* shown = nullptr;
      for (const Item& it : items)
        if (!shown && rt::TextEquals(it.name, name)) shown = &it;
      if (!shown) hidden = true;
      else if (GetNameQualifier(head).empty()) head = asOperand(shown->expression);
    } else {
      size_t length = 0;
      if (FindAggregateCall(head, length)) return std::nullopt;
      hidden = true;
    }
    text += (text.empty() ? u"" : u", ") + head + (descending ? u" DESC" : u"");
  }
  if (!hidden) return std::nullopt;
  return text;
}

// SELECT without FROM: one row, one column per item of the plan's list.
objects::RecordsetPtr ScalarResult(const SelectSession& s, const std::vector<ScalarItem>& items) {
  SelectRows out;
  out.Descriptor.Name = u"ScalarResult";
  out.Descriptor.RowCount = 1;
  objects::RowData row;
  for (size_t k = 0; k < items.size(); ++k) {
    storage::ColumnDescriptor c;
    c.Name = items[k].Name;
    c.Type = 10;
    c.Length = 255;
    c.ColumnNumber = c.ColumnIndex = static_cast<int16_t>(k);
    out.Descriptor.Columns.push_back(c);
    row.push_back(items[k].Literal ? *items[k].Literal : EvaluateRowExpr(items[k].Expression, nullptr, s.ctx));
  }
  out.Descriptor.ColumnCount = static_cast<int16_t>(out.Descriptor.Columns.size());
  out.Rows->push_back(std::move(row));
  return NewResult(s.db, out, true);
}

// A saved query's rows through its QueryDef (which runs its SQL with its
// own parameters). A QueryDef that cannot open itself yet has its SQL run
// here with the caller's parameters.
objects::RecordsetPtr OpenSavedQuery(const SelectSession& s, objects::QueryDef& query) {
  return WithQueryNesting(query.Name, [&]() -> objects::RecordsetPtr {
    rt::Variant result;
    try {
      result = rt::CallMember(rt::Variant(query.shared_from_this()), u"OpenRecordset", rt::CallKind::Method, {});
    } catch (const rt::Error& e) {
      if (!rt::IsError(e, 438) || e.source != u"QueryDef") throw;
      return RunOpenRecordset(s.db, rt::Trim(query.SQL), s.parameters);
    }
    if (!result.isObject() || result.isNothing()) return nullptr;
    return std::dynamic_pointer_cast<objects::Recordset>(result.object());
  });
}

// The stored rows that the plan's index accesses give, the first that
// serves: "column = literal", an IN list of literals, a range of a number
// or date column, or the first rows of TOP n in the order of an indexed
// column (the full scan answers when none does).
// An IndexLookup's rows come without a descriptor (the caller's `described`
// cleared): they are the table's rows, read against its own descriptor.
// Where the access decides parts of WHERE by the rows it gives (a range
// walk; a text walk that tested each row), residual is set to the parts
// left to test. Given make, a range walk hands each row to it as it reads it
// (residual set before) and gives the rows it made; made tells whether it
// did.
std::optional<SelectRows> IndexAccess(objects::TableDef& table, const PlanNode& leaf, const SelectPlan& plan,
                                      const CondNode* where, const ExprContext& ctx, bool& described,
                                      std::optional<std::vector<const CondNode*>>& residual,
                                      const WalkedRowMaker* make, bool& made) {
  described = true;
  made = false;
  residual.reset();
  const SelectClauses& c = plan.Clauses;
  const std::u16string& name = leaf.Source;
  const std::u16string& alias = leaf.Alias;
  // The rows' places matter only where the result keeps the table's own rows.
  const bool placed = leaf.KeepLocators || plan.Operators->Steps.empty();
  for (const auto& access : leaf.Accesses) {
    std::optional<SelectRows> rows;
    switch (access.first) {
      case PlanOp::IndexLookup:
        if (where && plan.Key) {
          rows = RowsForKeyValue(table, plan.Key->Column, plan.Key->Value, false);
          described = !rows;
        }
        break;
      case PlanOp::IndexInList:
        if (where) {
          bool decided = false;
          rows = RowsForKeyList(table, *where, name, alias, leaf.AccessColumns, placed, &decided);
          if (rows && decided) residual.emplace();  // the list was the whole condition
          described = placed || !rows;
        }
        break;
      case PlanOp::IndexRange:
        if (where) {
          residual.emplace();  // filled before the walk: make reads it
          rows = RowsForKeyRange(table, *where, name, alias, leaf.AccessColumns, &*residual, placed, make);
          if (rows) {
            described = placed && !make;
            made = make != nullptr;
          } else {
            residual.reset();
          }
        }
        break;
      case PlanOp::IndexTextPrefix:
        if (where) {
          bool tested = false;
          rows = RowsForTextPrefix(table, *where, name, alias, leaf.AccessColumns, placed, &tested);
          if (rows) {
            if (tested) residual.emplace();  // the walk tested every row against the whole condition
            described = placed;
          }
        }
        break;
      case PlanOp::StoredCount:
        break;  // the select list's own result (RowsOfStoredCount)
      default:
        rows = RowsForOrderedTop(table, c, where, ctx, name, alias, leaf.AccessColumns);
        break;
    }
    if (rows) return rows;
  }
  return std::nullopt;
}

// The rows of a linked table that its back end's own index gives for the
// plan's "column = literal" (plan.Key), read from one committed state of
// the back end's file: the rows the scan of the whole linked table would
// keep, with the columns named for the linked table as its recordset names
// them. They carry no locators (they are the back end's rows). nullopt
// when the back end cannot be opened, or no index serves: the linked
// table's recordset then answers (and reports what fails).
std::optional<SelectRows> LinkedKeyLookup(objects::TableDef& table, const SelectPlan& plan) {
  if (!plan.Key) return std::nullopt;
  std::optional<SelectRows> rows;
  try {
    // Held between statements; this read checks its file once.
    const objects::DatabasePtr backend = table.LinkedBackend(false);
    if (!backend || !backend->IsOpen) return std::nullopt;
    const objects::CommittedRead read(*backend, true);
    const std::shared_ptr<objects::TableDef> remote = FindTableQuietly(*backend, table.BackendTableName());
    if (!remote || remote->IsLinked()) return std::nullopt;
    rows = RowsForKeyValue(*remote, plan.Key->Column, plan.Key->Value);
  } catch (const rt::Error&) {
    return std::nullopt;
  }
  if (!rows) return std::nullopt;
  objects::TableReadWatch::NoteRead(table);
  rows->Locators = nullptr;
  for (auto& col : rows->Descriptor.Columns) col.TableName = table.Name;
  return rows;
}

}  // namespace

std::shared_ptr<objects::QueryDef> FindQueryQuietly(objects::Database& db, const std::u16string& name) {
  try {
    auto queries = db.GetQueryDefs();
    return queries ? queries->Find(rt::Trim(name)) : nullptr;
  } catch (const rt::Error&) {
    return nullptr;
  }
}

std::optional<SelectRows> ReadSourceRows(const SelectSession& s, const std::u16string& name) {
  const std::u16string source = SqlSourceName(name);
  if (!FindQueryQuietly(s.db, source))
    if (std::shared_ptr<objects::TableDef> table = FindTableQuietly(s.db, source))
      if (std::optional<SelectRows> rows = ScanStoredRows(s.db, *table, table->Descriptor, nullptr, s.ctx, {}, false))
        return rows;
  objects::RecordsetPtr rs = s.Open(name);
  if (!rs) return std::nullopt;
  return ReadRecordsetRows(*rs, false);
}

void RaiseMissingSource(const std::u16string& fromText) {
  rt::Raise(rt::OnBase(3078), kOpenRecordsetSource,
            u"The Quorindale database engine cannot find the input table or query '" + fromText + u"'.");
}

std::shared_ptr<objects::TableDef> FindTableQuietly(objects::Database& db, const std::u16string& name) {
  try {
    auto tables = db.GetTableDefs();
    return tables ? tables->Find(name) : nullptr;
  } catch (const rt::Error&) {
    return nullptr;
  }
}

SelectSession::SelectSession(objects::Database& database, const SelectParameters* params)
    : db(database), parameters(params) {
  ctx.references = DatabaseReferenceStore(database);
  ctx.parameters = params;
  ctx.stop = database.Stop.get();
  objects::Database* target = &database;
  ctx.openRecordset = [target, params](std::u16string_view text) -> std::unique_ptr<RowCursor> {
    objects::RecordsetPtr rs = RunOpenRecordset(*target, std::u16string(text), params);
    if (!rs) return nullptr;
    return std::make_unique<OwnedRecordsetCursor>(std::move(rs));
  };
}

objects::RecordsetPtr SelectSession::Open(const std::u16string& statement) const {
  return RunOpenRecordset(db, statement, parameters);
}

namespace {
objects::RecordsetPtr RunSelect(objects::Database& db, const std::u16string& statement,
                                const SelectParameters* parameters);
}  // namespace

objects::RecordsetPtr RunOpenRecordset(objects::Database& db, const std::u16string& statement,
                                       const SelectParameters* parameters) {
  const bool outermost = g_openDepth == 0;
  ++g_openDepth;
  objects::RecordsetPtr rs;
  try {
    rs = RunSelect(db, statement, parameters);
  } catch (...) {
    --g_openDepth;
    if (outermost) g_runawayQuery.reset();
    throw;
  }
  --g_openDepth;
  if (outermost && g_runawayQuery) {
    // A runaway nesting whose error an evaluator turned into a missing value
    // still fails the statement.
    const std::u16string name = *g_runawayQuery;
    g_runawayQuery.reset();
    RaiseRunaway(name);
  }
  return rs;
}

namespace {

// Reads and checks a statement text into its plan.
std::shared_ptr<SelectPlan> MakePlan(const std::u16string& statement) {
  RefuseRunawayStatement(statement, kOpenRecordsetSource);
  auto plan = std::make_shared<SelectPlan>();
  std::u16string& text = plan->Text;
  text = SqlParser::StripSqlComments(rt::Trim(statement));
  if (detail::StartsWithUpper(text, u"TRANSFORM "))
    rt::Raise(rt::OnBase(3075), kOpenRecordsetSource, std::u16string(kCrosstabRefusal));
  if (detail::StartsWithUpper(text, u"PARAMETERS ")) {
    const size_t semicolon = text.find(u';');
    if (semicolon != std::u16string::npos) text = rt::Trim(std::u16string_view(text).substr(semicolon + 1));
  }
  SqlParser::RefuseSecondStatement(text, kOpenRecordsetSource);

  SelectClauses& c = plan->Clauses;
  plan->IsSelect = detail::StartsWithUpper(text, u"SELECT ");
  if (plan->IsSelect) {
    if (FindTopLevelKeyword(text, u"UNION"))
      rt::Raise(rt::OnBase(3078), kOpenRecordsetSource,
                u"The Quorindale database engine does not run UNION queries: run each SELECT on its own.");
    SplitSelectClauses(text, c);
    RefuseAggregateInWhere(c.WhereText);
    RefuseDistinctAggregates(c.SelectList);
    RefuseDistinctAggregates(c.HavingText);
    if (ContainsUpper(c.FromText, u"(SELECT "))
      rt::Raise(rt::OnBase(3078), kOpenRecordsetSource,
                u"The Quorindale database engine does not take a SELECT in parentheses as a FROM source. Save the "
                u"inner SELECT as a query and name that query in FROM.");
    plan->Scalar = rt::Trim(c.FromText).empty() && !rt::Trim(c.SelectList).empty();
    if (plan->Scalar) return plan;
    if (!ContainsUpper(c.FromText, u" JOIN ") && c.FromText.find(u',') == std::u16string::npos) {
      ParseTableReference(c.FromText, plan->SourceName, plan->Alias);
    } else {
      plan->SourceName = GetBareName(c.FromText);
      plan->Alias = plan->SourceName;
    }
  } else {
    plan->SourceName = SqlSourceName(text);
    plan->Alias = plan->SourceName;
    // A name holding a bracket is written bracketed, so that the FROM text
    // reads back as the same name.
    c.FromText = plan->SourceName.find_first_of(u"[]") == std::u16string::npos ? plan->SourceName
                                                                               : BracketSqlName(plan->SourceName);
    c.SelectList = u"*";
  }
  plan->SourceOrder = SourceOrderText(c);
  plan->Compiled = NewCompiledTexts();
  return plan;
}

}  // namespace

namespace {

using SelectShape = PreparedStatementCache::SelectShape;

// The equality the source's index lookup serves, read once as the plan is
// made (the lookup of each run takes the column and the value from it).
void ReadKeyEquality(SelectPlan& plan) {
  plan.Key.reset();
  const std::u16string& where = plan.Clauses.WhereText;
  if (!plan.Operators || where.empty()) return;
  const PlanNode& leaf = plan.Operators->Source;
  if (std::none_of(leaf.Accesses.begin(), leaf.Accesses.end(),
                   [](const auto& access) { return access.first == PlanOp::IndexLookup; }))
    return;
  const std::u16string& alias = leaf.Alias.empty() ? leaf.Source : leaf.Alias;
  SelectPlan::KeyEquality key;
  if (TokenizePredicate(where, leaf.Source, key.Column, key.Value) ||
      (!rt::TextEquals(alias, leaf.Source) && TokenizePredicate(where, alias, key.Column, key.Value)))
    plan.Key = std::move(key);
}

// What the plan of the first text of a shape gives the other texts of that
// shape: each of its numbers must stand in its WHERE text (a text found once
// in the statement's text), which alone is written anew for them.
std::shared_ptr<SelectShape> ShapeOfPlan(const std::shared_ptr<SelectPlan>& plan, std::u16string_view statement,
                                         const StatementShape& shape) {
  auto out = std::make_shared<SelectShape>();
  const std::u16string& text = plan->Text;
  const std::u16string& where = plan->Clauses.WhereText;
  const size_t lead = statement.find(text);
  if (!plan->IsSelect || plan->Scalar || where.empty() || lead == std::u16string_view::npos) return out;
  const size_t at = text.find(where);
  if (at == std::u16string::npos || text.find(where, at + 1) != std::u16string::npos) return out;
  for (const std::u16string_view literal : shape.Literals) {
    const size_t from = static_cast<size_t>(literal.data() - statement.data());
    if (from < lead + at || from + literal.size() > lead + at + where.size()) return out;
    out->WhereLiterals.emplace_back(from - lead - at, literal.size());
    out->FirstNumbers.push_back(std::u16string_view(where).substr(from - lead - at, literal.size()));
  }
  // The key equality (which reads its number as a Double) holds the one
  // number of the shape when that number is the whole literal it was read from.
  const std::optional<SelectPlan::KeyEquality>& key = plan->Key;
  out->KeyIsNumber = key && key->Value.type() == rt::VarType::Double && shape.Literals.size() == 1 &&
                     rt::SqlNumber(shape.Literals[0]) == key->Value.double_();
  out->Plan = plan;
  return out;
}

// The plan of a text of the shape: the first text's plan with this text's
// numbers in its WHERE text, its WHERE tree the first text's with those
// numbers read into it (a tree that cannot be rebound is compiled at the
// run) and its key equality the same. The operator tree is the same: it
// depends on the kinds of the numbers, which the shape fixes, not on their
// values. The shape's plan of its last text is written over when no run
// holds it, so that a text of a known shape makes no new plan.
std::shared_ptr<SelectPlan> PlanOfShape(objects::Database& db, SelectShape& from, const std::u16string& statement,
                                        const StatementShape& shape) {
  RefuseRunawayStatement(statement, kOpenRecordsetSource);
  const SelectPlan& first = *from.Plan;
  std::shared_ptr<SelectPlan>& plan = from.Bound;
  if (!plan || plan.use_count() > 1) {
    plan = std::make_shared<SelectPlan>(first);
    plan->Compiled = NewCompiledTexts();
    plan->WhereSlots = NumberSlots{};
    if (first.Compiled) ShareSelectList(*first.Compiled, *plan->Compiled);
  }
  // A text with a comment has no shape: only its line breaks and tabs
  // would be made blanks.
  // (\t \n \v \f \r are the units 9 to 13.)
  const bool plain =
      std::none_of(statement.begin(), statement.end(), [](char16_t c) { return c >= u'\t' && c <= u'\r'; });
  if (plain) {
    const size_t lead = statement.find_first_not_of(u' ');
    const size_t last = statement.find_last_not_of(u' ');
    plan->Text.assign(statement, lead, last - lead + 1);
  } else {
    plan->Text = SqlParser::StripSqlComments(rt::Trim(statement));
  }
  const std::u16string& firstWhere = first.Clauses.WhereText;
  std::u16string& where = from.WhereScratch;
  where.clear();
  size_t kept = 0;
  for (size_t i = 0; i < from.WhereLiterals.size(); ++i) {
    const auto [at, length] = from.WhereLiterals[i];
    where.append(firstWhere, kept, at - kept);
    where.append(shape.Literals[i]);
    kept = at + length;
  }
  where.append(firstWhere, kept);

  ExprContext firstContext;
  firstContext.references = DatabaseReferenceStore(db);
  firstContext.compiled = first.Compiled;
  ExprContext mine = firstContext;
  mine.compiled = plan->Compiled;
  CondTree now;
  try {
    const CondTree firstTree = CachedCondition(firstWhere, firstContext);
    // The plan's own tree takes the numbers where it holds them, while its
    // trees are current (a store that moved on empties them); else the
    // first text's tree is copied with them.
    (void)SelectListSlot(mine);
    if (plan->WhereSlots.Write(firstTree, shape.Literals, firstContext))
      now = plan->WhereSlots.tree;
    else
      now = RebindNumbers(firstTree, from.FirstNumbers, shape.Literals, firstContext, &plan->WhereSlots);
  } catch (const rt::Error&) {
    now = nullptr;  // the run raises what the text gets wrong
    plan->WhereSlots = NumberSlots{};
  }
  if (now) ReplaceCompiledCondition(plan->Clauses.WhereText, where, std::move(now), mine);
  where.swap(plan->Clauses.WhereText);

  if (from.KeyIsNumber && plan->Key) {
    plan->Key->Value = rt::Variant(rt::ToDouble(shape.Values[0]));
  } else if (first.Key) {
    ReadKeyEquality(*plan);
  }
  return plan;
}

}  // namespace

namespace {

// Every expression of the statement read once as it is planned, so that
// what its text gets wrong (a missing operand, a date that does not exist)
// refuses it before a row is read, over a table of no rows too. The trees
// are the plan's, which its runs reuse.
void CompileClauses(const SelectSession& s, const SelectClauses& c) {
  if (!c.WhereText.empty()) CachedCondition(c.WhereText, s.ctx);
  if (!c.HavingText.empty()) CachedCondition(c.HavingText, s.ctx);
  for (const std::u16string& item : SplitTopLevelCommas(c.SelectList)) {
    const SelectItem it = NameAggregateColumns(item);
    const std::u16string bare = GetBareName(it.Expression);
    if (bare == u"*" || bare.empty()) continue;
    if (it.Aggregate == AggregateKind::None && it.Concatenation) CachedConcatenation(it.Expression, s.ctx);
    else CachedRowExpr(it.Expression, s.ctx);
  }
  for (const std::u16string& item : SplitTopLevelCommas(c.GroupByText)) CachedRowExpr(item, s.ctx);
  for (const std::u16string& item : SplitTopLevelCommas(c.OrderByText)) {
    bool descending = false;
    const std::u16string head = OrderByItemHead(item, descending);
    // A place in the list ("ORDER BY 2") is checked against the list where the rows are sorted.
    if (!head.empty() && head.find_first_not_of(u"0123456789") != std::u16string::npos) CachedRowExpr(head, s.ctx);
  }
}

}  // namespace

std::shared_ptr<const SelectPlan> SelectPlanOf(objects::Database& db, const std::u16string& statement) {
  PreparedStatementCache& cache = DatabaseStatementCache(db);
  if (std::shared_ptr<SelectPlan> plan = cache.FindSelect(statement)) return plan;
  // A text of a shape planned before takes that plan with its own numbers.
  StatementShape& shape = cache.ShapeScratch();
  const bool shaped = ReadSelectShape(statement, shape);
  std::shared_ptr<SelectShape> known = shaped ? cache.FindSelectShape(shape.Key) : nullptr;
  if (known && known->Plan && known->WhereLiterals.size() == shape.Literals.size()) {
    // A text that comes twice in a row is kept under its own text.
    if (known->Bound && known->BoundStatement == statement) {
      std::shared_ptr<SelectPlan> plan = std::move(known->Bound);
      known->BoundStatement.clear();
      cache.KeepSelect(statement, plan);
      return plan;
    }
    std::shared_ptr<SelectPlan> plan = PlanOfShape(db, *known, statement, shape);
    known->BoundStatement = statement;
    return plan;
  }
  std::shared_ptr<SelectPlan> plan = MakePlan(statement);
  // The tree is planned without parameter values: the same for every run.
  SelectSession planning(db, nullptr);
  planning.ctx.compiled = plan->Compiled;
  if (plan->IsSelect) CompileClauses(planning, plan->Clauses);
  plan->Operators = BuildPlanOperators(planning, *plan);
  plan->Reads = PlanReads(db, *plan);
  ReadKeyEquality(*plan);
  cache.KeepSelect(statement, plan);
  if (shaped && !known) cache.KeepSelectShape(shape.Key, ShapeOfPlan(plan, statement, shape));
  return plan;
}

namespace {

// One run of a plan: the session with the run's parameters, the plan, and
// WHERE's tree for those parameters, read where an operator first needs it.
class PlanRun {
 public:
  PlanRun(const SelectSession& session, const SelectPlan& plan) : s(session), plan(plan) {}
  const CondNode* Where() {
    if (!whereRead_ && !plan.Clauses.WhereText.empty()) where_ = CachedCondition(plan.Clauses.WhereText, s.ctx);
    whereRead_ = true;
    return where_.get();
  }

  const SelectSession& s;
  const SelectPlan& plan;

 private:
  CondTree where_;
  bool whereRead_ = false;
};

// The rows one operator hands the next.
struct RunRows {
  objects::RecordsetPtr recordset;  // a source's own recordset, read only where a step needs its rows
  std::optional<SelectRows> rows;
  bool derived = false;  // rows that map onto no stored rows one to one
  uint32_t done = 0;     // the steps done already, by PlanOp: as the source read its rows, or by an earlier step
  // The parts of WHERE left to test on the rows, where the access that gave
  // them decided the others (a range walk); unset: the whole condition.
  std::optional<std::vector<const CondNode*>> residual;

  void Did(PlanOp op) { done |= 1u << static_cast<unsigned>(op); }
  bool Done(PlanOp op) const { return (done >> static_cast<unsigned>(op)) & 1u; }
  // The rows are the select list's, made as the source read them.
  void DidList() {
    Did(PlanOp::SourceSort);
    Did(PlanOp::Project);
    Did(PlanOp::Group);
  }
};

// The rows of the source's recordset. They keep their locators only when
// they are stored rows of one table of this file, one to one: a table's own
// recordset (ownTable), or a result the recordset says is one.
void TakeRecordsetRows(objects::Database& db, RunRows& r, bool ownTable) {
  objects::Recordset& rs = *r.recordset;
  r.derived = rs.IsDerivedResult();
  bool keep = ownTable || (!r.derived && rs.Descriptor().TdefPage > 0 && rs.GetDatabase().get() == &db);
  r.rows = ReadRecordsetRows(rs, keep);
  if (keep)
    for (const storage::RowLocator locator : *r.rows->Locators)
      if (!locator.IsStored()) keep = false;
  if (!keep) {
    r.rows->Locators = nullptr;
    r.derived = true;
  }
  r.recordset = nullptr;
}

// Source: a saved query named in FROM, through its QueryDef.
RunRows ReadSavedQuery(PlanRun& run, const PlanNode& leaf) {
  const std::shared_ptr<objects::QueryDef> query = FindQueryQuietly(run.s.db, leaf.Source);
  if (!query) RaiseMissingSource(run.plan.Clauses.FromText);
  RunRows r;
  r.recordset = OpenSavedQuery(run.s, *query);
  if (r.recordset) r.recordset->SetSourceTable(leaf.Alias.empty() ? leaf.Source : leaf.Alias);
  return r;
}

// Source: a join, or the product of a comma list. Unless the source rows
// are sorted first, the select list is made as the joined rows are.
RunRows ReadJoined(PlanRun& run, const PlanNode& source) {
  bool whereApplied = false, listApplied = false;
  bool* list = run.plan.SourceOrder ? nullptr : &listApplied;
  RunRows r;
  r.rows = source.Op == PlanOp::Join ? RunJoin(run.s, source.Join, run.plan.Clauses, whereApplied, list)
                                     : RunCrossProduct(run.s, source, run.plan.Clauses, whereApplied, list);
  r.derived = true;
  if (whereApplied) r.Did(PlanOp::Filter);
  if (listApplied) r.DidList();
  return r;
}

// Whether the steps are WHERE (or none) and the select list alone.
bool OnlyFilterAndProject(const std::vector<PlanOp>& steps) {
  return std::find(steps.begin(), steps.end(), PlanOp::Project) != steps.end() &&
         std::all_of(steps.begin(), steps.end(), [](PlanOp op) { return op == PlanOp::Filter || op == PlanOp::Project; });
}

// Whether the cursor's row holds WHERE: the parts left to test where an
// access decided the others (each part of an AND at the top, left to
// right, stopping at the first that fails, as the AND itself would).
bool RowHolds(const CondNode& where, const std::optional<std::vector<const CondNode*>>& residual,
              SelectRowCursor& cursor, const ExprContext& ctx) {
  if (!residual) return Evaluate(where, &cursor, ctx);
  return std::all_of(residual->begin(), residual->end(),
                     [&](const CondNode* part) { return Evaluate(*part, &cursor, ctx); });
}

// WHERE and the select list over rows an index access gave, read against
// descriptor d (for a key lookup the table's own, not copied): each row
// tested, then an output row made of each kept one, as the Filter and
// Project steps make them, without a set of the kept rows between them.
// False, with the rows as they were, where the plan has other steps or the
// select list aggregates. Where the access decided parts of WHERE
// (r.residual), only the others are tested.
bool FilterAndProject(PlanRun& run, const storage::TableDescriptor& d, const CondNode* where, RunRows& r) {
  if (!OnlyFilterAndProject(run.plan.Operators->Steps)) return false;
  const ExprContext& ctx = run.s.ctx;
  const RowProjection projection(run.s, run.plan.Clauses, d);
  if (!projection.Applies()) return false;
  ExpandResult(*r.rows);
  objects::RowList& rows = *r.rows->Rows;
  SelectRowCursor cursor(d, rows);
  std::vector<size_t> kept;
  const bool tests = where && (!r.residual || !r.residual->empty());
  if (tests) {
    kept.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      ctx.CheckStop();
      cursor.MoveTo(i);
      if (RowHolds(*where, r.residual, cursor, ctx)) kept.push_back(i);
    }
  }
  SelectRows out;
  projection.ProjectRows(cursor, rows, tests ? &kept : nullptr, *out.Rows);
  out.Descriptor = projection.Descriptor(out.Rows->size());
  r.rows = std::move(out);
  r.derived = true;
  r.Did(PlanOp::Filter);
  r.DidList();
  return true;
}

// Source: the statement's one table. Without steps its recordset is the
// result. Otherwise the plan's index accesses are tried, then the walk of
// the pages that tests WHERE and makes the select list as it reads where
// the plan lets it, then the plain walk, then the recordset.
RunRows ReadTable(PlanRun& run, const PlanNode& leaf, bool passThrough) {
  const SelectSession& s = run.s;
  const SelectClauses& c = run.plan.Clauses;
  const std::shared_ptr<objects::TableDef> table = FindTableQuietly(s.db, leaf.Source);
  if (!table) RaiseMissingSource(c.FromText);
  const bool aliased = !leaf.Alias.empty() && !rt::TextEquals(leaf.Alias, leaf.Source);
  // A copy of the table's descriptor, named as the statement reads it: under
  // the table's own layout, or through an alias under the plan's, so that
  // the names resolved over its rows at the first run hold for the next.
  auto nameCopy = [&](storage::TableDescriptor& d) {
    if (!aliased) return d.Layout.Keep(table->Descriptor.Layout);
    for (auto& col : d.Columns) col.TableName = leaf.Alias;
    if (leaf.Layout && leaf.Layout->GiveTo(d, table->Descriptor.Layout.Value())) NoteLayoutTaken(s.ctx, leaf.Layout);
  };
  RunRows r;
  auto openRecordset = [&] {
    r.recordset = table->OpenRecordset();
    if (!r.recordset) RaiseMissingSource(c.FromText);
    if (aliased) r.recordset->SetSourceTable(leaf.Alias);
  };
  if (passThrough) {
    openRecordset();
    return r;
  }
  const CondNode* where = run.Where();
  // A linked table's rows and locators belong to its back-end file.
  if (leaf.Linked) {
    r.rows = LinkedKeyLookup(*table, run.plan);
    r.derived = r.rows.has_value();
  } else {
    bool described = true, made = false;
    // Where WHERE and the select list over the table's own columns are the
    // plan's only steps, a range walk tests and projects each row as it
    // reads it, into a row of the result, with no row of the table's
    // columns kept between.
    std::optional<RowProjection> projection;
    const bool ranges = std::any_of(leaf.Accesses.begin(), leaf.Accesses.end(),
                                    [](const auto& access) { return access.first == PlanOp::IndexRange; });
    if (ranges && !aliased && OnlyFilterAndProject(run.plan.Operators->Steps)) {
      projection.emplace(s, c, table->Descriptor);
      if (!projection->Applies()) projection.reset();
    }
    objects::RowList one(projection ? 1 : 0);
    SelectRowCursor cursor(table->Descriptor, one);
    std::optional<WalkedRowMaker> make;
    if (projection) make = [&](objects::RowData& row, objects::RowData& out) {
      s.ctx.CheckStop();
      one[0].swap(row);
      cursor.MoveTo(0);
      const bool kept = !where || RowHolds(*where, r.residual, cursor, s.ctx);
      if (kept)
        out = projection->Row(
            cursor,
            [&](int32_t at, bool last) {
              rt::Variant& v = one[0][static_cast<size_t>(at)];
              return last ? std::move(v) : v;
            },
            [&] { cursor.MoveTo(0); });
      one[0].swap(row);
      return kept;
    };
    r.rows = IndexAccess(*table, leaf, run.plan, where, s.ctx, described, r.residual, make ? &*make : nullptr, made);
    if (r.rows && made) {
      r.rows->Descriptor = projection->Descriptor(r.rows->Rows->size());
      r.derived = true;
      r.Did(PlanOp::Filter);
      r.DidList();
      return r;
    }
    if (r.rows) {
      if (!described && aliased) {
        r.rows->Descriptor = table->Descriptor;
        described = true;
      }
      if (described) nameCopy(r.rows->Descriptor);
      if (FilterAndProject(run, described ? r.rows->Descriptor : table->Descriptor, where, r)) return r;
      if (!described) r.rows->Descriptor = table->Descriptor;
      return r;
    }
  }
  if (!r.rows && !leaf.Linked) {
    storage::TableDescriptor d = table->Descriptor;
    nameCopy(d);
    std::optional<SelectRows> projected;
    if (!leaf.Accesses.empty() && leaf.Accesses.front().first == PlanOp::StoredCount)
      projected = RowsOfStoredCount(s, c, *table, d);
    if (!projected && leaf.ProjectOnRead) projected = ProjectStoredRows(s, c, *table, d, where);
    if (projected) {
      r.rows = std::move(projected);
      r.derived = true;
      r.Did(PlanOp::Filter);
      r.DidList();
      return r;
    }
    if (leaf.FilterOnRead) {
      r.rows = ScanStoredRows(s.db, *table, d, where, s.ctx, leaf.ReadColumns, leaf.KeepLocators);
      if (r.rows) r.Did(PlanOp::Filter);
    }
    if (!r.rows && (r.rows = ScanStoredRows(s.db, *table))) nameCopy(r.rows->Descriptor);
  }
  if (r.rows) {
    // A back end's rows come under their own names.
    if (aliased && leaf.Linked)
      for (auto& col : r.rows->Descriptor.Columns) col.TableName = leaf.Alias;
    return r;
  }
  openRecordset();
  TakeRecordsetRows(s.db, r, !leaf.Linked);
  return r;
}

// WHERE over the rows (also over rows an index found: the whole condition
// decides). The rows are replaced by the kept ones: each is read no more
// once decided.
void FilterRows(SelectRows& rows, const CondNode& where, const std::optional<std::vector<const CondNode*>>& residual,
                const ExprContext& ctx) {
  ExpandResult(rows);
  if (residual && residual->empty()) return;  // the access gave only rows that hold it
  SelectRows kept;
  if (rows.Locators) kept.Locators = std::make_shared<objects::LocatorList>();
  SelectRowCursor cursor(rows.Descriptor, *rows.Rows);
  for (size_t i = 0; i < rows.Rows->size(); ++i) {
    ctx.CheckStop();
    cursor.MoveTo(i);
    if (!RowHolds(where, residual, cursor, ctx)) continue;
    kept.Rows->push_back(std::move((*rows.Rows)[i]));
    if (kept.Locators) kept.Locators->push_back((*rows.Locators)[i]);
  }
  kept.Descriptor = std::move(rows.Descriptor);
  rows = std::move(kept);
}

// One step of the plan over the rows before it.
void RunStep(PlanOp step, PlanRun& run, RunRows& r) {
  const SelectSession& s = run.s;
  const SelectClauses& c = run.plan.Clauses;
  SelectRows& rows = *r.rows;
  // TOP n without PERCENT: a sort keeps only the first n rows.
  const size_t topRows = c.TopCount > 0 && !c.Percent ? static_cast<size_t>(c.TopCount) : 0;
  switch (step) {
    case PlanOp::Filter: FilterRows(rows, *run.Where(), r.residual, s.ctx); break;
    case PlanOp::SourceSort:
      // ORDER BY of a column the select list leaves out, or of an
      // expression: the source rows are sorted, and the list keeps their
      // order.
      ExpandResult(rows);
      if (ApplyPlanOrder(rows, *run.plan.SourceOrder, true, s.ctx, topRows)) r.Did(PlanOp::Sort);
      break;
    case PlanOp::Project:
    case PlanOp::Group:
      ExpandResult(rows);
      rows = ProjectSelectList(s, c, std::move(rows));
      r.derived = true;
      break;
    case PlanOp::Distinct:
      ExpandResult(rows);
      ApplyDistinct(rows, s.ctx);
      r.derived = true;
      break;
    case PlanOp::Sort: ApplyPlanOrder(rows, c.OrderByText, false, s.ctx, topRows); break;
    default:  // TopN
      ExpandResult(rows);
      ApplyTop(rows, c.TopCount, c.Percent);
      break;
  }
}

// Runs the plan: its source's operator, then each step the source did not
// do as it read.
objects::RecordsetPtr RunSelect(objects::Database& db, const std::u16string& statement,
                                const SelectParameters* parameters) {
  const std::shared_ptr<const SelectPlan> plan = SelectPlanOf(db, statement);
  SelectSession s(db, parameters);
  // Trees made for parameter values serve only this run.
  if (!parameters) s.ctx.compiled = plan->Compiled;
  const PlanOperators& ops = *plan->Operators;
  const PlanNode& source = ops.Source;
  PlanRun run(s, *plan);
  RunRows r;
  switch (source.Op) {
    case PlanOp::Scalar: return ScalarResult(s, source.Items);
    case PlanOp::QueryText:
      return WithQueryNesting(source.Source, [&] { return RunOpenRecordset(db, source.Text, parameters); });
    case PlanOp::SavedQuery: r = ReadSavedQuery(run, source); break;
    case PlanOp::Join:
    case PlanOp::CrossProduct: r = ReadJoined(run, source); break;
    default: r = ReadTable(run, source, ops.Steps.empty()); break;
  }
  if (!r.recordset && !r.rows) return nullptr;  // a saved query that gave Nothing
  if (ops.Steps.empty()) return r.recordset ? r.recordset : NewResult(db, *r.rows, r.derived);
  if (r.recordset) TakeRecordsetRows(db, r, false);
  for (const PlanOp step : ops.Steps)
    if (!r.Done(step)) RunStep(step, run, r);
  SelectRows& rows = *r.rows;
  if (r.derived) rows.Locators = nullptr;
  return NewResult(db, rows, r.derived || !rows.Locators);
}
}  // namespace

rt::Variant OpenSelectRecordset(objects::Database& db, const std::u16string& statement,
                                const SelectParameters* parameters) {
  db.EnsureDatabaseValid(u"OpenRecordset");
  // One check of the file per statement: a saved query opened while a
  // statement runs reads the file that statement checked.
  std::optional<objects::CommittedRead> read;
  if (g_openDepth == 0) {
    read.emplace(db, true);
  }
  objects::RecordsetPtr rs = RunOpenRecordset(db, statement, parameters);
  return rs ? rt::Variant(rs) : rt::Variant::Nothing();
}

std::u16string DescribeStatementPlan(objects::Database& db, const std::u16string& statement) {
  db.EnsureDatabaseValid(u"OpenRecordset");
  const objects::CommittedRead read(db);
  db.RefreshIfFileChanged();
  if (SqlParser::ClassifySqlStatement(statement).Kind != kSqlSelect)
    rt::Raise(rt::OnBase(3129), kOpenRecordsetSource,
              u"Only a SELECT statement has a plan to show: '" + rt::Trim(statement) + u"'. Start the text with SELECT.");
  // Saved queries read in FROM show their own plans, as deep as a run
  // would open them.
  int nesting = 0;
  std::function<std::u16string(const std::u16string&)> describe;
  SavedQueryPlanFn savedQueryPlan = [&](const std::u16string& name) -> std::u16string {
    const std::shared_ptr<objects::QueryDef> query = FindQueryQuietly(db, name);
    const std::u16string sql = query ? rt::Trim(query->SQL) : std::u16string();
    if (sql.empty() || SqlParser::ClassifySqlStatement(sql).Kind != kSqlSelect) return {};
    if (nesting >= kMaxQueryNesting) RaiseRunaway(name);
    ++nesting;
    std::u16string inner;
    try {
      inner = describe(sql);
    } catch (...) {
      --nesting;
      throw;
    }
    --nesting;
    return inner;
  };
  describe = [&](const std::u16string& text) {
    const std::shared_ptr<const SelectPlan> plan = SelectPlanOf(db, text);
    // A source that names no table or query is reported as the run would
    // (a comma list's item is held as written, its alias with it).
    const std::function<void(const PlanNode&, bool)> check = [&](const PlanNode& n, bool commaItem) {
      for (const PlanNode& input : n.Inputs) check(input, n.Op == PlanOp::CrossProduct);
      if (n.Op != PlanOp::Scan) return;
      std::u16string name = n.Source, alias;
      if (commaItem) ParseTableReference(n.Source, name, alias);
      if (!FindTableQuietly(db, name)) RaiseMissingSource(n.Source);
    };
    check(plan->Operators->Source, false);
    return DescribePlanTree(*plan, savedQueryPlan);
  };
  return describe(statement);
}

rt::Variant OpenRecordsetStatement(objects::Database& db, rt::Args args) {
  const std::u16string statement = rt::ToText(rt::RequiredArg(args, 0, kOpenRecordsetSource));
  objects::RecordsetPtr rs = RunOpenRecordset(db, statement, nullptr);
  return rs ? rt::Variant(rs) : rt::Variant::Nothing();
}

}  // namespace sql
