#include "engine/sql/select_plan.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/result_rows.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/row_format.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/join_sides.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

// An index of the table whose first key column is this one: the lookups
// of the executor use no other.
bool Indexed(const storage::TableDescriptor& d, std::u16string_view column) {
  for (const storage::IndexDescriptor& ix : d.Indexes)
    if (!ix.Columns.empty() && rt::TextEquals(ix.Columns[0], column)) return true;
  return false;
}

const storage::ColumnDescriptor* ColumnNamed(const storage::TableDescriptor& d, std::u16string_view bare) {
  for (const storage::ColumnDescriptor& c : d.Columns)
    if (rt::TextEquals(c.Name, bare)) return &c;
  return nullptr;
}

bool IsOrderedIndexType(int32_t type) {
  namespace ct = rows::coltype;
  return type == ct::kByte || type == ct::kInteger || type == ct::kLong || type == ct::kBigInt ||
         type == ct::kSingle || type == ct::kDouble || type == ct::kDateTime;
}

// The first IN list of the condition's parts joined by AND at the top that
// tests a column of the table; empty when none.
std::u16string KeyListColumn(const CondNode& c, const std::u16string& name, const std::u16string& alias) {
  if (c.kind == CondNode::Kind::And) {
    std::u16string column = c.A ? KeyListColumn(*c.A, name, alias) : std::u16string();
    return column.empty() && c.B ? KeyListColumn(*c.B, name, alias) : column;
  }
  if (c.kind != CondNode::Kind::InList || c.Negated || c.ItemsError || c.Items.empty() || c.LookupColumn.Bare.empty())
    return {};
  return NamesTheTable(c.LookupColumn.Text, name, alias) ? c.LookupColumn.Bare : std::u16string();
}

// A literal bound of a range: a number or a date written in the text (a
// date before day 0 compares by its time, which its serial does not follow).
bool IsLiteralBound(const ExprTree& e) {
  if (!e || e->kind != ExprNode::Kind::Value) return false;
  if (e->Value.isDate()) return rt::ToDouble(e->Value) >= 0;
  return e->Value.isNumberKind();
}

// The column of the table that the range lookup reads: the first that one
// of the condition's parts joined by AND at the top bounds by a comparison
// with a literal, or by BETWEEN two literals; empty when none.
std::u16string RangeColumn(const CondNode& c, const std::u16string& name, const std::u16string& alias) {
  if (c.kind == CondNode::Kind::And) {
    std::u16string column = c.A ? RangeColumn(*c.A, name, alias) : std::u16string();
    return column.empty() && c.B ? RangeColumn(*c.B, name, alias) : column;
  }
  if (c.kind == CondNode::Kind::Compare && !c.LookupColumn.Bare.empty() && c.CompareOp != CondNode::Op::Ne &&
      NamesTheTable(c.LookupColumn.Text, name, alias) &&
      (c.RightForm == CondNode::Right::Number ||
       (c.RightForm == CondNode::Right::Expression && IsLiteralBound(c.RightExpr))))
    return c.LookupColumn.Bare;
  if (c.kind == CondNode::Kind::Between && !c.Negated && c.Operand && c.Operand->kind == ExprNode::Kind::Column &&
      !c.Operand->Column.Bare.empty() && NamesTheTable(c.Operand->Column.Text, name, alias) &&
      IsLiteralBound(c.Low) && IsLiteralBound(c.High))
    return c.Operand->Column.Bare;
  return {};
}

void AddAccesses(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& d,
                 const std::u16string& name, const std::u16string& alias, PlanNode& leaf);

// The column of a WHERE that is one "column = literal" of the table; empty
// when it is none.
std::u16string KeyEqualityColumn(const std::u16string& where, const std::u16string& name, const std::u16string& alias) {
  std::u16string column;
  rt::Variant value;
  if (TokenizePredicate(where, name, column, value) ||
      (!rt::TextEquals(alias, name) && TokenizePredicate(where, alias, column, value)))
    return column;
  return {};
}

// The index accesses that may serve the statement's rows of a local table:
// each one's own lookup still decides at run time whether it does, so these
// are the shapes it could take, over a column that has an index.
void PlanAccesses(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& d,
                  const std::u16string& name, const std::u16string& alias, PlanNode& leaf) {
  if (!c.GroupByText.empty()) return;
  try {
    AddAccesses(s, c, d, name, alias, leaf);
  } catch (const rt::Error&) {
    leaf.Accesses.clear();  // the run reports what the texts raise; the scan answers
  }
}

void AddAccesses(const SelectSession& s, const SelectClauses& c, const storage::TableDescriptor& d,
                 const std::u16string& name, const std::u16string& alias, PlanNode& leaf) {
  auto add = [&](PlanOp op, const std::u16string& column) {
    if (Indexed(d, column)) leaf.Accesses.emplace_back(op, column);
  };
  if (IsStoredCountShape(c)) leaf.Accesses.emplace_back(PlanOp::StoredCount, std::u16string());
  if (!c.WhereText.empty()) {
    if (const std::u16string column = KeyEqualityColumn(c.WhereText, name, alias); !column.empty())
      add(PlanOp::IndexLookup, column);
    CondTree where;
    try {
      where = CachedCondition(c.WhereText, s.ctx);
    } catch (const rt::Error&) {
      // The run reports what the condition raises; no index serves it.
    }
    if (where) {
      const std::u16string list = KeyListColumn(*where, name, alias);
      if (!list.empty()) add(PlanOp::IndexInList, list);
      const storage::ColumnDescriptor* col = ColumnNamed(d, RangeColumn(*where, name, alias));
      if (col && IsOrderedIndexType(col->Type)) {
        add(PlanOp::IndexRange, col->Name);
        leaf.RangeResidual = KeyRangeResidualText(*where, c.WhereText, d, name, alias);
      }
      const std::u16string text = TextPrefixColumn(*where, d, name, alias);
      if (!text.empty()) add(PlanOp::IndexTextPrefix, text);
    }
  }
  if (c.TopCount > 0 && !c.Percent && !c.Distinct && !c.OrderByText.empty()) {
    const std::vector<std::u16string> items = SplitTopLevelCommas(c.OrderByText);
    bool descending = false;
    const std::u16string head = items.empty() ? std::u16string() : OrderByItemHead(items[0], descending);
    if (!head.empty() && IsSingleName(head) && NamesTheTable(head, name, alias)) {
      const storage::ColumnDescriptor* col = ColumnNamed(d, GetBareName(head));
      if (col && IsOrderedIndexType(col->Type)) add(PlanOp::IndexOrderedTop, col->Name);
    }
  }
}

// The columns an index access decodes: those the statement's texts name
// (all of them where it may read any).
std::vector<bool> NamedColumns(const SelectClauses& c, const storage::TableDescriptor& d) {
  const StatementColumns named(c);
  std::vector<bool> columns(d.Columns.size());
  for (size_t i = 0; i < d.Columns.size(); ++i) columns[i] = named.Reads(d.Columns[i]);
  if (std::all_of(columns.begin(), columns.end(), [](bool b) { return b; })) columns.clear();
  return columns;
}

// A FROM source by name: a saved query, else a table (with the index
// accesses that may serve a local one).
PlanNode LeafOf(const SelectSession& s, const SelectClauses* c, const std::u16string& name,
                const std::u16string& alias) {
  PlanNode leaf;
  leaf.Source = name;
  leaf.Alias = alias;
  if (FindQueryQuietly(s.db, name)) {
    leaf.Op = PlanOp::SavedQuery;
    return leaf;
  }
  leaf.Op = PlanOp::Scan;
  leaf.Layout = PlanLayoutOf(s.db, name);
  if (c)
    if (std::shared_ptr<objects::TableDef> table = FindTableQuietly(s.db, name); table && !table->IsLinked()) {
      PlanAccesses(s, *c, table->Descriptor, name, alias.empty() ? name : alias, leaf);
      if (!leaf.Accesses.empty()) leaf.AccessColumns = NamedColumns(*c, table->Descriptor);
    }
  return leaf;
}

// A qualified name in WHERE must name the one table read or its alias. The
// statement sees no other row: inside a subquery, a name of the outer
// query's table would otherwise be read from this table's column of the
// same name.
void RefuseForeignQualifiers(const CondNode& where, std::u16string_view table, std::u16string_view alias) {
  ForEachColumn(where, [&](const ColumnRef& ref) {
    if (ref.Bare.empty()) return;
    const std::u16string qualifier = GetNameQualifier(ref.Text);
    if (qualifier.empty() || rt::TextEquals(qualifier, table) || rt::TextEquals(qualifier, alias)) return;
    rt::Raise(3085, kOpenRecordsetSource,
              u"Undefined function or expression '" + ref.Text + u"': '" + qualifier +
                  u"' names no table this SELECT reads. A subquery reads only its own tables; join the outer "
                  u"table instead.");
  });
}

// How the statement's one table is read: what the walk of its pages does
// as it reads (test WHERE, make the select list) and which columns it
// decodes. A table the plan cannot find is left to the run, which reports
// it missing.
void PlanTableRead(const SelectSession& s, const SelectPlan& plan, const std::vector<PlanOp>& steps, PlanNode& leaf) {
  const std::shared_ptr<objects::TableDef> table = FindTableQuietly(s.db, leaf.Source);
  if (!table) return;
  const SelectClauses& c = plan.Clauses;
  const CondTree where = c.WhereText.empty() ? nullptr : CachedCondition(c.WhereText, s.ctx);
  if (where) RefuseForeignQualifiers(*where, leaf.Source, leaf.Alias.empty() ? leaf.Source : leaf.Alias);
  leaf.Linked = table->IsLinked();
  if (steps.empty()) return;
  if (leaf.Linked) {
    // The back end's own index may serve one "column = literal".
    if (where && c.GroupByText.empty())
      if (const std::u16string column =
              KeyEqualityColumn(c.WhereText, leaf.Source, leaf.Alias.empty() ? leaf.Source : leaf.Alias);
          !column.empty())
        leaf.Accesses.emplace_back(PlanOp::IndexLookup, column);
    return;
  }
  // A condition of the current row alone is tested as each row is read,
  // before the row is built; an aggregate in it needs the rows.
  leaf.FilterOnRead = !where || ForEachColumn(*where, [](const ColumnRef&) {});
  leaf.ProjectOnRead = leaf.FilterOnRead && !plan.SourceOrder;
  leaf.KeepLocators = std::find(steps.begin(), steps.end(), PlanOp::Project) == steps.end() &&
                      std::find(steps.begin(), steps.end(), PlanOp::Group) == steps.end() && !c.Distinct;
  // Sorting by a column the list leaves out reads every column.
  if (!leaf.FilterOnRead || plan.SourceOrder) return;
  storage::TableDescriptor d = table->Descriptor;
  if (!leaf.Alias.empty() && !rt::TextEquals(leaf.Alias, leaf.Source))
    for (auto& col : d.Columns) col.TableName = leaf.Alias;
  rt::IgnoreErrors(u"every column is read; the run reports what the select list gets wrong",
                   [&] { leaf.ReadColumns = SelectListColumns(s, c, d); });
}

// The items of a select list without FROM: a single literal keeps its
// literal value, anything else is evaluated at each run. Each column is
// named by its alias or "ExprResult" (the later unnamed ones "ExprResult1",
// "ExprResult2", ...).
std::vector<ScalarItem> ScalarItems(const std::u16string& selectList) {
  std::vector<ScalarItem> out;
  const std::vector<std::u16string> items = SplitTopLevelCommas(selectList);
  for (size_t k = 0; k < items.size(); ++k) {
    ScalarItem item;
    std::u16string expression, alias;
    const bool named = SplitSelectAlias(items[k], expression, alias);
    item.Name = named ? alias : (k == 0 ? std::u16string(u"ExprResult") : u"ExprResult" + rt::IntToText(int64_t(k)));
    const std::u16string t = rt::Trim(expression);
    const std::u16string upper = rt::UpperCase(t);
    const bool literal = IsQuotedLiteral(t) || IsSqlNumberLiteral(t) || upper == u"NULL" || upper == u"TRUE" ||
                         upper == u"YES" || upper == u"FALSE" || upper == u"NO" ||
                         (t.size() >= 3 && t.front() == u'#' && t.back() == u'#' &&
                          t.find(u'#', 1) == t.size() - 1 &&
                          ParseSqlDateText(std::u16string_view(t).substr(1, t.size() - 2)));
    if (literal) item.Literal = ParseSqlLiteral(t);
    item.Expression = t;
    out.push_back(std::move(item));
  }
  return out;
}

bool IsNumberKeyType(int32_t type) { return type >= 2 && type <= 7; }

// The index a small left side may probe the right table with: a
// single-column index on a number column the ON key names on that side.
void PlanRightProbe(const SelectSession& s, JoinClause& join, PlanNode& right) {
  join.ProbeRight = false;
  if (right.Op != PlanOp::Scan || join.Type == u"RIGHT") return;
  std::shared_ptr<objects::TableDef> table = FindTableQuietly(s.db, join.RightName);
  if (!table || table->IsLinked()) return;
  const storage::TableDescriptor& d = table->Descriptor;
  for (const std::u16string* key : {&join.RightColumn, &join.LeftColumn}) {
    const storage::ColumnDescriptor* col = key->empty() ? nullptr : ColumnNamed(d, *key);
    if (!col || !IsNumberKeyType(col->Type)) continue;
    for (const storage::IndexDescriptor& ix : d.Indexes)
      if (ix.Columns.size() == 1 && rt::TextEquals(ix.Columns[0], col->Name)) {
        right.Accesses.emplace_back(PlanOp::IndexLookup, col->Name);
        join.ProbeRight = true;
        return;
      }
  }
}

PlanNode JoinOf(const SelectSession& s, const std::u16string& fromText, JoinClause join) {
  PlanNode node;
  node.Op = PlanOp::Join;
  node.Source = fromText;
  if (join.LeftJoin) {
    // The nested join runs from the clause planned here.
    node.Inputs.push_back(JoinOf(s, join.LeftText, *join.LeftJoin));
    join.LeftJoin = std::make_shared<const JoinClause>(node.Inputs.back().Join);
  } else {
    node.Inputs.push_back(LeafOf(s, nullptr, join.LeftName, join.LeftAlias));
    join.LeftLayout = node.Inputs.back().Layout;
  }
  JoinClause side;
  if (ContainsJoinWord(join.RightText) && ParseJoinClause(join.RightText, side)) {
    node.Inputs.push_back(JoinOf(s, join.RightText, std::move(side)));
    join.ProbeRight = false;
  } else {
    node.Inputs.push_back(LeafOf(s, nullptr, join.RightName, join.RightAlias));
    join.RightLayout = node.Inputs.back().Layout;
    PlanRightProbe(s, join, node.Inputs.back());
  }
  node.Join = std::move(join);
  return node;
}

const char16_t* AccessName(PlanOp op) {
  switch (op) {
    case PlanOp::IndexLookup: return u"IndexLookup";
    case PlanOp::IndexInList: return u"IndexInList";
    case PlanOp::IndexRange: return u"IndexRange";
    case PlanOp::IndexTextPrefix: return u"IndexTextPrefix";
    case PlanOp::StoredCount: return u"StoredCount";
    default: return u"IndexOrderedTop";
  }
}

void Describe(const PlanNode& n, std::u16string& out) {
  switch (n.Op) {
    case PlanOp::Scalar: out += u"Scalar"; return;
    case PlanOp::QueryText: out += u"QueryText(" + n.Source + u")"; return;
    case PlanOp::SavedQuery: out += u"SavedQuery(" + n.Source + u")"; return;
    case PlanOp::Join:
    case PlanOp::CrossProduct:
      out += n.Op == PlanOp::Join ? (n.Join.Type + u"Join(") : std::u16string(u"CrossProduct(");
      for (size_t i = 0; i < n.Inputs.size(); ++i) {
        if (i) out += u", ";
        Describe(n.Inputs[i], out);
      }
      out += u")";
      return;
    default: break;
  }
  out += u"Scan(" + n.Source;
  for (size_t i = 0; i < n.Accesses.size(); ++i) {
    const auto& [op, column] = n.Accesses[i];
    out += i ? u", " : u": ";
    out += AccessName(op);
    if (op != PlanOp::StoredCount) out += u" " + column;
  }
  out += u")";
}

void AddLine(std::u16string& out, int depth, std::u16string_view text) {
  out.append(static_cast<size_t>(depth) * 2, u' ');
  out += text;
  out += u'\n';
}

std::u16string QualifiedKey(const std::u16string& qualifier, const std::u16string& column) {
  return qualifier.empty() ? column : qualifier + u"." + column;
}

// A FROM item: "Table Items AS i", a saved query, with its accesses. A
// comma list's item is held as written, its alias with it.
std::u16string LeafLine(const PlanNode& n, bool commaItem) {
  std::u16string line = n.Op == PlanOp::SavedQuery ? u"SavedQuery " : u"Table ";
  line += commaItem ? rt::Trim(n.Source) : n.Source;
  if (!commaItem && !n.Alias.empty() && !rt::TextEquals(n.Alias, n.Source)) line += u" AS " + n.Alias;
  if (n.Op != PlanOp::SavedQuery) {
    std::u16string accesses;
    // The stored count reads no column: the table's definition keeps it.
    for (const auto& [op, column] : n.Accesses)
      accesses += (accesses.empty() ? u"" : u", ") + std::u16string(AccessName(op)) +
                  (op == PlanOp::StoredCount ? std::u16string() : u"(" + column + u")");
    line += accesses.empty() ? std::u16string(u": Scan") : u": " + accesses + u", else Scan";
  }
  return line;
}

// Under a source whose copy of its columns a run numbered with the plan's
// layout: the names resolved over its rows at that run hold for the next.
constexpr std::u16string_view kNamesKept = u"Names resolved at the first run, kept under the plan's layout";

// compiled: the plan's trees; ran: the clause a run joins by, for a join
// (a nested join's is its enclosing clause's LeftJoin).
void DescribeSource(const PlanNode& n, int depth, std::u16string& out, const SavedQueryPlanFn& savedQueryPlan,
                    const CompiledTexts* compiled, const JoinClause* ran, bool commaItem = false) {
  switch (n.Op) {
    case PlanOp::Scalar: AddLine(out, depth, u"OneRow"); return;
    case PlanOp::QueryText: AddLine(out, depth, u"SavedQuery " + n.Source + u": its SQL runs"); return;
    case PlanOp::Join: {
      const JoinClause& j = n.Join;
      std::u16string line = j.Type + u"Join";
      if (!j.LeftColumn.empty())
        line += u" ON " + QualifiedKey(j.LeftQualifier, j.LeftColumn) + u" = " +
                QualifiedKey(j.RightQualifier, j.RightColumn);
      if (!j.RestCondition.empty()) line += u" AND " + j.RestCondition;
      line += j.ProbeRight && j.Type != u"RIGHT" ? u": hash of the right side, or its index probed per left row"
                                                  : u": hash of the right side";
      // The partner check the run makes on the nested join's first table.
      if (MayPassOverRowsWithoutPartner(j) && !j.LeftJoin->LeftName.empty() &&
          QualifierNamesSide(j.LeftQualifier, j.LeftJoin->LeftName, j.LeftJoin->LeftAlias))
        line += u"; where the right side is no larger than " + j.LeftJoin->LeftName + u", its rows whose " +
                j.LeftColumn + u" finds no partner here are passed over before the nested join";
      AddLine(out, depth, line);
      // What a run of this plan bound the join to.
      if (compiled && ran) {
        const std::u16string bound = DescribeJoinBinding(*compiled, *ran);
        for (size_t at = 0; at < bound.size();) {
          const size_t end = bound.find(u'\n', at);
          AddLine(out, depth + 1, std::u16string_view(bound).substr(at, end - at));
          at = end + 1;
        }
      }
      for (const PlanNode& input : n.Inputs)
        DescribeSource(input, depth + 1, out, savedQueryPlan, compiled,
                       ran && &input == &n.Inputs.front() ? ran->LeftJoin.get() : nullptr);
      return;
    }
    case PlanOp::CrossProduct:
      AddLine(out, depth, u"CrossProduct: hash-joined on the equalities WHERE requires");
      if (compiled) {
        if (const std::u16string bound = DescribeProductBinding(*compiled, n); !bound.empty())
          AddLine(out, depth + 1, std::u16string_view(bound).substr(0, bound.size() - 1));
        if (LayoutTaken(*compiled, n.Layout.get())) AddLine(out, depth + 1, kNamesKept);
      }
      for (const PlanNode& input : n.Inputs)
        DescribeSource(input, depth + 1, out, savedQueryPlan, compiled, nullptr, true);
      return;
    default: break;
  }
  AddLine(out, depth, LeafLine(n, commaItem));
  if (compiled && LayoutTaken(*compiled, n.Layout.get())) AddLine(out, depth + 1, kNamesKept);
  if (n.Op != PlanOp::SavedQuery || !savedQueryPlan) return;
  // The query's own tree, one level deeper.
  const std::u16string inner = savedQueryPlan(n.Source);
  for (size_t at = 0; at < inner.size();) {
    const size_t end = std::min(inner.find(u'\n', at), inner.size());
    AddLine(out, depth + 1, std::u16string_view(inner).substr(at, end - at));
    at = end + 1;
  }
}

// Where the source's rows meet WHERE: as the table's pages are read, on
// the rows an index gave, on the rows read, or on each joined row.
std::u16string WhereFilterIsChecked(const PlanNode& source) {
  switch (source.Op) {
    case PlanOp::Join:
    case PlanOp::CrossProduct: return u" (on each joined row as it is made)";
    case PlanOp::Scan: break;
    default: return u" (on the source's rows)";
  }
  if (source.Linked) return u" (on the rows the linked table gives)";
  const std::u16string read = source.FilterOnRead ? u"as each row is read" : u"on the rows read";
  if (source.Accesses.empty()) return u" (" + read + u")";
  // What a range walk that is the first access leaves to test, where its
  // span decides a part.
  std::u16string range;
  const auto& [op, column] = source.Accesses.front();
  if (op == PlanOp::IndexRange && source.RangeResidual)
    range = source.RangeResidual->empty()
                ? u"; the rows IndexRange(" + column + u") gives hold it whole"
                : u"; on the rows IndexRange(" + column + u") gives only " + *source.RangeResidual;
  return u" (on the rows an index gives, else " + read + range + u")";
}

// How the sort of the result keeps its rows. Over the rows of one table
// whose select list is made as they are read, without DISTINCT or TOP, the
// result's own store is sorted, which past a bound of memory holds its rows
// in a scratch file and sorts them in runs there.
std::u16string SortHow(const SelectPlan& plan, const std::u16string& how) {
  const SelectClauses& c = plan.Clauses;
  const PlanNode& source = plan.Operators->Source;
  const std::u16string list = rt::Trim(c.SelectList);
  if (source.Op != PlanOp::Scan || !source.ProjectOnRead || c.Distinct || c.TopCount > 0 || list.empty() ||
      list == u"*")
    return how;
  return u" (in memory, or in sorted runs on scratch files past " +
         rt::IntToText(static_cast<int64_t>(objects::ResultRows::kSortedResidentBytes >> 20)) + u" MiB of rows)";
}

}  // namespace

std::u16string DescribePlanTree(const SelectPlan& plan, const SavedQueryPlanFn& savedQueryPlan) {
  std::u16string out;
  if (!plan.Operators) return out;
  const PlanOperators& ops = *plan.Operators;
  const SelectClauses& c = plan.Clauses;
  // How a sort keeps its rows: TOP n without PERCENT keeps only n.
  const std::u16string how = c.TopCount > 0 && !c.Percent
                                 ? u" (in memory, a heap of the first " + rt::IntToText(int64_t{c.TopCount}) + u" rows)"
                                 : std::u16string(u" (in memory)");
  int depth = 0;
  for (auto step = ops.Steps.rbegin(); step != ops.Steps.rend(); ++step, ++depth) {
    switch (*step) {
      case PlanOp::TopN:
        AddLine(out, depth, u"Top " + rt::IntToText(int64_t{c.TopCount}) + (c.Percent ? u" Percent" : u""));
        break;
      case PlanOp::Sort:
        // After a source sort the rows keep its order.
        AddLine(out, depth,
                u"Sort: " + c.OrderByText +
                    (plan.SourceOrder ? std::u16string(u" (the source sort's order)") : SortHow(plan, how)));
        break;
      case PlanOp::Distinct: AddLine(out, depth, u"Distinct"); break;
      case PlanOp::Group:
        AddLine(out, depth,
                u"Group by " + c.GroupByText + (c.HavingText.empty() ? u"" : u" having " + c.HavingText) + u": " +
                    rt::Trim(c.SelectList));
        break;
      case PlanOp::Project: AddLine(out, depth, u"Project: " + rt::Trim(c.SelectList)); break;
      case PlanOp::SourceSort:
        AddLine(out, depth, u"Sort source rows: " + plan.SourceOrder.value_or(u"") + how);
        break;
      default: AddLine(out, depth, u"Filter: " + c.WhereText + WhereFilterIsChecked(ops.Source)); break;
    }
  }
  DescribeSource(ops.Source, depth, out, savedQueryPlan, plan.Compiled.get(),
                 ops.Source.Op == PlanOp::Join ? &ops.Source.Join : nullptr);
  return out;
}

std::shared_ptr<const PlanOperators> BuildPlanOperators(const SelectSession& s, const SelectPlan& plan) {
  auto ops = std::make_shared<PlanOperators>();
  const SelectClauses& c = plan.Clauses;
  if (plan.Scalar) {
    ops->Source.Op = PlanOp::Scalar;
    ops->Source.Items = ScalarItems(c.SelectList);
    return ops;
  }
  if (!plan.IsSelect)
    if (const std::shared_ptr<objects::QueryDef> query = FindQueryQuietly(s.db, plan.SourceName)) {
      // A saved query's name runs the query's SQL, unless that SQL is the
      // name itself (its QueryDef then answers).
      const std::u16string sql = rt::Trim(query->SQL);
      if (!sql.empty() && rt::UpperCase(sql) != rt::UpperCase(plan.Text)) {
        ops->Source.Op = PlanOp::QueryText;
        ops->Source.Source = query->Name;
        ops->Source.Text = sql;
        return ops;
      }
    }
  JoinClause join;
  if (ParseJoinClause(c.FromText, join)) {
    ops->Source = JoinOf(s, c.FromText, std::move(join));
  } else {
    std::u16string name = plan.SourceName, alias = plan.Alias;
    std::vector<std::u16string> items;
    if (c.FromText.find(u',') != std::u16string::npos)
      for (const std::u16string& item : SplitCommaList(c.FromText))
        if (!item.empty()) items.push_back(item);
    if (items.size() > 1) {
      ops->Source.Op = PlanOp::CrossProduct;
      ops->Source.Source = c.FromText;
      for (const std::u16string& item : items) {
        ParseTableReference(item, name, alias);
        PlanNode leaf = LeafOf(s, nullptr, name, alias);
        leaf.Source = item;  // the item as written: the product reads it so
        ops->Source.Inputs.push_back(std::move(leaf));
        ops->Source.ItemTexts.push_back(item);
      }
      ops->Source.Layout = std::make_shared<const PlanLayout>(0);
      ops->Source.LeadLayout = std::make_shared<const PlanLayout>(0);
    } else {
      if (items.size() == 1) ParseTableReference(items[0], name, alias);
      ops->Source = LeafOf(s, &c, name, alias);
    }
  }

  const std::u16string list = rt::Trim(c.SelectList);
  const bool star = list.empty() || list == u"*";
  if (!c.WhereText.empty()) ops->Steps.push_back(PlanOp::Filter);
  if (plan.SourceOrder && !star) ops->Steps.push_back(PlanOp::SourceSort);
  if (!c.GroupByText.empty()) ops->Steps.push_back(PlanOp::Group);
  else if (!star) ops->Steps.push_back(PlanOp::Project);
  if (c.Distinct) ops->Steps.push_back(PlanOp::Distinct);
  if (!c.OrderByText.empty()) ops->Steps.push_back(PlanOp::Sort);
  if (c.TopCount > 0) ops->Steps.push_back(PlanOp::TopN);
  if (ops->Source.Op == PlanOp::Scan) PlanTableRead(s, plan, ops->Steps, ops->Source);
  return ops;
}

namespace {

void NoteLeafReads(objects::Database& db, const PlanNode& n, bool commaItem, std::vector<DefinitionStamp>& reads) {
  if (n.Op == PlanOp::Join || n.Op == PlanOp::CrossProduct) {
    for (const PlanNode& input : n.Inputs) NoteLeafReads(db, input, n.Op == PlanOp::CrossProduct, reads);
    return;
  }
  if (n.Op == PlanOp::Scalar) return;
  if (!commaItem) return NoteRead(db, n.Source, reads);
  // A comma item keeps its text as written.
  std::u16string name, alias;
  ParseTableReference(n.Source, name, alias);
  NoteRead(db, name, reads);
}

}  // namespace

std::vector<DefinitionStamp> PlanReads(objects::Database& db, const SelectPlan& plan) {
  std::vector<DefinitionStamp> reads;
  if (!plan.SourceName.empty()) NoteRead(db, plan.SourceName, reads);
  if (plan.Operators) NoteLeafReads(db, plan.Operators->Source, false, reads);
  return reads;
}

std::u16string DescribePlan(const PlanOperators& plan) {
  std::u16string out;
  Describe(plan.Source, out);
  for (const PlanOp step : plan.Steps) {
    out += u" > ";
    switch (step) {
      case PlanOp::Filter: out += u"Filter"; break;
      case PlanOp::SourceSort: out += u"SourceSort"; break;
      case PlanOp::Project: out += u"Project"; break;
      case PlanOp::Group: out += u"Group"; break;
      case PlanOp::Distinct: out += u"Distinct"; break;
      case PlanOp::Sort: out += u"Sort"; break;
      default: out += u"TopN"; break;
    }
  }
  return out;
}

}  // namespace sql
