// Joins of the SELECT executor: INNER, LEFT and RIGHT equi-joins of two
// sides (nesting to the left), and the cross product of a comma list.
//
// A join is hashed on the right side's key values (the first conjunct of the
// ON condition that equals two columns); every other conjunct is then
// evaluated on each joined pair, so a pair joins only when all of them hold.
// An ON condition without such a conjunct (an OR at its top, only other
// comparisons) is evaluated on every pair.
// A small left side joined to an indexed numeric key of a local table looks
// its partners up through the index instead, with the same result.
//
// A comma list gives the rows of its cross product that the WHERE condition
// can keep. An item that the condition ties to an earlier one by a required
// "x = y" of two columns is paired by hash on that equality rather than with
// every accumulated row; the hash keys are never finer than the condition's
// own comparison (CompareValues, and its rule for a Null right operand), so
// no row the condition would keep is lost, and the condition then decides
// every row as it would over the whole product.
//
// How the rows flow (JoinOutput):
//  J1  The right side (the last item of a comma list) is read whole, the
//      left side (the product of the items before it) is read a row at a
//      time and probes it; a joined row is built only for a pair that the
//      ON condition joins and the WHERE condition keeps, and only from the
//      columns the statement can read (StatementColumns).
//  J2  A conjunct that the WHERE condition requires and that reads one
//      side's columns only (resolving there to the columns it resolves to
//      on the joined rows) is tested on that side's rows as they are read,
//      but never on the optional side of an outer join (the right side of a
//      LEFT join, the left side of a RIGHT join), whose missing rows show as
//      Null. A test that raises keeps its row: the WHERE decides it.
//  J3  The WHERE condition is evaluated on each pair in the order of the
//      joined rows; the first error it raises is raised once the join is
//      done, so an error of the ON condition on any pair still comes first,
//      as when every joined row was built before the WHERE ran. A WHERE that
//      reads more than the current row (an aggregate) is left to the
//      executor, over the joined rows. Where the WHERE is the AND of its
//      required predicates, one that a pushed-down test of plain columns
//      and literals has passed is not tested again on the pair, until a
//      pushed-down test raises.
//  J4  Where the caller takes it, a select list without GROUP BY or
//      aggregates whose items read the current row alone is computed on
//      each pair the WHERE keeps, from the joined row's columns by position,
//      so no joined row is built; its first error is raised after the
//      WHERE's, as when the list was computed over the joined rows.
//  J5  A left side that is a join of its own (the joins of a FROM nest to
//      the left) is not run as a statement of its own: its pairs stream into
//      this join as they are made, each built only of the columns the whole
//      statement reads and probed at once, so no row of it is kept. Its
//      errors come first, as when all its rows were made before this join
//      read any: this join keeps its own first error until the nested join
//      is done.
//  J6  What a step reads from its clauses once its sides' columns are known
//      (the columns its rows keep, the further ON conjuncts, the WHERE and
//      its pushed-down tests, a comma list's equalities) is bound at the
//      plan's first run and kept beside its trees (JoinSlot): a later run
//      whose sides have the same columns compiles no condition and reads no
//      name of its join again, and one whose columns differ binds afresh.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/join_sides.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"
#include "engine/storage/row_locator.h"

namespace sql {
namespace {

// Names the side's columns: its alias (or name) for a plain side; a side
// that is a join keeps its columns' table names and fills only empty ones.
// False where no name changed.
bool NameSideColumns(storage::TableDescriptor& side, bool isJoin, const std::u16string& name,
                     const std::u16string& alias) {
  const std::u16string& label = alias.empty() ? name : alias;
  bool changed = false;
  for (auto& c : side.Columns) {
    if (!isJoin) {
      changed = changed || c.TableName != label;
      c.TableName = label;
    } else if (c.TableName.empty()) {
      changed = true;
      c.TableName = side.Name;
    }
  }
  return changed;
}

// The key column among the columns [begin, end) of the joined descriptor.
int32_t FindKey(const storage::TableDescriptor& d, size_t begin, size_t end, const std::u16string& qualifier,
                const std::u16string& column) {
  if (column.empty()) return -1;
  if (!qualifier.empty()) {
    for (size_t i = begin; i < end; ++i)
      if (rt::TextEquals(d.Columns[i].TableName, qualifier) && rt::TextEquals(d.Columns[i].Name, column))
        return static_cast<int32_t>(i);
  }
  for (size_t i = begin; i < end; ++i)
    if (rt::TextEquals(d.Columns[i].Name, column)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

bool QualifierNamesSide(std::u16string_view qualifier, std::u16string_view name, std::u16string_view alias) {
  if (qualifier.empty() || name.empty()) return false;
  const bool aliased = !alias.empty() && !rt::TextEquals(alias, name);
  return rt::TextEquals(qualifier, aliased ? alias : name);
}

bool ParseJoinClause(std::u16string_view fromText, JoinClause& out) {
  out = JoinClause{};
  const std::u16string s = StripOuterParens(fromText);
  const std::u16string upper = rt::UpperCase(s);
  const std::vector<bool> top = TopLevelPositions(s);
  static constexpr struct {
    std::u16string_view keyword;
    std::u16string_view type;
  } kJoins[] = {{u" RIGHT OUTER JOIN ", u"RIGHT"},
                {u" LEFT OUTER JOIN ", u"LEFT"},
                {u" INNER JOIN ", u"INNER"},
                {u" RIGHT JOIN ", u"RIGHT"},
                {u" LEFT JOIN ", u"LEFT"}};
  size_t matchPos = std::u16string::npos, matchLen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!top[i] || s[i] != u' ') continue;
    for (const auto& j : kJoins) {
      if (i + j.keyword.size() <= s.size() && std::u16string_view(upper).substr(i, j.keyword.size()) == j.keyword) {
        matchPos = i;
        matchLen = j.keyword.size();
        out.Type = std::u16string(j.type);
        break;
      }
    }
  }
  if (matchPos == std::u16string::npos) return false;

  out.LeftText = StripOuterParens(std::u16string_view(s).substr(0, matchPos));
  const std::u16string rest = rt::Trim(std::u16string_view(s).substr(matchPos + matchLen));
  size_t onPos = 0;  // 0-based start of the text before the condition
  size_t conditionStart = 0;
  if (int32_t p = FindTopLevelKeyword(rest, u"ON")) {
    onPos = static_cast<size_t>(p) - 1;
    conditionStart = onPos + 2;
  } else {
    const size_t q = rt::UpperCase(rest).find(u" ON ");
    if (q == std::u16string::npos) return false;
    onPos = q;
    conditionStart = q + 4;
  }
  out.RightText = StripOuterParens(std::u16string_view(rest).substr(0, onPos));
  const std::u16string condition = StripOuterParens(rt::Trim(std::u16string_view(rest).substr(conditionStart)));
  // A join without its condition would pair every row with every row.
  if (condition.empty()) RaiseMissingOperand(std::u16string(s), kOpenRecordsetSource);

  if (!ContainsJoinWord(out.LeftText)) {
    ParseTableReference(out.LeftText, out.LeftName, out.LeftAlias);
  } else {
    auto inner = std::make_shared<JoinClause>();
    if (ParseJoinClause(out.LeftText, *inner)) out.LeftJoin = std::move(inner);
  }
  if (!ContainsJoinWord(out.RightText)) ParseTableReference(out.RightText, out.RightName, out.RightAlias);

  // The key is the first conjunct of the condition that is one column equal
  // to another; every other conjunct (or, under a top-level OR, the whole
  // condition) is tested on each pair. Without such a conjunct every pair is
  // tested.
  std::vector<std::u16string> conjuncts;
  if (!FindTopLevelKeyword(condition, u"OR")) {
    std::u16string remaining = condition;
    while (int32_t a = FindTopLevelAnd(remaining)) {
      conjuncts.push_back(rt::Trim(std::u16string_view(remaining).substr(0, static_cast<size_t>(a) - 1)));
      remaining = rt::Trim(std::u16string_view(remaining).substr(static_cast<size_t>(a) + 2));
    }
    conjuncts.push_back(remaining);
    // "ON a = b AND" leaves an operand out; the pairs would be tested on less.
    for (const std::u16string& c : conjuncts)
      if (StripOuterParens(c).empty()) RaiseMissingOperand(condition, kOpenRecordsetSource);
  }
  size_t keyAt = conjuncts.size();
  for (size_t k = 0; k < conjuncts.size() && keyAt == conjuncts.size(); ++k) {
    const std::u16string c = StripOuterParens(conjuncts[k]);
    const size_t eq = c.find(u'=');
    if (eq == std::u16string::npos || eq == 0 || c[eq - 1] == u'<' || c[eq - 1] == u'>') continue;
    const std::u16string left = StripOuterParens(std::u16string_view(c).substr(0, eq));
    const std::u16string right = StripOuterParens(std::u16string_view(c).substr(eq + 1));
    if (!IsSingleName(left) || !IsSingleName(right) || IsSqlNumberLiteral(left) || IsSqlNumberLiteral(right)) continue;
    if (IsQuotedLiteral(left) || IsQuotedLiteral(right) || left.front() == u'#' || right.front() == u'#') continue;
    keyAt = k;
  }
  if (keyAt == conjuncts.size()) {
    out.RestCondition = condition;
    return true;
  }
  for (size_t k = 0; k < conjuncts.size(); ++k) {
    if (k == keyAt) continue;
    if (!out.RestCondition.empty()) out.RestCondition += u" AND ";
    out.RestCondition += conjuncts[k];
  }
  const std::u16string keyText = StripOuterParens(conjuncts[keyAt]);
  const size_t eq = keyText.find(u'=');
  {
    std::u16string left = StripOuterParens(std::u16string_view(keyText).substr(0, eq));
    std::u16string right = StripOuterParens(std::u16string_view(keyText).substr(eq + 1));
    std::u16string lq = GetNameQualifier(left), rq = GetNameQualifier(right);
    if (QualifierNamesSide(lq, out.RightName, out.RightAlias) || QualifierNamesSide(rq, out.LeftName, out.LeftAlias)) {
      std::swap(left, right);
      std::swap(lq, rq);
    }
    out.LeftColumn = GetBareName(left);
    out.RightColumn = GetBareName(right);
    out.LeftQualifier = lq;
    out.RightQualifier = rq;
  }
  return true;
}

std::u16string ToCompareKey(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return {};
  try {
    if (rt::IsNumeric(v)) return rt::DoubleToText(rt::ToDouble(v));
    return rt::UpperCase(rt::Trim(rt::ToText(v)));
  } catch (const rt::Error&) {
    return {};  // a value without a text form joins nothing
  }
}

bool MayPassOverRowsWithoutPartner(const JoinClause& join) {
  const JoinClause* inner = join.LeftJoin.get();
  return inner && join.Type == u"INNER" && inner->Type != u"RIGHT" && inner->RestCondition.empty() &&
         !ContainsJoinWord(join.RightText);
}

namespace {

// The key columns in the joined columns, the left side's then the right
// side's (-1 when missing), tried as written and then crosswise.
void ResolveKeys(const storage::TableDescriptor& left, const storage::TableDescriptor& right, const JoinClause& join,
                 int32_t& leftKey, int32_t& rightKey) {
  const auto n = static_cast<int32_t>(left.Columns.size());
  auto onRight = [n](int32_t at) { return at < 0 ? at : at + n; };
  leftKey = FindKey(left, 0, left.Columns.size(), join.LeftQualifier, join.LeftColumn);
  rightKey = onRight(FindKey(right, 0, right.Columns.size(), join.RightQualifier, join.RightColumn));
  if (leftKey < 0 || rightKey < 0) {
    const int32_t l = FindKey(left, 0, left.Columns.size(), join.RightQualifier, join.RightColumn);
    const int32_t r = onRight(FindKey(right, 0, right.Columns.size(), join.LeftQualifier, join.LeftColumn));
    if (l >= 0 && r >= 0) {
      leftKey = l;
      rightKey = r;
    }
  }
}

// The key columns as ResolveKeys finds them over sides of these layouts,
// kept beside the plan's trees (JoinSlot, under the clause's left key
// column) so that a run over sides of the same layouts reads no key name.
struct KeptKeys {
  uint64_t left = 0, right = 0;
  int32_t leftKey = -1, rightKey = -1;
};

void ResolveKeysOnce(const SelectSession& s, const storage::TableDescriptor& left,
                     const storage::TableDescriptor& right, const JoinClause& join, int32_t& leftKey,
                     int32_t& rightKey) {
  const uint64_t l = left.Layout.Value(), r = right.Layout.Value();
  const void* slot = &join.LeftColumn;
  if (l != 0 && r != 0)
    if (const std::shared_ptr<const void>& kept = JoinSlot(s.ctx, slot)) {
      const auto k = std::static_pointer_cast<const KeptKeys>(kept);
      if (k->left == l && k->right == r) {
        leftKey = k->leftKey;
        rightKey = k->rightKey;
        return;
      }
    }
  ResolveKeys(left, right, join, leftKey, rightKey);
  if (l != 0 && r != 0) JoinSlot(s.ctx, slot) = std::make_shared<const KeptKeys>(KeptKeys{l, r, leftKey, rightKey});
}

// True for a tree without calls, dates of the moment, subqueries or
// failures: its value depends on the row's columns and literals alone, and
// evaluating it again gives the same value.
bool IsPlain(const ExprNode* e) {
  if (!e) return true;
  if (e->kind == ExprNode::Kind::Function || e->kind == ExprNode::Kind::Today || e->kind == ExprNode::Kind::Fail)
    return false;
  for (const ExprNode::ConcatPart& part : e->Parts)
    if (!IsPlain(part.Expression.get())) return false;
  return IsPlain(e->Left.get()) && IsPlain(e->Right.get());
}

bool IsPlain(const CondNode* c) {
  if (!c) return true;
  if (c->kind == CondNode::Kind::Fail || c->kind == CondNode::Kind::InSubquery || c->ItemsError) return false;
  return IsPlain(c->A.get()) && IsPlain(c->B.get()) && IsPlain(c->Operand.get()) && IsPlain(c->Low.get()) &&
         IsPlain(c->High.get()) && IsPlain(c->LookupExpr.get()) && IsPlain(c->RightExpr.get());
}

// True when the condition is the AND of its RequiredPredicates: no part of
// it has OR or is empty, so it holds exactly when each of them holds, and it
// tests them in that order.
bool AllRequired(std::u16string_view condition) {
  const std::u16string s = StripOuterParens(condition);
  if (s.empty() || FindTopLevelKeyword(s, u"OR")) return false;
  if (int32_t p = FindTopLevelAnd(s))
    return AllRequired(rt::Trim(std::u16string_view(s).substr(0, static_cast<size_t>(p) - 1))) &&
           AllRequired(rt::Trim(std::u16string_view(s).substr(static_cast<size_t>(p) + 2)));
  return true;
}

// The bit of required predicate k in a set of predicates known to hold
// (JoinOutput::Offer, SideFilter::Passes); none past the 64th, which is then
// always tested.
constexpr uint64_t PredicateBit(size_t k) { return k < 64 ? uint64_t{1} << k : 0; }

// The pushed-down tests of one side (J2): the conjuncts of the WHERE that
// read only the side's own columns, as bound to the side's columns once.
struct SideTests {
  storage::TableDescriptor side;  // the side's columns, with a layout of their own
  std::vector<CondTree> tests;    // the pushed-down conjuncts
  std::vector<size_t> predicates;  // each test's place among RequiredPredicates
  std::vector<size_t> plain;      // see SideFilter::PlainTests
};

// side: the side's columns; toJoined[i]: the position of its column i on
// the joined cursor (-1 when left out there).
SideTests BindSideTests(const SelectSession& s, const storage::TableDescriptor& side,
                        const std::vector<int32_t>& toJoined, const RowCursor& joined,
                        const std::vector<std::u16string>& predicates) {
  SideTests out;
  out.side.Name = side.Name;
  out.side.Columns = side.Columns;
  out.side.ColumnCount = side.ColumnCount;
  out.side.Layout.Renew();
  const PartsCursor cursor(out.side, PartsCursor::SameOrder(out.side.Columns.size()));
  for (size_t k = 0; k < predicates.size(); ++k) {
    CondTree test = CompileCondition(predicates[k], s.ctx);
    bool sameColumns = true;
    const bool rowOnly = ForEachColumn(*test, [&](const ColumnRef& c) {
      const int32_t here = c.Resolve(cursor), there = c.Resolve(joined);
      sameColumns = sameColumns && (here < 0 ? there == here
                                             : static_cast<size_t>(here) < toJoined.size() &&
                                                   toJoined[static_cast<size_t>(here)] == there);
    });
    if (!rowOnly || !sameColumns) continue;
    if (IsPlain(test.get())) out.plain.push_back(k);
    out.tests.push_back(std::move(test));
    out.predicates.push_back(k);
  }
  return out;
}

// The pushed-down tests of one side at one run, on the side's rows as they
// are read.
class SideFilter {
 public:
  // The tests must outlive the filter.
  SideFilter(const SelectSession& s, const SideTests& tests)
      : session_(s), tests_(tests), cursor_(tests.side, PartsCursor::SameOrder(tests.side.Columns.size())) {}
  SideFilter(const SideFilter&) = delete;  // the cursor refers to the tests' columns
  SideFilter& operator=(const SideFilter&) = delete;

  // held: predicates known to hold on the row (PredicateBit), not tested.
  bool Passes(const objects::RowData& row, uint64_t held = 0) {
    if (tests_.tests.empty()) return true;
    cursor_.Show(&row, nullptr);
    return Passes(cursor_, held);
  }
  // The same tests on a row shown by another cursor over the side's columns
  // (names resolve there as over the side's descriptor).
  bool Passes(RowCursor& row, uint64_t held = 0) {
    for (size_t t = 0; t < tests_.tests.size(); ++t) {
      if (held & PredicateBit(tests_.predicates[t])) continue;
      try {
        if (!Evaluate(*tests_.tests[t], &row, session_.ctx)) return false;
      } catch (const rt::Error&) {
        if (NestedAggregateRefused()) throw;
        raised_ = true;
      }
    }
    return true;
  }
  // The required predicates (by their place among RequiredPredicates) whose
  // test reads nothing but the row's columns and literals, so that a pair
  // of a row that passed without raising satisfies them too.
  const std::vector<size_t>& PlainTests() const { return tests_.plain; }
  // True once a test has raised: rows since may have passed without it.
  bool Raised() const { return raised_; }

  // Passes as a SideReader::Keep; null without a test. The filter must
  // outlive the reader's use of it.
  SideReader::Keep AsKeep() {
    if (tests_.tests.empty()) return nullptr;
    return [this](RowCursor& row) { return Passes(row); };
  }

 private:
  const SelectSession& session_;
  const SideTests& tests_;
  PartsCursor cursor_;  // over one row of the side
  bool raised_ = false;  // a test raised on some row
};

// What a join step reads from its clauses once its sides' columns are
// known: the columns its conditions see and those its rows carry, the
// further ON conjuncts, the WHERE and its pushed-down tests compiled and
// bound to the joined rows' columns. Kept beside the plan's trees
// (JoinSlot) and taken by every run whose sides have the columns it was
// bound to, so that a run of a kept plan compiles no condition and reads
// no name of its join again.
struct JoinBinding {
  // What it was bound for.
  storage::TableDescriptor left, right;
  std::vector<int32_t> forced;
  bool pushLeft = false, pushRight = false, project = false;
  SelectClauses clauses;
  std::u16string restCondition;
  std::optional<StatementColumns> nested;
  // What it binds.
  storage::TableDescriptor shape;          // the columns the conditions see (a layout of its own)
  storage::TableDescriptor result;         // the columns of the joined rows built (a layout of its own)
  std::vector<PartsCursor::Source> sources, resultSources;  // of shape's and result's columns
  std::vector<size_t> outputs;             // result's columns in shape
  std::vector<uint32_t> rightKept;         // right columns kept, in order
  std::vector<int32_t> leftToShape;        // left column -> shape column, -1 when left out
  std::vector<bool> read[2];               // per side, the columns the output reads
  CondTree rest;                           // further ON conjuncts; null without
  CondTree where;                          // the WHERE, when it is decided here
  std::optional<SideTests> filters[2];     // pushed-down tests per side
  std::optional<std::vector<std::pair<size_t, CondTree>>> residual;  // see JoinOutput::WhereHolds
  bool whereAfter = false;                 // the WHERE is left to the executor

  bool BoundFor(const SelectClauses& c, const storage::TableDescriptor& l, const storage::TableDescriptor& r,
                const std::vector<int32_t>& f, bool pl, bool pr, const std::u16string& restText, bool p,
                const StatementColumns* n) const {
    return pl == pushLeft && pr == pushRight && p == project && f == forced && (n != nullptr) == nested.has_value() &&
           (!n || *n == *nested) && restText == restCondition && c == clauses && storage::SameColumns(l, left) &&
           storage::SameColumns(r, right);
  }
};

// Binds a join step's conditions to the columns of its sides (see JoinOutput).
std::shared_ptr<const JoinBinding> BindJoin(const SelectSession& s, const SelectClauses& c,
                                            const storage::TableDescriptor& left,
                                            const storage::TableDescriptor& right, const std::vector<int32_t>& forced,
                                            bool pushLeft, bool pushRight, const std::u16string& restCondition,
                                            bool project, const StatementColumns* nested) {
  auto b = std::make_shared<JoinBinding>();
  // The sides' layouts: a later run over sides of the same numbers takes
  // the binding without comparing a column.
  b->left.Columns = left.Columns;
  b->left.Layout.Keep(left.Layout);
  b->right.Columns = right.Columns;
  b->right.Layout.Keep(right.Layout);
  b->forced = forced;
  b->pushLeft = pushLeft;
  b->pushRight = pushRight;
  b->project = project;
  b->clauses = c;
  b->restCondition = restCondition;
  if (nested) b->nested = *nested;

  const StatementColumns own(c);
  const StatementColumns& used = nested ? *nested : own;
  std::vector<int32_t> toShape[2] = {std::vector<int32_t>(left.Columns.size(), -1),
                                     std::vector<int32_t>(right.Columns.size(), -1)};
  const storage::TableDescriptor* sides[2] = {&left, &right};
  b->shape.Name = u"JoinedRecordset";
  for (uint8_t part = 0; part < 2; ++part) {
    const size_t offset = part == 0 ? 0 : left.Columns.size();
    for (size_t i = 0; i < sides[part]->Columns.size(); ++i) {
      const storage::ColumnDescriptor& column = sides[part]->Columns[i];
      const bool keep = used.Reads(column) ||
                        std::find(forced.begin(), forced.end(), static_cast<int32_t>(offset + i)) != forced.end();
      b->read[part].push_back(keep);
      if (!keep) continue;
      toShape[part][i] = static_cast<int32_t>(b->shape.Columns.size());
      if (part == 1) b->rightKept.push_back(static_cast<uint32_t>(i));
      b->sources.push_back({part, static_cast<uint32_t>(part == 0 ? i : b->rightKept.size() - 1)});
      b->shape.Columns.push_back(column);
    }
  }
  b->shape.ColumnCount = static_cast<int16_t>(b->shape.Columns.size());
  b->shape.Layout.Renew();
  b->leftToShape = toShape[0];
  const PartsCursor joined(b->shape, b->sources);

  if (!restCondition.empty()) b->rest = CompileCondition(restCondition, s.ctx);
  if (!c.WhereText.empty()) {
    CondTree where = CompileCondition(c.WhereText, s.ctx);
    if (ForEachColumn(*where, [](const ColumnRef&) {})) b->where = std::move(where);
    const std::vector<std::u16string> predicates = RequiredPredicates(c.WhereText);
    if (pushLeft) b->filters[0] = BindSideTests(s, left, toShape[0], joined, predicates);
    if (pushRight) b->filters[1] = BindSideTests(s, right, toShape[1], joined, predicates);
    // What a pair still has to satisfy once both its rows passed their
    // side's tests without raising: the required predicates no plain
    // pushed-down test has decided, in the WHERE's own order.
    if (b->where && AllRequired(c.WhereText)) {
      std::vector<bool> decided(predicates.size(), false);
      for (const std::optional<SideTests>& f : b->filters)
        if (f)
          for (size_t k : f->plain) decided[k] = true;
      b->residual.emplace();
      for (size_t k = 0; k < predicates.size(); ++k)
        if (!decided[k]) b->residual->emplace_back(k, CompileCondition(predicates[k], s.ctx));
    }
  }
  // Rows the WHERE decides here carry on only the columns read after it.
  b->whereAfter = !c.WhereText.empty() && !b->where;
  const StatementColumns ownAfter(c, true);
  const StatementColumns& after = nested ? *nested : ownAfter;
  b->result.Name = b->shape.Name;
  for (size_t i = 0; i < b->shape.Columns.size(); ++i) {
    if (!b->whereAfter && !after.Reads(b->shape.Columns[i])) continue;
    b->outputs.push_back(i);
    b->result.Columns.push_back(b->shape.Columns[i]);
    b->resultSources.push_back(b->sources[i]);
  }
  b->result.ColumnCount = static_cast<int16_t>(b->result.Columns.size());
  b->result.Layout.Renew();
  return b;
}


using KeyRows = std::unordered_map<ValueKey, std::vector<size_t>, ValueKeyHash>;

// Rows by number key where those keys are whole numbers of a narrow span:
// the rows of each key found by its place in the span, chained in row order,
// rather than through the hash, with the same rows.
class WholeKeyPlaces {
 public:
  // Places the rows of byKey (each list ascending, of rows below `rows`)
  // when its Number keys that are whole lie in a span narrow enough for
  // that many rows. Other keys are passed over (a whole number meets none
  // of them) unless allWhole, which then refuses the placing, as does a row
  // under two whole keys.
  bool Place(const KeyRows& byKey, size_t rows, bool allWhole) {
    if (byKey.empty() || rows > static_cast<size_t>(INT32_MAX)) return false;
    int64_t low = 0, high = 0;
    bool first = true;
    for (const auto& [key, list] : byKey) {
      if (key.kind != ValueKey::Kind::Number || std::trunc(key.number) != key.number) {
        if (allWhole) return false;
        continue;
      }
      if (std::abs(key.number) > 1e9) return false;
      const auto n = static_cast<int64_t>(key.number);
      low = first ? n : std::min(low, n);
      high = first ? n : std::max(high, n);
      first = false;
    }
    if (first || high - low >= 4 * static_cast<int64_t>(rows) + 1024) return false;
    low_ = low;
    placed_.assign(static_cast<size_t>(high - low + 1), -1);
    next_.assign(rows, -1);
    std::vector<bool> chained(rows, false);
    for (const auto& [key, list] : byKey) {
      if (key.kind != ValueKey::Kind::Number || std::trunc(key.number) != key.number) continue;
      int32_t* link = &placed_[static_cast<size_t>(static_cast<int64_t>(key.number) - low_)];
      for (size_t r : list) {
        if (chained[r]) {
          placed_.clear();
          return false;
        }
        chained[r] = true;
        *link = static_cast<int32_t>(r);
        link = &next_[r];
      }
    }
    return true;
  }
  bool Placed() const { return !placed_.empty(); }
  // Calls f with each row of the whole key, in row order.
  template <class F>
  void ForEach(int64_t whole, F&& f) const {
    if (whole < low_ || whole - low_ >= static_cast<int64_t>(placed_.size())) return;
    for (int32_t r = placed_[static_cast<size_t>(whole - low_)]; r >= 0; r = next_[static_cast<size_t>(r)])
      f(static_cast<size_t>(r));
  }

 private:
  int64_t low_ = 0;
  std::vector<int32_t> placed_, next_;  // -1 ends a chain
};

// Takes the rows of a join as they are made: the columns first, then each
// row (valid only during the call).
class RowStream {
 public:
  virtual ~RowStream() = default;
  virtual void Begin(const storage::TableDescriptor& columns) = 0;
  virtual void Row(const objects::RowData& row) = 0;
  // A test the join whose rows these are may put on the rows of its left
  // table (columns as `left` names them): a row it refuses would give no
  // row that the stream keeps. Null: every row is read.
  virtual SideReader::Keep LeftKeep(const storage::TableDescriptor& /*left*/) { return nullptr; }
};

// The output of one join step (J1 to J3): the joined rows of the pairs it is
// offered, of the columns the statement reads (once the WHERE has decided
// them, of the columns read after it). Left rows are offered whole;
// right rows as KeepRight keeps them.
class JoinOutput {
 public:
  // forced: positions in the joined columns kept whatever the text names
  // (the join keys). pushLeft / pushRight: whether WHERE conjuncts may be
  // tested on that side's rows (SidePasses). project: whether the select
  // list may be computed here (J4).
  // nested: the rows are one side of an enclosing join, of the columns
  // that its statement reads (c then has no WHERE and a "*" list).
  // slot: the key the binding is kept under beside the plan's trees
  // (null: bound for this run alone).
  JoinOutput(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& left,
             const storage::TableDescriptor& right, const std::vector<int32_t>& forced, bool pushLeft,
             bool pushRight, const std::u16string& restCondition, bool project,
             const StatementColumns* nested, const void* slot)
      : session_(s) {
    if (slot)
      if (const std::shared_ptr<const void>& kept = JoinSlot(s.ctx, slot)) {
        auto b = std::static_pointer_cast<const JoinBinding>(kept);
        if (b->BoundFor(c, left, right, forced, pushLeft, pushRight, restCondition, project, nested)) binding_ = b;
      }
    if (!binding_) {
      binding_ = BindJoin(s, c, left, right, forced, pushLeft, pushRight, restCondition, project, nested);
      // Binding compiles trees, which may have emptied the slots: kept after.
      if (slot) JoinSlot(s.ctx, slot) = binding_;
    }
    const JoinBinding& b = *binding_;
    cursor_ = std::make_unique<PartsCursor>(b.shape, b.sources);
    for (int side = 0; side < 2; ++side)
      if (b.filters[side]) filters_[side].emplace(s, *b.filters[side]);
    const bool whereAfter = b.whereAfter;

    // J4: a select list of the current row alone, over rows the WHERE has
    // decided here, is computed on each kept pair shown as a joined row.
    const std::u16string list = rt::Trim(c.SelectList);
    if (project && !whereAfter && !(list.empty() || list == u"*")) {
      projection_.emplace(s, c, b.result);
      if (projection_->Applies() && projection_->RowOnly())
        resultCursor_ = std::make_unique<PartsCursor>(b.result, b.resultSources);
      else
        projection_.reset();
    }
    // Rows no later step of the statement reads (the WHERE decided here,
    // the select list computed here or a plain "*", no DISTINCT, ORDER BY
    // or TOP) go straight into the result's store.
    const bool star = list.empty() || list == u"*";
    const bool last = !whereAfter && (projection_ || (star && c.GroupByText.empty())) && !c.Distinct &&
                      c.OrderByText.empty() && c.TopCount == 0;
    const size_t width = projection_ ? projection_->Descriptor(0).Columns.size() : b.outputs.size();
    if (last && width > 0 && !nested) store_ = std::make_shared<objects::ResultRows>(width);
    // A statement that only counts the rows the WHERE decided here keeps
    // none of them: it counts them.
    counting_ = project && !nested && !whereAfter && !projection_ && CountsRowsOnly(c);
    clauses_ = &c;
  }
  JoinOutput(const JoinOutput&) = delete;
  JoinOutput& operator=(const JoinOutput&) = delete;

  // Hands each joined row to the stream as it is made instead of keeping
  // it (for a nested join, whose rows have no WHERE or list of their own).
  void StreamTo(RowStream* stream) {
    stream_ = stream;
    stream_->Begin(binding_->result);
  }

  // The joined cursor, and where the left columns [offset, offset + n) are
  // on it: for testing a part of the left side on its own.
  const RowCursor& Cursor() const { return *cursor_; }
  // What the output is bound to (the same for runs that took it kept).
  const std::shared_ptr<const JoinBinding>& Binding() const { return binding_; }
  std::vector<int32_t> LeftPositions(size_t offset, size_t n) const {
    return std::vector<int32_t>(binding_->leftToShape.begin() + static_cast<std::ptrdiff_t>(offset),
                                binding_->leftToShape.begin() + static_cast<std::ptrdiff_t>(offset + n));
  }
  // False when a pushed-down test drops the row of side 0 (left) or 1.
  // held: predicates known to hold on the row (PredicateBit), not tested.
  bool SidePasses(int side, const objects::RowData& row, uint64_t held = 0) {
    return !filters_[side] || filters_[side]->Passes(row, held);
  }
  // Reads the rows of side 0 or 1 from the reader's next row on as the
  // output needs them: only its columns that the output reads, and only the
  // rows that SidePasses keeps (tested before they are built).
  // `also`: a further test, made first.
  void Restrict(int side, SideReader& reader, SideReader::Keep also = nullptr) {
    SideReader::Keep own = filters_[side] ? filters_[side]->AsKeep() : nullptr;
    if (own && also) own = [own, also](RowCursor& row) { return also(row) && own(row); };
    reader.Restrict(binding_->read[side], own ? std::move(own) : std::move(also));
  }
  // The columns of a right row that the output reads.
  objects::RowData KeepRight(objects::RowData&& row) const {
    objects::RowData kept;
    kept.reserve(binding_->rightKept.size());
    for (uint32_t i : binding_->rightKept) kept.push_back(i < row.size() ? std::move(row[i]) : rt::Variant::Null());
    return kept;
  }
  // Where column i of the right side is in a row KeepRight kept; -1 when
  // left out.
  int32_t KeptRightIndex(size_t i) const {
    for (size_t k = 0; k < binding_->rightKept.size(); ++k)
      if (binding_->rightKept[k] == i) return static_cast<int32_t>(k);
    return -1;
  }
  // Whether the further ON conjuncts hold on the pair (true without any).
  bool OnHolds(const objects::RowData* left, const objects::RowData* right) {
    session_.ctx.CheckStop();
    if (!binding_->rest) return true;
    cursor_->Show(left, right);
    return Evaluate(*binding_->rest, cursor_.get(), session_.ctx);
  }
  // Adds the joined row of the pair (either side may be missing) when the
  // WHERE keeps it; `held`: the required predicates of the WHERE known to
  // hold on the pair, a bit each by its place among RequiredPredicates
  // (PredicateBit).
  void Offer(const objects::RowData* left, const objects::RowData* right, uint64_t held = 0) {
    session_.ctx.CheckStop();
    if (whereError_) return;
    cursor_->Show(left, right);
    if (binding_->where) {
      try {
        if (!WhereHolds(held)) return;
      } catch (const rt::Error& e) {
        whereError_ = e;
        return;
      }
    }
    if (counting_) {
      ++counted_;
      return;
    }
    if (projection_) {
      // The rows made so far are dropped by an error; the WHERE still
      // decides the pairs after it, since its error comes first.
      if (listError_) return;
      resultCursor_->Show(left, right);
      auto copyOf = [&](int32_t at, bool) -> const rt::Variant& {
        return resultCursor_->Value(static_cast<size_t>(at));
      };
      auto reset = [&] { resultCursor_->Show(left, right); };
      try {
        if (store_)
          projection_->Emit(*resultCursor_, copyOf, reset, [&](const rt::Variant& v) { store_->Push(v); });
        else
          rows_->push_back(projection_->Row(*resultCursor_, copyOf, reset));
      } catch (const rt::Error& e) {
        if (store_) store_->DropPartialRow();
        listError_ = e;
      }
      return;
    }
    if (store_) {
      for (size_t i : binding_->outputs) store_->Push(cursor_->Value(i));
      return;
    }
    if (stream_) {
      // One row's storage serves every row streamed.
      scratch_.resize(binding_->outputs.size());
      for (size_t k = 0; k < binding_->outputs.size(); ++k) scratch_[k] = cursor_->Value(binding_->outputs[k]);
      stream_->Row(scratch_);
      return;
    }
    objects::RowData row;
    row.reserve(binding_->outputs.size());
    for (size_t i : binding_->outputs) row.push_back(cursor_->Value(i));
    rows_->push_back(std::move(row));
  }
  // The WHERE on the shown pair: its undecided predicates alone while no
  // pushed-down test has raised.
  bool WhereHolds(uint64_t held) {
    const bool raised = (filters_[0] && filters_[0]->Raised()) || (filters_[1] && filters_[1]->Raised());
    if (!binding_->residual || raised) return Evaluate(*binding_->where, cursor_.get(), session_.ctx);
    for (const auto& [k, test] : *binding_->residual)
      if (!(held & PredicateBit(k)) && !Evaluate(*test, cursor_.get(), session_.ctx)) return false;
    return true;
  }

  // The joined rows; raises the WHERE's first error, then the select
  // list's. whereApplied tells whether the WHERE has decided the rows,
  // listApplied whether the rows are the select list's.
  SelectRows Finish(size_t leftRowsRead, bool& whereApplied, bool* listApplied) {
    if (whereError_) throw *whereError_;
    if (listError_) throw *listError_;
    whereApplied = binding_->where != nullptr;
    if (listApplied) *listApplied = projection_.has_value();
    if (counting_ && listApplied) {
      if (counted_ > static_cast<size_t>(INT32_MAX))
        rt::Raise(6, kOpenRecordsetSource, u"The join gives more rows than COUNT(*) counts (2147483647).");
      std::optional<SelectRows> counted = RowsOfCount(session_, *clauses_, binding_->result, static_cast<int32_t>(counted_));
      if (!counted) rt::Raise(3075, kOpenRecordsetSource, u"The select list of COUNT(*) gives no row.");
      *listApplied = true;
      return std::move(*counted);
    }
    SelectRows out;
    out.Descriptor = projection_ ? projection_->Descriptor(store_ ? store_->size() : rows_->size()) : binding_->result;
    if (!projection_) out.Descriptor.RowCount = static_cast<int32_t>(leftRowsRead);
    out.Rows = rows_;
    out.Result = store_;
    return out;
  }

 private:
  const SelectSession& session_;
  std::shared_ptr<const JoinBinding> binding_;  // the step as bound to its sides' columns
  std::unique_ptr<PartsCursor> cursor_;    // the offered pair, as an output row
  std::optional<SideFilter> filters_[2];   // pushed-down tests per side
  std::optional<rt::Error> whereError_;    // the first error the WHERE raised
  std::optional<RowProjection> projection_;  // the select list, when computed here
  std::unique_ptr<PartsCursor> resultCursor_;  // the offered pair as a row of binding_->result
  std::optional<rt::Error> listError_;     // the first error the select list raised
  std::shared_ptr<objects::RowList> rows_ = std::make_shared<objects::RowList>();
  std::shared_ptr<objects::ResultRows> store_;  // the rows, when they are the statement's result
  RowStream* stream_ = nullptr;            // where the rows go, when streamed
  objects::RowData scratch_;               // the row streamed
  bool counting_ = false;                  // the rows are counted, not kept (CountsRowsOnly)
  size_t counted_ = 0;
  const SelectClauses* clauses_ = nullptr;  // the statement's, for the count's select list
};

// Outer sides up to this many rows, or up to a sixteenth of the inner
// table's rows, probe an index of the inner table instead of reading the
// whole inner table.
constexpr size_t kIndexJoinMaxOuterRows = 64;
constexpr size_t kIndexJoinInnerRowsPerProbe = 16;

// The rows of the local table of that name; nothing for a saved query of
// the name, a linked or missing table.
std::optional<size_t> LocalTableRows(const SelectSession& s, const std::u16string& name) {
  try {
    if (auto queries = s.db.GetQueryDefs(); queries && queries->Find(rt::Trim(name))) return std::nullopt;
    if (auto tables = s.db.GetTableDefs())
      if (auto table = tables->Find(name); table && !table->IsLinked())
        return static_cast<size_t>(std::max(0, table->Descriptor.RowCount));
  } catch (const rt::Error&) {
    return std::nullopt;  // the side is then read as it stands, and reports its error there
  }
  return std::nullopt;
}

// The most outer rows that probe the inner side's index: the inner side a
// local table named by the join (no saved query of that name).
size_t IndexJoinOuterLimit(const SelectSession& s, const JoinClause& join) {
  size_t limit = kIndexJoinMaxOuterRows;
  if (join.Type == u"RIGHT" || ContainsJoinWord(join.RightText)) return limit;
  if (std::optional<size_t> rows = LocalTableRows(s, join.RightName))
    limit = std::max(limit, *rows / kIndexJoinInnerRowsPerProbe);
  return limit;
}

bool IsNumericColumnType(int32_t type) { return type >= 2 && type <= 7; }

// An INNER or LEFT join whose right side is a local table with a
// single-column index on a numeric key column, and whose left side is
// small: each left row finds its partners through the index (numeric keys
// meet there exactly as in the hash). Nothing when the shape does not fit or
// a lookup fails; the hash join then runs.
std::optional<SelectRows> TryIndexJoin(const SelectSession& s, const JoinClause& join, const SelectClauses& c,
                                       const storage::TableDescriptor& leftColumns, const objects::RowList& left,
                                       size_t outerLimit, const StatementColumns* nested, bool& whereApplied,
                                       bool* listApplied) {
  if (!join.ProbeRight || join.Type == u"RIGHT" || left.size() > outerLimit || ContainsJoinWord(join.RightText))
    return std::nullopt;
  std::shared_ptr<objects::TableDef> table;
  try {
    if (auto queries = s.db.GetQueryDefs(); queries && queries->Find(rt::Trim(join.RightName))) return std::nullopt;
    if (auto tables = s.db.GetTableDefs()) table = tables->Find(join.RightName);
  } catch (const rt::Error&) {
    return std::nullopt;
  }
  if (!table || table->IsLinked() || table->Descriptor.TdefPage <= 0) return std::nullopt;

  storage::TableDescriptor rightColumns = table->Descriptor;
  NameSideColumns(rightColumns, false, join.RightName, join.RightAlias);
  if (join.RightLayout && join.RightLayout->GiveTo(rightColumns, table->Descriptor.Layout.Value()))
    NoteLayoutTaken(s.ctx, join.RightLayout);
  const size_t leftCount = leftColumns.Columns.size();
  const size_t rightCount = rightColumns.Columns.size();
  int32_t leftKey = -1, rightKey = -1;
  ResolveKeysOnce(s, leftColumns, rightColumns, join, leftKey, rightKey);
  if (leftKey < 0 || rightKey < 0) return std::nullopt;
  const storage::ColumnDescriptor& keyColumn = rightColumns.Columns[static_cast<size_t>(rightKey) - leftCount];
  bool indexed = false;
  for (const auto& ix : table->Descriptor.Indexes)
    indexed = indexed || (ix.Columns.size() == 1 && rt::TextEquals(ix.Columns[0], keyColumn.Name));
  if (!indexed || !IsNumericColumnType(keyColumn.Type)) return std::nullopt;

  // Kept apart from the hash join's binding of the same join, whose tests differ.
  JoinOutput out(s, c, leftColumns, rightColumns, {leftKey, rightKey}, true, join.Type == u"INNER",
                 join.RestCondition, listApplied != nullptr, nested, &join.ProbeRight);
  try {
    for (const objects::RowData& l : left) {
      if (!out.SidePasses(0, l)) continue;
      bool joined = false;
      const rt::Variant& key = l[static_cast<size_t>(leftKey)];
      if (JoinKeyOf(key) && rt::IsNumeric(key)) {
        std::vector<std::vector<rt::Variant>> rows;
        std::vector<storage::RowLocator> places;
        bool usedIndex = false;
        table->FindRowsByColumnValue(keyColumn.Name, rt::Variant(rt::ToDouble(key)), rows, places, usedIndex);
        if (!usedIndex || rows.size() != places.size()) return std::nullopt;
        // The matches in stored order.
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a] < places[b]; });
        for (size_t i : order) {
          rows[i].resize(rightCount, rt::Variant::Null());
          if (!out.SidePasses(1, rows[i])) continue;
          const objects::RowData r = out.KeepRight(std::move(rows[i]));
          if (!out.OnHolds(&l, &r)) continue;
          joined = true;
          out.Offer(&l, &r);
        }
      }
      if (!joined && join.Type == u"LEFT") out.Offer(&l, nullptr);
    }
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3075) || NestedAggregateRefused()) throw;
    return std::nullopt;
  }
  return out.Finish(left.size(), whereApplied, listApplied);
}

// One join step's right side, read whole and hashed on its key, and the
// probe of each left row (J1): the output of the pairs it joins.
class JoinStep {
 public:
  JoinStep(const SelectSession& s, const JoinClause& join, const SelectClauses& c, const StatementColumns* nested,
           bool project, const storage::TableDescriptor& left)
      : join_(join),
        right_(s, join.RightText, join.RightName, ContainsJoinWord(join.RightText), SideReader::Failure::JoinSide) {
    NameSideColumns(right_.Descriptor(), ContainsJoinWord(join.RightText), join.RightName, join.RightAlias);
    right_.TakeLayout(join.RightLayout);
    const size_t leftCount = left.Columns.size();
    int32_t rightKey = -1;
    ResolveKeysOnce(s, left, right_.Descriptor(), join, leftKey_, rightKey);
    keyed_ = leftKey_ >= 0 && rightKey >= 0;
    std::vector<int32_t> forced;
    if (keyed_) forced = {leftKey_, rightKey};
    out_.emplace(s, c, left, right_.Descriptor(), forced, join.Type != u"RIGHT", join.Type != u"LEFT",
                 join.RestCondition, project, nested, &join);
    // Right rows by key.
    const int32_t rightAt = keyed_ ? out_->KeptRightIndex(static_cast<size_t>(rightKey) - leftCount) : -1;
    out_->Restrict(1, right_);
    objects::RowData row;
    while (right_.Next(row)) {
      rightRows_.push_back(out_->KeepRight(std::move(row)));
      if (rightAt >= 0)
        if (std::optional<ValueKey> key = JoinKeyOf(rightRows_.back()[static_cast<size_t>(rightAt)]))
          hash_[std::move(*key)].push_back(rightRows_.size() - 1);
    }
    matched_.assign(rightRows_.size(), false);
    if (places_.Place(hash_, rightRows_.size(), true)) hash_.clear();
  }

  JoinOutput& Out() { return *out_; }

  // tested: the reader has applied the left side's pushed-down tests.
  void Probe(const objects::RowData& l, bool tested) {
    ++leftRead_;
    if (!tested && !out_->SidePasses(0, l)) return;
    bool joined = false;
    auto pair = [&](size_t r) {
      if (!out_->OnHolds(&l, &rightRows_[r])) return;
      matched_[r] = true;
      joined = true;
      out_->Offer(&l, &rightRows_[r]);
    };
    if (keyed_) {
      ForEachPartner(l[static_cast<size_t>(leftKey_)], pair);
    } else {
      // No key: the ON condition decides every pair.
      for (size_t r = 0; r < rightRows_.size(); ++r) pair(r);
    }
    if (!joined && join_.Type == u"LEFT") out_->Offer(&l, nullptr);
  }

  // Whether the key is hashed, where it is among the left columns, and
  // whether a left row of key value v finds a right row to pair with.
  bool Keyed() const { return keyed_; }
  int32_t LeftKey() const { return leftKey_; }
  bool HasPartners(const rt::Variant& v) const {
    bool any = false;
    ForEachPartner(v, [&](size_t) { any = true; });
    return any;
  }

  // dropped: left rows its reader's tests dropped (they were read too).
  SelectRows Finish(size_t dropped, bool& whereApplied, bool* listApplied) {
    if (join_.Type == u"RIGHT")
      for (size_t r = 0; r < rightRows_.size(); ++r)
        if (!matched_[r]) out_->Offer(nullptr, &rightRows_[r]);
    return out_->Finish(leftRead_ + dropped, whereApplied, listApplied);
  }

 private:
  const JoinClause& join_;
  SideReader right_;
  int32_t leftKey_ = -1;
  bool keyed_ = false;
  std::optional<JoinOutput> out_;
  objects::RowList rightRows_;
  KeyRows hash_;
  std::vector<bool> matched_;
  size_t leftRead_ = 0;
  WholeKeyPlaces places_;  // right keys that are all whole numbers of a narrow span

  // Calls f with each right row (in row order) whose key meets the left
  // key value v. The key is the column the qualifier names, Null included:
  // a Null key joins nothing, even where another column of that name holds
  // a value.
  template <class F>
  void ForEachPartner(const rt::Variant& v, F&& f) const {
    if (!places_.Placed()) {
      const std::optional<ValueKey> key = JoinKeyOf(v);
      auto it = key ? hash_.find(*key) : hash_.end();
      if (it != hash_.end())
        for (size_t r : it->second) f(r);
      return;
    }
    int64_t whole = 0;
    bool found = WholeNumberOf(v, whole);
    if (!found)
      if (const std::optional<ValueKey> key = JoinKeyOf(v);
          key && key->kind == ValueKey::Kind::Number && std::trunc(key->number) == key->number &&
          std::abs(key->number) < 1e15) {
        whole = static_cast<int64_t>(key->number);
        found = true;
      }
    if (found) places_.ForEach(whole, f);
  }
};

// Hands rows an index join made on to a stream, as JoinOutput would have.
SelectRows StreamRows(SelectRows rows, RowStream* stream) {
  if (!stream) return rows;
  stream->Begin(rows.Descriptor);
  for (const objects::RowData& row : *rows.Rows) stream->Row(row);
  rows.Rows = std::make_shared<objects::RowList>();
  return rows;
}

SelectRows JoinRows(const SelectSession& s, const JoinClause& join, const SelectClauses& c,
                    const StatementColumns* nested, RowStream* stream, bool& whereApplied, bool* listApplied);

// A left side that is a join of its own, streamed into this join as its
// rows are made, of the columns the statement reads: no row of it is kept
// past its probe but the first few, which tell whether the side is small
// enough to probe the right side's index with. The nested join runs to its
// end before this step's first error is raised, as when its rows were all
// made first; its own errors but 3075 raise 3078 for the side.
class NestedLeft final : public RowStream {
 public:
  NestedLeft(const SelectSession& s, const JoinClause& join, const SelectClauses& c, const StatementColumns* nested,
             RowStream* stream, bool project)
      : s_(s), join_(join), c_(c), nested_(nested), stream_(stream), project_(project),
        limit_(IndexJoinOuterLimit(s, join)) {}

  void Begin(const storage::TableDescriptor& columns) override {
    left_ = columns;
    // Columns the nested join named all keep its binding's layout.
    if (!NameSideColumns(left_, true, join_.LeftName, join_.LeftAlias)) left_.Layout.Keep(columns.Layout);
  }
  void Row(const objects::RowData& row) override {
    if (error_) return;
    try {
      if (step_) {
        step_->Probe(row, false);
        return;
      }
      first_.push_back(row);
      if (first_.size() > limit_) Start();
    } catch (const rt::Error& e) {
      error_ = e;
    }
  }

  // An INNER join here whose key is a column of the nested join's left
  // table refuses that table's rows whose key finds no partner here: the
  // nested pairs made of such a row, its own key value included, would all
  // be dropped here. Only where the nested join's pairs follow from its key
  // alone (no further ON conjunct whose errors would be skipped, no RIGHT
  // join) and this join's right side, a local table no larger than that
  // left table, is hashed here rather than probed through its index.
  SideReader::Keep LeftKeep(const storage::TableDescriptor& left) override {
    const JoinClause& inner = *join_.LeftJoin;
    if (error_ || !MayPassOverRowsWithoutPartner(join_)) return nullptr;
    const std::optional<size_t> rightRows = LocalTableRows(s_, join_.RightName);
    const std::optional<size_t> leftRows = LocalTableRows(s_, inner.LeftName);
    if (!rightRows || !leftRows || *rightRows > *leftRows || *leftRows <= limit_) return nullptr;
    try {
      if (!step_) Start();
    } catch (const rt::Error& e) {
      error_ = e;
      return nullptr;
    }
    if (!step_->Keyed()) return nullptr;
    // The key's column on the left table, named alike only once on each.
    const storage::ColumnDescriptor& key = left_.Columns[static_cast<size_t>(step_->LeftKey())];
    auto alike = [&](const storage::ColumnDescriptor& c) {
      return rt::TextEquals(c.TableName, key.TableName) && rt::TextEquals(c.Name, key.Name);
    };
    int32_t at = -1;
    for (size_t i = 0; i < left.Columns.size(); ++i)
      if (alike(left.Columns[i])) {
        if (at >= 0) return nullptr;
        at = static_cast<int32_t>(i);
      }
    if (at < 0 || std::count_if(left_.Columns.begin(), left_.Columns.end(), alike) != 1) return nullptr;
    return [this, at](RowCursor& row) {
      try {
        return step_->HasPartners(row.FieldValueAt(at));
      } catch (const rt::Error&) {
        return true;  // the row is read as it stands, and reports its error there
      }
    };
  }

  SelectRows Run(bool& whereApplied, bool* listApplied) {
    const StatementColumns own(c_);
    SelectClauses all;
    all.SelectList = u"*";
    all.FromText = join_.LeftText;
    try {
      bool innerWhere = false;
      JoinRows(s_, *join_.LeftJoin, all, nested_ ? nested_ : &own, this, innerWhere, nullptr);
    } catch (const rt::Error& e) {
      if (rt::IsError(e, 3075) || rt::IsError(e, rt::kStoppedError)) throw;
      rt::Raise(rt::OnBase(3078), kOpenRecordsetSource,
                u"Cannot find table or query '" + join_.LeftText + u"' in JOIN.");
    }
    if (error_) throw *error_;
    if (!step_) {
      if (std::optional<SelectRows> probed =
              TryIndexJoin(s_, join_, c_, left_, first_, limit_, nested_, whereApplied, listApplied))
        return StreamRows(std::move(*probed), stream_);
      Start();
    }
    return step_->Finish(0, whereApplied, listApplied);
  }

 private:
  void Start() {
    step_.emplace(s_, join_, c_, nested_, project_, left_);
    if (stream_) step_->Out().StreamTo(stream_);
    for (const objects::RowData& l : first_) step_->Probe(l, false);
    first_.clear();
  }

  const SelectSession& s_;
  const JoinClause& join_;
  const SelectClauses& c_;
  const StatementColumns* nested_;
  RowStream* stream_;
  bool project_;
  size_t limit_;
  storage::TableDescriptor left_;
  objects::RowList first_;
  std::optional<JoinStep> step_;
  std::optional<rt::Error> error_;  // this step's first error, raised once the nested join is done
};

// nested: the columns an enclosing join's statement reads, for a join that
// is its left side; stream: where its rows go as they are made.
SelectRows JoinRows(const SelectSession& s, const JoinClause& join, const SelectClauses& c,
                    const StatementColumns* nested, RowStream* stream, bool& whereApplied, bool* listApplied) {
  whereApplied = false;
  if (listApplied) *listApplied = false;
  if (join.LeftJoin) return NestedLeft(s, join, c, nested, stream, listApplied != nullptr).Run(whereApplied, listApplied);
  const bool leftIsJoin = ContainsJoinWord(join.LeftText);
  SideReader left(s, join.LeftText, join.LeftName, leftIsJoin, SideReader::Failure::JoinSide);
  NameSideColumns(left.Descriptor(), leftIsJoin, join.LeftName, join.LeftAlias);
  left.TakeLayout(join.LeftLayout);

  // The first rows tell whether the left side is small enough to probe an
  // index with.
  objects::RowList first;
  objects::RowData row;
  bool more = true;
  const size_t outerLimit = IndexJoinOuterLimit(s, join);
  while (more && first.size() <= outerLimit) {
    more = left.Next(row);
    if (more) first.push_back(std::move(row));
  }
  if (!more)
    if (std::optional<SelectRows> probed =
            TryIndexJoin(s, join, c, left.Descriptor(), first, outerLimit, nested, whereApplied, listApplied))
      return StreamRows(std::move(*probed), stream);

  JoinStep step(s, join, c, nested, listApplied != nullptr, left.Descriptor());
  if (stream) step.Out().StreamTo(stream);
  for (const objects::RowData& l : first) step.Probe(l, false);
  first.clear();
  if (more) step.Out().Restrict(0, left, stream ? stream->LeftKeep(left.Descriptor()) : nullptr);
  while (more && left.Next(row)) step.Probe(row, true);
  return step.Finish(left.Dropped(), whereApplied, listApplied);
}

}  // namespace

SelectRows RunJoin(const SelectSession& s, const JoinClause& join, const SelectClauses& c, bool& whereApplied,
                   bool* listApplied) {
  return JoinRows(s, join, c, nullptr, nullptr, whereApplied, listApplied);
}

std::u16string DescribeJoinBinding(const CompiledTexts& compiled, const JoinClause& join) {
  std::u16string out;
  for (const void* key : {static_cast<const void*>(&join.ProbeRight), static_cast<const void*>(&join)}) {
    const auto b = std::static_pointer_cast<const JoinBinding>(KeptJoinSlot(compiled, key));
    if (!b) continue;
    const size_t leftCount = b->left.Columns.size();
    auto column = [&](int32_t at) {
      const bool left = static_cast<size_t>(at) < leftCount;
      const storage::ColumnDescriptor& c =
          left ? b->left.Columns[static_cast<size_t>(at)] : b->right.Columns[static_cast<size_t>(at) - leftCount];
      const size_t place = left ? static_cast<size_t>(at) : static_cast<size_t>(at) - leftCount;
      return (c.TableName.empty() ? c.Name : c.TableName + u"." + c.Name) + u" (" + (left ? u"left" : u"right") +
             u" column " + rt::IntToText(static_cast<int64_t>(place)) + u")";
    };
    std::u16string line = key == &join ? u"Bound for the hash: " : u"Bound for the index probe: ";
    if (b->forced.size() == 2) line += u"key " + column(b->forced[0]) + u" = " + column(b->forced[1]);
    else line += u"no key";
    line += u"; the joined row holds " + rt::IntToText(static_cast<int64_t>(b->shape.Columns.size())) + u" of " +
            rt::IntToText(static_cast<int64_t>(leftCount + b->right.Columns.size())) + u" columns";
    if (b->rest) line += u"; further ON conjuncts compiled";
    const char16_t* sides[2] = {u"left", u"right"};
    for (int side = 0; side < 2; ++side)
      if (b->filters[side] && !b->filters[side]->tests.empty())
        line += u"; " + rt::IntToText(static_cast<int64_t>(b->filters[side]->tests.size())) +
                u" WHERE conjunct(s) tested on the " + sides[side] + u" rows as read";
    if (b->residual) line += u"; " + rt::IntToText(static_cast<int64_t>(b->residual->size())) + u" left for each pair";
    out += line + u"\n";
  }
  return out;
}

namespace {

// An equality the WHERE condition requires between columns of two FROM
// items, by the positions of its written left and right operands in the
// product's rows.
struct ItemEquality {
  ColumnEquality equality;
  size_t left = 0;
  size_t right = 0;
  size_t predicate = 0;  // its place among the WHERE's RequiredPredicates
};

// The item (0-based) whose columns hold position p; offsets[k] is the first
// column of item k.
size_t ItemOf(const std::vector<size_t>& offsets, size_t p) {
  size_t k = 0;
  while (k + 1 < offsets.size() && offsets[k + 1] <= p) ++k;
  return k;
}

std::vector<ItemEquality> ItemEqualities(const SelectSession& s, const storage::TableDescriptor& d,
                                         const std::vector<size_t>& offsets, std::u16string_view whereText) {
  std::vector<ItemEquality> out;
  static const objects::RowList kNoRows;
  const SelectRowCursor columns(d, kNoRows);  // resolves names as the condition will
  const std::vector<std::u16string> predicates = RequiredPredicates(whereText);
  for (size_t k = 0; k < predicates.size(); ++k) {
    std::optional<ColumnEquality> e = MatchColumnEquality(predicates[k], s.ctx);
    if (!e) continue;
    const int32_t l = columns.OperandColumn(e->Left), r = columns.OperandColumn(e->Right);
    if (l < 0 || r < 0) continue;
    const auto left = static_cast<size_t>(l), right = static_cast<size_t>(r);
    if (ItemOf(offsets, left) == ItemOf(offsets, right)) continue;
    out.push_back({std::move(*e), left, right, k});
  }
  return out;
}

// The equalities of a comma list as read against its product's columns,
// kept beside the plan's trees (JoinSlot) for the runs over the same columns.
struct ProductEqualities {
  storage::TableDescriptor product;
  std::vector<size_t> offsets;
  std::u16string where;
  std::vector<ItemEquality> equalities;
};

std::shared_ptr<const ProductEqualities> EqualitiesOf(const SelectSession& s, const storage::TableDescriptor& product,
                                                      const std::vector<size_t>& offsets, const std::u16string& where,
                                                      const void* slot) {
  if (const std::shared_ptr<const void>& kept = JoinSlot(s.ctx, slot)) {
    auto e = std::static_pointer_cast<const ProductEqualities>(kept);
    if (e->where == where && e->offsets == offsets && storage::SameColumns(e->product, product)) return e;
  }
  auto made = std::make_shared<ProductEqualities>();
  made->equalities = ItemEqualities(s, product, offsets, where);
  made->product.Columns = product.Columns;
  made->product.Layout.Keep(product.Layout);
  made->offsets = offsets;
  made->where = where;
  JoinSlot(s.ctx, slot) = made;
  return made;
}

rt::Variant ValueAt(const objects::RowData& row, size_t i) { return i < row.size() ? row[i] : rt::Variant::Null(); }
const rt::Variant kNullValue = rt::Variant::Null();


// The side's rows (whose columns start at `offset` in the product) by the
// keys under which they can satisfy an equality, one operand of which lies
// in the accumulated columns and the other in the side.
class EqualityHash {
 public:
  // Raises what the keys of a value without a text raise.
  EqualityHash(const objects::RowList& side, size_t offset, const ItemEquality& e, int32_t sideColumn)
      : e_(e), leftInSide_(e.left >= offset), rowColumn_(leftInSide_ ? e.right : e.left), sideColumn_(sideColumn) {
    std::vector<ValueKey> keys;
    for (size_t r = 0; r < side.size(); ++r) {
      const rt::Variant v = sideColumn >= 0 ? ValueAt(side[r], static_cast<size_t>(sideColumn)) : rt::Variant::Null();
      if (rt::IsNullOrEmpty(v)) {
        if (!leftInSide_) nullRight_.push_back(r);  // a Null left operand holds nothing
        continue;
      }
      keys.clear();
      AppendEqualityKeys(v, keys);
      textOnly_ = textOnly_ || keys.size() < 2;
      for (const ValueKey& k : keys) byKey_[k].push_back(r);
      if (leftInSide_ && e.equality.HoldsWithNullRight(v)) leftForNull_.push_back(r);
    }
    if (!textOnly_) places_.Place(byKey_, side.size(), false);
  }

  // True when the equality surely holds for the accumulated row a and the
  // side row b: two equal whole numbers of the Byte, Integer or Long kinds
  // are equal under any comparison.
  bool Holds(const objects::RowData& a, const objects::RowData& b) const {
    if (sideColumn_ < 0 || rowColumn_ >= a.size() || static_cast<size_t>(sideColumn_) >= b.size()) return false;
    int64_t x = 0, y = 0;
    return WholeNumberOf(a[rowColumn_], x) && WholeNumberOf(b[static_cast<size_t>(sideColumn_)], y) && x == y;
  }
  // The equality's predicate bit where Holds, else none.
  uint64_t Decided(const objects::RowData& a, const objects::RowData& b) const {
    return Holds(a, b) ? PredicateBit(e_.predicate) : 0;
  }

  // The side rows (ascending) that can pair with the accumulated row a;
  // false when a's value has no key (every side row may then pair).
  bool Partners(const objects::RowData& a, std::vector<size_t>& partners) const {
    partners.clear();
    const rt::Variant& v = rowColumn_ < a.size() ? a[rowColumn_] : kNullValue;
    if (rt::IsNullOrEmpty(v)) {
      if (leftInSide_) partners = leftForNull_;
      return true;
    }
    size_t lists = 0;  // side lists taken: one is already ascending
    int64_t whole = 0;
    const bool isWhole = WholeNumberOf(v, whole);
    if (isWhole && places_.Placed()) {
      // Every side value has a number: a whole number meets the side rows
      // of that number alone.
      places_.ForEach(whole, [&](size_t r) { partners.push_back(r); });
      lists = partners.empty() ? 0 : 1;
    } else {
      keys_.clear();
      // A number meets a side value by its text only where that value has
      // no number.
      try {
        std::optional<ValueKey> number = isWhole ? ValueKey::OfNumber(static_cast<double>(whole)) : NumberKeyOf(v);
        if (textOnly_ || !number)
          AppendEqualityKeys(v, keys_, true);
        else
          keys_.push_back(std::move(*number));
      } catch (const rt::Error&) {
        return false;
      }
      for (const ValueKey& k : keys_) {
        auto it = byKey_.find(k);
        if (it == byKey_.end()) continue;
        partners.insert(partners.end(), it->second.begin(), it->second.end());
        ++lists;
      }
    }
    if (!leftInSide_ && !nullRight_.empty() && e_.equality.HoldsWithNullRight(v)) {
      partners.insert(partners.end(), nullRight_.begin(), nullRight_.end());
      ++lists;
    }
    if (lists > 1) {
      std::sort(partners.begin(), partners.end());
      partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    }
    return true;
  }

 private:
  const ItemEquality& e_;
  bool leftInSide_;   // the equality's written left operand is the side's
  size_t rowColumn_;  // the accumulated row's operand
  int32_t sideColumn_;  // the side row's operand; -1 when left out
  KeyRows byKey_;
  WholeKeyPlaces places_;            // byKey_'s whole number keys, placed unless textOnly_
  std::vector<size_t> nullRight_;    // side rows whose right operand is Null or Empty
  std::vector<size_t> leftForNull_;  // side rows whose left value holds against a Null right one
  bool textOnly_ = false;            // a side value has no number
  mutable std::vector<ValueKey> keys_;  // scratch of Partners
};

// The equality that pairs item k by hash: the first one between item k and
// an earlier item.
const ItemEquality* EqualityOf(const std::vector<ItemEquality>& equalities, const std::vector<size_t>& offsets,
                               size_t k) {
  for (const ItemEquality& e : equalities)
    if (std::max(ItemOf(offsets, e.left), ItemOf(offsets, e.right)) == k) return &e;
  return nullptr;
}

// The pushed-down tests of each item before the last of a comma list of
// three or more (the last item's are its output's own), bound to the
// columns of the output's binding: kept beside the plan's trees (JoinSlot)
// and taken by every run whose output took the same binding.
struct ItemTests {
  std::shared_ptr<const JoinBinding> binding;
  std::vector<SideTests> items;
};

std::shared_ptr<const ItemTests> TestsOfItems(const SelectSession& s, const SelectClauses& c, const JoinOutput& out,
                                              const std::vector<std::unique_ptr<SideReader>>& readers,
                                              const std::vector<size_t>& offsets, const void* slot) {
  if (const std::shared_ptr<const void>& kept = JoinSlot(s.ctx, slot)) {
    auto t = std::static_pointer_cast<const ItemTests>(kept);
    if (t->binding == out.Binding()) return t;
  }
  auto made = std::make_shared<ItemTests>();
  made->binding = out.Binding();
  const std::vector<std::u16string> predicates = RequiredPredicates(c.WhereText);
  for (size_t k = 0; k + 1 < readers.size(); ++k) {
    const storage::TableDescriptor& item = readers[k]->Descriptor();
    made->items.push_back(
        BindSideTests(s, item, out.LeftPositions(offsets[k], item.Columns.size()), out.Cursor(), predicates));
  }
  // Binding compiles trees, which may have emptied the slots: kept after.
  JoinSlot(s.ctx, slot) = made;
  return made;
}

// The rows of an item that its pushed-down tests keep, of the columns
// marked in `columns` (all when empty).
objects::RowList ReadAll(SideReader& reader, SideFilter& filter, std::vector<bool> columns) {
  reader.Restrict(std::move(columns), filter.AsKeep());
  objects::RowList rows;
  objects::RowData row;
  while (reader.Next(row)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

std::u16string DescribeProductBinding(const CompiledTexts& compiled, const PlanNode& list) {
  const std::vector<std::u16string>& items = list.ItemTexts;
  if (items.size() < 2) return {};
  const auto e = std::static_pointer_cast<const ProductEqualities>(KeptJoinSlot(compiled, &items.front()));
  const auto b = std::static_pointer_cast<const JoinBinding>(KeptJoinSlot(compiled, &items));
  if (!e || !b) return {};
  auto count = [](size_t n) { return rt::IntToText(static_cast<int64_t>(n)); };
  std::u16string line = u"Bound for the product:";
  for (size_t k = 1; k < items.size(); ++k) {
    const ItemEquality* eq = EqualityOf(e->equalities, e->offsets, k);
    line += u" " + rt::Trim(items[k]) +
            (eq ? u" by hash on " + eq->equality.Left + u" = " + eq->equality.Right : std::u16string(u" with every row")) +
            u";";
  }
  line += u" the joined row holds " + count(b->shape.Columns.size()) + u" of " +
          count(b->left.Columns.size() + b->right.Columns.size()) + u" columns";
  size_t tests = 0;
  for (const std::optional<SideTests>& f : b->filters)
    if (f) tests += f->tests.size();
  if (const auto t = std::static_pointer_cast<const ItemTests>(KeptJoinSlot(compiled, &items.back())))
    for (const SideTests& item : t->items) tests += item.tests.size();
  line += u"; " + count(tests) + u" WHERE conjunct(s) tested on the items' rows as read";
  if (b->residual) line += u"; " + count(b->residual->size()) + u" left for each pair";
  return line + u"\n";
}

SelectRows RunCrossProduct(const SelectSession& s, const PlanNode& list, const SelectClauses& c, bool& whereApplied,
                           bool* listApplied) {
  whereApplied = false;
  if (listApplied) *listApplied = false;
  const std::vector<std::u16string>& items = list.ItemTexts;
  std::vector<std::unique_ptr<SideReader>> readers;
  storage::TableDescriptor product;
  std::vector<size_t> offsets;
  bool planned = list.Layout && list.LeadLayout && list.Inputs.size() == items.size();
  for (size_t k = 0; k < items.size(); ++k) {
    std::u16string name, alias;
    ParseTableReference(items[k], name, alias);
    readers.push_back(std::make_unique<SideReader>(s, items[k], name, false, SideReader::Failure::FromItem));
    NameSideColumns(readers.back()->Descriptor(), false, name, alias);
    planned = planned && readers.back()->TakeLayout(list.Inputs[k].Layout);
    offsets.push_back(product.Columns.size());
    const auto& columns = readers.back()->Descriptor().Columns;
    product.Columns.insert(product.Columns.end(), columns.begin(), columns.end());
  }
  // Every item as the plan found it: so are the products of their columns.
  if (planned) {
    list.Layout->Give(product);
    NoteLayoutTaken(s.ctx, list.Layout);
  }
  // Kept under the list's first item (the list itself keeps the output's binding).
  const std::shared_ptr<const ProductEqualities> paired =
      EqualitiesOf(s, product, offsets, c.WhereText, &items.front());
  const std::vector<ItemEquality>& equalities = paired->equalities;

  // The last item is paired with each row of the product of the items
  // before it as JoinOutput builds the rows.
  const size_t last = items.size() - 1;
  storage::TableDescriptor before;
  before.Columns.assign(product.Columns.begin(), product.Columns.begin() + static_cast<std::ptrdiff_t>(offsets[last]));
  if (planned) list.LeadLayout->Give(before);
  SideReader& lastReader = *readers[last];
  const ItemEquality* e = EqualityOf(equalities, offsets, last);
  std::vector<int32_t> forced;
  size_t sideColumn = 0;
  if (e) {
    sideColumn = (e->left >= offsets[last] ? e->left : e->right) - offsets[last];
    forced = {static_cast<int32_t>(offsets[last] + sideColumn)};
  }
  JoinOutput out(s, c, before, lastReader.Descriptor(), forced, true, true, std::u16string(), listApplied != nullptr,
                 nullptr, &items);

  // The items between the first and the last, read whole, each filtered by
  // its own tests as it is read and hashed on the equality that ties it to
  // an earlier item; the first item's rows, read one at a time, are then
  // extended through them as the last item pairs the rows before it.
  struct Middle {
    std::unique_ptr<SideFilter> filter;
    objects::RowList rows;
    std::optional<EqualityHash> hash;  // none: every row may pair
    std::vector<size_t> partners;      // scratch of the extension at this item
  };
  std::vector<std::unique_ptr<Middle>> middles;
  std::vector<bool> firstColumns;
  if (last > 1) {
    const std::shared_ptr<const ItemTests> tested = TestsOfItems(s, c, out, readers, offsets, &items.back());
    for (size_t k = 0; k < last; ++k) {
      const storage::TableDescriptor& item = readers[k]->Descriptor();
      const std::vector<int32_t> positions = out.LeftPositions(offsets[k], item.Columns.size());
      // The columns the output reads, and those the equalities pair by.
      std::vector<bool> columns(positions.size());
      for (size_t i = 0; i < positions.size(); ++i) columns[i] = positions[i] >= 0;
      for (const ItemEquality& eq : equalities)
        for (size_t p : {eq.left, eq.right})
          if (p >= offsets[k] && p - offsets[k] < columns.size()) columns[p - offsets[k]] = true;
      auto m = std::make_unique<Middle>();
      m->filter = std::make_unique<SideFilter>(s, tested->items[k]);
      if (k == 0) {
        firstColumns = std::move(columns);
      } else {
        m->rows = ReadAll(*readers[k], *m->filter, std::move(columns));
        if (const ItemEquality* ek = EqualityOf(equalities, offsets, k)) {
          try {
            const size_t column = (ek->left >= offsets[k] ? ek->left : ek->right) - offsets[k];
            m->hash.emplace(m->rows, offsets[k], *ek, static_cast<int32_t>(column));
          } catch (const rt::Error& e) {
            if (rt::IsError(e, rt::kStoppedError)) throw;
            // A value without a key: every pair is formed and the condition
            // reports the value as it would without the join.
          }
        }
      }
      middles.push_back(std::move(m));
    }
  }

  objects::RowList side;
  objects::RowData row;
  out.Restrict(1, lastReader);
  while (lastReader.Next(row)) side.push_back(out.KeepRight(std::move(row)));
  std::optional<EqualityHash> hash;
  if (e) {
    try {
      hash.emplace(side, offsets[last], *e, out.KeptRightIndex(sideColumn));
    } catch (const rt::Error&) {
      // A value without a key: every pair is formed (as above).
    }
  }

  size_t read = 0;
  std::vector<size_t> partners;
  // tested: the reader has applied the first item's pushed-down tests;
  // held: the predicates the middle items' hashes decided (PredicateBit).
  auto pair = [&](const objects::RowData& a, bool tested, uint64_t held) {
    ++read;
    if (!tested && !out.SidePasses(0, a, held)) return;
    if (hash && hash->Partners(a, partners)) {
      for (size_t r : partners) out.Offer(&a, &side[r], held | hash->Decided(a, side[r]));
    } else {
      for (const objects::RowData& b : side) out.Offer(&a, &b, held);
    }
  };
  if (last > 1) {
    // Each row of the first item, then of the items after it that it can
    // pair with, in the cross product's order: built in one row, each item
    // written over the place of the one before. An equality a middle
    // item's hash decided is not tested again on the pairs made from it.
    // The values are assigned over the ones before, whose storage a text
    // of no greater length reuses.
    objects::RowData built(offsets[last]);
    std::function<void(size_t, uint64_t)> extend = [&](size_t k, uint64_t held) {
      if (k == last) return pair(built, false, held);
      Middle& m = *middles[k];
      auto with = [&](const objects::RowData& b) {
        s.ctx.CheckStop();
        const uint64_t decided = m.hash ? held | m.hash->Decided(built, b) : held;
        for (size_t i = 0; i < offsets[k + 1] - offsets[k]; ++i) built[offsets[k] + i] = i < b.size() ? b[i] : kNullValue;
        extend(k + 1, decided);
      };
      if (m.hash && m.hash->Partners(built, m.partners)) {
        for (size_t r : m.partners) with(m.rows[r]);
      } else {
        for (const objects::RowData& b : m.rows) with(b);
      }
    };
    readers[0]->Restrict(std::move(firstColumns), middles[0]->filter->AsKeep());
    while (readers[0]->Next(row)) {
      for (size_t i = 0; i < offsets[1]; ++i) built[i] = i < row.size() ? std::move(row[i]) : rt::Variant::Null();
      extend(1, 0);
    }
  } else {
    out.Restrict(0, *readers[0]);
    while (readers[0]->Next(row)) pair(row, true, 0);
    read += readers[0]->Dropped();  // rows its tests dropped were read too
  }
  SelectRows result = out.Finish(read, whereApplied, listApplied);
  result.Descriptor.RowCount = static_cast<int32_t>(result.RowCount());
  return result;
}

}  // namespace sql
