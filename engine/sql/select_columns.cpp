// The select list of the SELECT executor: output columns (copied, computed,
// concatenated, aggregated), their generated names, and one output row per
// source row, one for the whole source (aggregates without GROUP BY) or one
// per group, with HAVING over the groups.
#include <optional>
#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/row_functions.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

enum class ColumnKind { Copy, Aggregate, Concatenation, Computed };

struct OutputColumn {
  storage::ColumnDescriptor Column;
  SelectItem Item;
  ColumnKind Kind = ColumnKind::Computed;
  int32_t Source = -1;  // the source column a copy reads
};

storage::ColumnDescriptor NewColumn(const std::u16string& name, int32_t type, int16_t length) {
  storage::ColumnDescriptor c;
  c.Name = name;
  c.Type = type;
  c.Length = length;
  return c;
}

bool IsNumberKind(const rt::Variant& v) {
  switch (v.type()) {
    case rt::VarType::Integer:
    case rt::VarType::Long:
    case rt::VarType::Single:
    case rt::VarType::Double:
    case rt::VarType::Currency:
    case rt::VarType::Boolean:
    case rt::VarType::Decimal:
    case rt::VarType::Byte:
    case rt::VarType::LongLong:
      return true;
    default:
      return false;
  }
}

// A value written into an expression text: 0 for Null and Empty, a number
// in invariant form, anything else as a double-quoted text.
std::u16string ValueAsLiteral(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return u"0";
  if (IsNumberKind(v)) return rt::DoubleToText(rt::ToDouble(v));
  std::u16string out = u"\"";
  for (char16_t c : rt::ToText(v)) {
    out += c;
    if (c == u'"') out += c;
  }
  return out + u"\"";
}

// The earlier output column whose "[name]" (needle, upper case) starts
// upper at pos, the first in order; -1 when none does.
int32_t EarlierColumnAt(const std::u16string& upper, size_t pos, const std::vector<std::u16string>& upperNeedles) {
  if (upper[pos] != u'[') return -1;
  for (size_t j = 0; j < upperNeedles.size(); ++j)
    if (upperNeedles[j].size() > 2 && upper.compare(pos, upperNeedles[j].size(), upperNeedles[j]) == 0)
      return static_cast<int32_t>(j);
  return -1;
}

// Replaces every "[name]" of an earlier output column (case ignored) by that
// column's value as a literal. One pass over the original text: a value
// written in is never searched again, so data cannot turn into references.
std::u16string SubstituteEarlierColumns(const std::u16string& text, const std::vector<std::u16string>& upperNeedles,
                                        const std::vector<std::u16string>& literals) {
  const std::u16string upper = rt::UpperCase(text);
  std::u16string out;
  for (size_t pos = 0; pos < text.size();) {
    const int32_t j = EarlierColumnAt(upper, pos, upperNeedles);
    if (j < 0) {
      out += text[pos++];
      continue;
    }
    out += literals[static_cast<size_t>(j)];
    pos += upperNeedles[static_cast<size_t>(j)].size();
  }
  return out;
}

// The places SubstituteEarlierColumns writes a literal into the text.
size_t CountEarlierColumns(const std::u16string& text, const std::vector<std::u16string>& upperNeedles) {
  const std::u16string upper = rt::UpperCase(text);
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    const int32_t j = EarlierColumnAt(upper, pos, upperNeedles);
    if (j < 0) {
      ++pos;
      continue;
    }
    ++count;
    pos += upperNeedles[static_cast<size_t>(j)].size();
  }
  return count;
}

// The compiled tree of a grouped computed column with its references to
// earlier output columns taken in as the nodes their literals compile to,
// so that it evaluates as the text SubstituteEarlierColumns makes would,
// without that text being made and compiled. Only a reference that is a
// whole operand is taken in: null when a reference stands anywhere else (in
// a quoted text, a qualified name, a condition, an aggregate's argument),
// and the caller then substitutes the text.
class EarlierColumnsInTree {
 public:
  EarlierColumnsInTree(const std::vector<std::u16string>& upperNeedles, const std::vector<std::u16string>& literals,
                       const ExprContext& ctx)
      : needles_(upperNeedles), literals_(literals), nodes_(literals.size()), ctx_(ctx) {}

  ExprTree Apply(const ExprTree& tree, const std::u16string& text) {
    const size_t places = CountEarlierColumns(text, needles_);
    if (places == 0) return tree;
    ExprTree out = Take(tree);
    return !refused_ && taken_ == places ? out : nullptr;
  }

 private:
  // The node with its references taken in; the node itself when none is.
  ExprTree Take(const ExprTree& n) {
    if (!n || refused_) return n;
    if (n->kind == ExprNode::Kind::Column) {
      const std::u16string upper = rt::UpperCase(n->Text);
      const int32_t j = upper.empty() ? -1 : EarlierColumnAt(upper, 0, needles_);
      if (j < 0) return n;
      if (needles_[static_cast<size_t>(j)].size() != upper.size()) {
        refused_ = true;
        return n;
      }
      ++taken_;
      ExprTree& literal = nodes_[static_cast<size_t>(j)];
      if (!literal) literal = CompileRowExpr(literals_[static_cast<size_t>(j)], ctx_);
      return literal;
    }
    // The node is copied once a child changes; the copy takes the new child.
    std::shared_ptr<ExprNode> copy;
    auto take = [&](const ExprTree& child, auto slotOf) {
      ExprTree now = Take(child);
      if (now == child) return;
      if (!copy) copy = std::make_shared<ExprNode>(*n);
      slotOf(*copy) = std::move(now);
    };
    if (n->kind == ExprNode::Kind::Function) {
      // A condition (IIF's test) or an aggregate's argument reads its text
      // its own way.
      if ((n->Call.FirstCondition || n->Call.Aggregate != AggregateKind::None) &&
          CountEarlierColumns(n->Call.Text, needles_) > 0) {
        refused_ = true;
        return n;
      }
      for (size_t i = 0; i < n->Call.Args.size(); ++i)
        take(n->Call.Args[i], [i](ExprNode& c) -> ExprTree& { return c.Call.Args[i]; });
      take(n->Call.InnerExpr, [](ExprNode& c) -> ExprTree& { return c.Call.InnerExpr; });
    }
    for (size_t i = 0; i < n->Parts.size(); ++i)
      take(n->Parts[i].Expression, [i](ExprNode& c) -> ExprTree& { return c.Parts[i].Expression; });
    take(n->Left, [](ExprNode& c) -> ExprTree& { return c.Left; });
    take(n->Right, [](ExprNode& c) -> ExprTree& { return c.Right; });
    return copy ? ExprTree(std::move(copy)) : n;
  }

  const std::vector<std::u16string>& needles_;
  const std::vector<std::u16string>& literals_;
  std::vector<ExprTree> nodes_;  // per earlier column, its literal's node once compiled
  const ExprContext& ctx_;
  size_t taken_ = 0;             // references taken in
  bool refused_ = false;         // a reference stands where it cannot be taken in
};

void AddCopy(std::vector<OutputColumn>& out, const storage::TableDescriptor& d, int32_t source,
             const std::u16string& name) {
  OutputColumn c;
  c.Column = d.Columns[static_cast<size_t>(source)];
  c.Column.Name = name;
  c.Item.Expression = name;
  c.Item.OutputName = name;
  c.Kind = ColumnKind::Copy;
  c.Source = source;
  out.push_back(std::move(c));
}

// "*", "t.*": the working columns of the table or alias t (all for "*").
void ExpandStar(const SelectSession& s, const SelectItem& item, const storage::TableDescriptor& d,
                std::vector<OutputColumn>& out) {
  const size_t dot = item.Expression.find(u".*");
  const std::u16string qualifier =
      dot != std::u16string::npos && dot > 0 ? GetBareName(std::u16string_view(item.Expression).substr(0, dot)) : u"";
  if (!qualifier.empty()) {
    if (auto table = FindTableQuietly(s.db, qualifier)) {
      for (const auto& field : table->GetFields()->items()) {
        if (!field) continue;
        for (size_t i = 0; i < d.Columns.size(); ++i) {
          const auto& col = d.Columns[i];
          if (rt::TextEquals(col.Name, field->Name) &&
              (col.TableName.empty() || rt::TextEquals(col.TableName, qualifier))) {
            AddCopy(out, d, static_cast<int32_t>(i), field->Name);
            break;
          }
        }
      }
      return;
    }
  }
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (qualifier.empty() || rt::TextEquals(d.Columns[i].TableName, qualifier))
      AddCopy(out, d, static_cast<int32_t>(i), d.Columns[i].Name);
}

}  // namespace

bool SplitSelectAlias(std::u16string_view item, std::u16string& expression, std::u16string& alias) {
  const std::u16string s = rt::Trim(item);
  if (int32_t p = FindTopLevelKeyword(s, u"AS")) {
    alias = GetBareName(std::u16string_view(s).substr(static_cast<size_t>(p) + 1));
    expression = rt::Trim(std::u16string_view(s).substr(0, static_cast<size_t>(p) - 1));
    return true;
  }
  const size_t q = rt::UpperCase(s).rfind(u" AS ");
  if (q != std::u16string::npos) {
    alias = GetBareName(std::u16string_view(s).substr(q + 4));
    expression = rt::Trim(std::u16string_view(s).substr(0, q));
    return true;
  }
  expression = s;
  alias.clear();
  return false;
}

SelectItem NameAggregateColumns(std::u16string_view item) {
  SelectItem it;
  std::u16string alias;
  const bool named = SplitSelectAlias(item, it.Expression, alias);
  it.OutputName = named ? alias : GetBareName(it.Expression);

  static constexpr struct {
    std::u16string_view prefix;
    AggregateKind kind;
    std::u16string_view namePrefix;
  } kAggregates[] = {{u"COUNT(", AggregateKind::Count, u"CountOf"}, {u"SUM(", AggregateKind::Sum, u"SumOf"},
                     {u"AVG(", AggregateKind::Avg, u"AvgOf"},       {u"MIN(", AggregateKind::Min, u"MinOf"},
                     {u"MAX(", AggregateKind::Max, u"MaxOf"},       {u"FIRST(", AggregateKind::First, u"FirstOf"},
                     {u"LAST(", AggregateKind::Last, u"LastOf"}};
  for (const auto& a : kAggregates) {
    std::u16string inner;
    if (MatchFunctionCall(it.Expression, a.prefix, inner)) {
      it.Aggregate = a.kind;
      it.CountsRows = CountsEveryRow(a.kind, inner);
      it.Expression = inner;
      if (!named) it.OutputName = std::u16string(a.namePrefix) + GetBareName(inner);
      return it;
    }
  }
  // An aggregate call inside an expression (a whole name: DSUM( is none).
  size_t prefixLength = 0;
  if (FindAggregateCall(it.Expression, prefixLength) > 0) {
    it.Aggregate = AggregateKind::Expression;
    return it;
  }
  // A top-level "&" (outside quotes, brackets and parentheses) concatenates.
  const std::vector<bool> top = TopLevelPositions(it.Expression);
  for (size_t i = 0; i < it.Expression.size(); ++i) {
    if (top[i] && it.Expression[i] == u'&') {
      it.Concatenation = true;
      break;
    }
  }
  return it;
}

namespace {

// The output columns of a select list over the columns of d, and whether
// any of them aggregates.
struct SelectListPlan {
  std::vector<OutputColumn> columns;
  bool aggregating = false;
};

// The items of the select lists read so far on this thread, by the list's
// text: an item's reading (alias, aggregate, generated name) depends on its
// text alone, and a statement run again reads the same list each time.
struct SelectListItems {
  static constexpr size_t kCapacity = 64;
  std::unordered_map<std::u16string, std::shared_ptr<const std::vector<SelectItem>>> byText;
};

std::shared_ptr<const std::vector<SelectItem>> ItemsOfSelectList(const std::u16string& list) {
  thread_local SelectListItems cache;
  if (auto it = cache.byText.find(list); it != cache.byText.end()) return it->second;
  auto items = std::make_shared<std::vector<SelectItem>>();
  if (rt::Trim(list).empty()) {
    items->push_back(NameAggregateColumns(u"*"));
  } else {
    for (const std::u16string& text : SplitTopLevelCommas(list)) items->push_back(NameAggregateColumns(text));
  }
  if (cache.byText.size() >= SelectListItems::kCapacity) cache.byText.clear();
  cache.byText.emplace(list, items);
  return items;
}

SelectListPlan PlanSelectList(const SelectSession& s, const SelectClauses& clauses, const storage::TableDescriptor& d) {
  const std::shared_ptr<const std::vector<SelectItem>> items = ItemsOfSelectList(clauses.SelectList);

  SelectListPlan plan;
  std::vector<OutputColumn>& columns = plan.columns;
  for (const SelectItem& item : *items) {
    if (item.Aggregate != AggregateKind::None) plan.aggregating = true;
    if (item.OutputName == u"*" || item.Expression.find(u".*") != std::u16string::npos) {
      ExpandStar(s, item, d, columns);
      continue;
    }
    OutputColumn c;
    c.Item = item;
    if (item.Aggregate != AggregateKind::None) {
      c.Kind = ColumnKind::Aggregate;
      c.Column = item.Aggregate == AggregateKind::Count ? NewColumn(item.OutputName, 4, 8) : NewColumn(item.OutputName, 7, 8);
    } else if (item.Concatenation) {
      c.Kind = ColumnKind::Concatenation;
      c.Column = NewColumn(item.OutputName, 10, 255);
    } else {
      // Only an item that is one name copies a column; an expression such
      // as "a + t.b" is computed, whatever column its text ends in.
      int32_t found = -1;
      if (IsSingleName(item.Expression)) {
        const std::u16string bare = GetBareName(item.Expression);
        const std::u16string qualifier = GetNameQualifier(item.Expression);
        if (!qualifier.empty()) {
          for (size_t i = 0; i < d.Columns.size() && found < 0; ++i)
            if (rt::TextEquals(d.Columns[i].TableName, qualifier) && rt::TextEquals(d.Columns[i].Name, bare))
              found = static_cast<int32_t>(i);
        }
        // The column the item names comes before one its alias names: in
        // "SELECT I AS S, S AS I" the second item copies S.
        for (size_t i = 0; i < d.Columns.size() && found < 0; ++i)
          if (rt::TextEquals(d.Columns[i].Name, bare)) found = static_cast<int32_t>(i);
        for (size_t i = 0; i < d.Columns.size() && found < 0; ++i)
          if (rt::TextEquals(d.Columns[i].Name, item.OutputName)) found = static_cast<int32_t>(i);
      }
      if (found >= 0) {
        c.Kind = ColumnKind::Copy;
        c.Source = found;
        c.Column = d.Columns[static_cast<size_t>(found)];
        c.Column.Name = item.OutputName;
      } else {
        c.Kind = ColumnKind::Computed;
        c.Column = NewColumn(item.OutputName, 10, 255);
      }
    }
    columns.push_back(std::move(c));
  }
  return plan;
}

// The result's descriptor: d's table settings with the output columns,
// whose places it numbers.
storage::TableDescriptor NumberedOutputDescriptor(const storage::TableDescriptor& d,
                                                  const std::vector<OutputColumn>& columns, size_t sourceRows) {
  // d's settings, without a copy of its columns; its indexes, which name
  // d's columns, do not describe the output's and are left out.
  storage::TableDescriptor out;
  out.Name = d.Name;
  out.TdefPage = d.TdefPage;
  out.TableType = d.TableType;
  out.NextAutoNumber = d.NextAutoNumber;
  out.FirstDataPage = d.FirstDataPage;
  out.VarColumnCount = d.VarColumnCount;
  out.MaxColumnCount = d.MaxColumnCount;
  out.UsageMap = d.UsageMap;
  out.Damage = d.Damage;
  out.RowCount = static_cast<int32_t>(sourceRows);
  out.Columns.reserve(columns.size());
  for (const OutputColumn& c : columns) out.Columns.push_back(c.Column);
  out.ColumnCount = static_cast<int16_t>(columns.size());
  return out;
}

void NumberOutputColumns(std::vector<OutputColumn>& columns) {
  for (size_t k = 0; k < columns.size(); ++k) columns[k].Column.ColumnIndex = static_cast<int16_t>(k);
}

// The select list read against rows of d's columns, kept beside the plan's
// trees (SelectListSlot): a statement run again over rows of the same
// columns takes it as it is, reading no name again.
struct StoredListPlan;
struct ResolvedSelectList {
  std::u16string list;  // the select list's text
  storage::TableDescriptor inputs;  // the columns it was read against
  // Their layout, once rows of a known layout were found to have them.
  mutable storage::LayoutId layout;
  SelectListPlan plan;  // its output columns numbered
  RowProjection::Parts projection;  // without GROUP BY: the list as RowProjection computes it
  // The list as computed over the stored rows as they are read, made on
  // first use (StoredListOf).
  mutable std::shared_ptr<const StoredListPlan> stored;
};

// The list as RowProjection computes it over rows of d's columns: each
// output column a copy by position or a compiled tree.
void ReadProjection(const SelectSession& s, const SelectClauses& clauses, const storage::TableDescriptor& d,
                    ResolvedSelectList& r) {
  RowProjection::Parts& parts = r.projection;
  const SelectListPlan& plan = r.plan;
  if (!clauses.GroupByText.empty() || plan.aggregating) return;
  parts.Applies = true;
  parts.Descriptor = NumberedOutputDescriptor(d, plan.columns, 0);
  bool copiesOnly = true;
  for (const OutputColumn& c : plan.columns) {
    RowProjection::Column column;
    switch (c.Kind) {
      case ColumnKind::Copy:
        column.Source = c.Source;
        break;
      case ColumnKind::Concatenation:
        column.Concatenation = true;
        column.Tree = CachedConcatenation(c.Item.Expression, s.ctx);
        break;
      default:
        column.Tree = CachedRowExpr(c.Item.Expression, s.ctx);
        break;
    }
    if (column.Tree) parts.RowOnly = ForEachColumn(*column.Tree, [](const ColumnRef&) {}) && parts.RowOnly;
    copiesOnly = copiesOnly && c.Kind == ColumnKind::Copy;
    parts.Columns.push_back(std::move(column));
  }
  // Only where every item is a copy can a value be moved on once its last
  // copy is made: a computed item may read any column.
  std::vector<RowProjection::Column>& columns = parts.Columns;
  for (size_t k = 0; copiesOnly && k < columns.size(); ++k) {
    columns[k].Last = true;
    for (size_t j = k + 1; j < columns.size(); ++j)
      if (columns[j].Source == columns[k].Source) columns[k].Last = false;
  }
}

bool ResolvedFor(const ResolvedSelectList& r, const SelectClauses& clauses, const storage::TableDescriptor& d) {
  if (r.list != clauses.SelectList) return false;
  if (r.layout.Value() != 0 && r.layout.Value() == d.Layout.Value()) return true;
  if (!storage::SameColumns(r.inputs, d)) return false;
  // The same columns: the next run over rows of this layout compares no column.
  r.layout.Keep(d.Layout);
  return true;
}

std::shared_ptr<const ResolvedSelectList> ResolveSelectList(const SelectSession& s, const SelectClauses& clauses,
                                                            const storage::TableDescriptor& d) {
  std::shared_ptr<const void>& slot = SelectListSlot(s.ctx);
  if (slot) {
    auto kept = std::static_pointer_cast<const ResolvedSelectList>(slot);
    if (ResolvedFor(*kept, clauses, d)) return kept;
  }
  auto made = std::make_shared<ResolvedSelectList>();
  made->plan = PlanSelectList(s, clauses, d);
  NumberOutputColumns(made->plan.columns);
  ReadProjection(s, clauses, d, *made);
  // "q.*" lists the fields of the table named q as the catalog holds them
  // now: such a list is read at every run.
  if (clauses.SelectList.find(u".*") != std::u16string::npos) return made;
  made->list = clauses.SelectList;
  made->inputs.Columns = d.Columns;
  made->layout.Keep(d.Layout);
  // The reading may have compiled trees, which empties the slot when the
  // store moved on: it is filled after.
  SelectListSlot(s.ctx) = made;
  return made;
}

// One output row over `set`, whose first row the copied and computed columns
// read; aggregateOf(k, cursor) gives aggregate column k's value over the
// set. With earlier output columns substituted (grouping), "[name]" in a
// computed column reads that column's value.
template <class AggregateOf>
objects::RowData OutputRow(const SelectSession& s, const std::vector<OutputColumn>& columns,
                           const storage::TableDescriptor& d, const objects::RowList& set, bool grouped,
                           AggregateOf&& aggregateOf) {
  SelectRowCursor cursor(d, set);
  objects::RowData row;
  row.reserve(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    const OutputColumn& c = columns[k];
    cursor.MoveFirst();
    rt::Variant v;
    switch (c.Kind) {
      case ColumnKind::Aggregate:
        v = aggregateOf(k, cursor);
        break;
      case ColumnKind::Copy:
        v = set.empty() ? rt::Variant::Null() : set[0][static_cast<size_t>(c.Source)];
        break;
      case ColumnKind::Concatenation:
      case ColumnKind::Computed: {
        std::u16string expression = c.Item.Expression;
        std::vector<std::u16string> needles, literals;
        if (grouped && c.Kind == ColumnKind::Computed) {
          for (size_t j = 0; j < k; ++j) {
            needles.push_back(rt::UpperCase(u"[" + columns[j].Item.OutputName + u"]"));
            literals.push_back(ValueAsLiteral(row[j]));
          }
        }
        try {
          ExprTree tree;
          if (grouped && c.Kind == ColumnKind::Computed) {
            tree = EarlierColumnsInTree(needles, literals, s.ctx).Apply(CachedRowExpr(expression, s.ctx), expression);
            if (!tree) expression = SubstituteEarlierColumns(expression, needles, literals);
          }
          v = tree ? Evaluate(*tree, &cursor, s.ctx)
              : c.Kind == ColumnKind::Concatenation ? rt::Variant(EvaluateConcatenation(expression, &cursor, s.ctx))
                                                    : EvaluateRowExpr(expression, &cursor, s.ctx);
        } catch (const rt::Error&) {
          if (!set.empty()) throw;
          v = rt::Variant::Null();  // no row to read the names from
        }
        break;
      }
    }
    row.push_back(std::move(v));
  }
  return row;
}

// The group key of the current row: the values of the GROUP BY items, Null
// and Empty alike, texts trimmed and compared without regard to case, width
// and kana.
void AppendGroupKey(std::u16string& key, const rt::Variant& v) {
  key += u'\x1f';
  if (rt::IsNullOrEmpty(v)) {
    key += u"<NULL>";
    return;
  }
  // Whole numbers are their digits; the text form is built only for the rest.
  if (!v.isArray()) {
    int64_t n = 0;
    bool whole = true;
    switch (v.type()) {
      case rt::VarType::Byte: n = v.byte(); break;
      case rt::VarType::Integer: n = v.integer(); break;
      case rt::VarType::Long: n = v.long_(); break;
      case rt::VarType::LongLong: n = v.longLong(); break;
      default: whole = false; break;
    }
    if (whole) {
      key += rt::IntToText(n);
      return;
    }
  }
  // Texts meet as = and DISTINCT find them equal: ignoring case, width and kana.
  key += rt::FoldText(rt::Trim(rt::ToText(v)));
}

// Calls visit for the columns of d that a tree reads; false when one may
// read more than the current row or names a column by text alone.
template <class Tree>
bool MarkColumns(const Tree& tree, const RowCursor& names, std::vector<bool>& used) {
  bool resolved = true;
  const bool rowOnly = ForEachColumn(*tree, [&](const ColumnRef& ref) {
    const int32_t at = ref.Resolve(names);
    if (at >= 0 && static_cast<size_t>(at) < used.size()) used[static_cast<size_t>(at)] = true;
    if (at == RowCursor::kPerRowLookup) resolved = false;
  });
  return rowOnly && resolved;
}

// An aggregate that HAVING reads, taken over each group as its rows are
// read: the aggregate and its argument text,
// how the argument is read, or the output column whose total it shares.
struct HavingTotal {
  AggregateKind kind = AggregateKind::None;
  std::u16string argument;
  bool countsRows = false;  // COUNT(*): the group's row count
  ColumnRef column;
  ExprTree expression;
  int32_t sameAs = -1;      // an aggregate output column of the same call
  // The call nodes of the HAVING tree that read this total.
  std::vector<const ExprNode::FunctionCall*> calls;
};

// What reading the select list straight from stored rows needs.
struct StoredListPlan {
  SelectListPlan list;
  std::vector<bool> used;  // the source columns read; empty: all
  bool streams = false;    // the list can be computed as the rows are read
  std::vector<ExprTree> groupBy;                 // the GROUP BY items
  std::vector<ColumnRef> argumentColumns;        // per output column: an aggregate's argument
  std::vector<ExprTree> argumentExpressions;
  std::vector<ExprTree> computed;                // per output column: a computed or joined value's tree
  // HAVING over groups taken as the rows are read: its tree and the totals
  // of the aggregates it holds.
  CondTree having;
  std::vector<HavingTotal> havingTotals;
  // ORDER BY over the output columns, read once: whether it sorts by them
  // alone (the result's store may take the rows), and the keys of the heap
  // of TOP n where one serves.
  bool sortsByOwnColumns = false;
  std::optional<OrderKeys> topKeys;
};

// Plans HAVING over groups whose rows are not kept: every aggregate it holds
// gets a total taken as the rows are read. False when that cannot serve:
// without GROUP BY or aggregates (HAVING then decides nothing), or for an
// aggregate whose argument reads more than the current row.
bool PlanHaving(const SelectSession& s, const SelectClauses& clauses, const RowCursor& names, StoredListPlan& plan) {
  if (clauses.GroupByText.empty() && !plan.list.aggregating) return false;
  plan.having = CachedCondition(clauses.HavingText, s.ctx);
  std::vector<bool> read(static_cast<size_t>(names.ColumnCount()), false);
  bool streams = true;
  ForEachCall(*plan.having, [&](const ExprNode::FunctionCall& call) {
    if (call.Aggregate == AggregateKind::None) return;
    HavingTotal t;
    t.kind = call.Aggregate;
    t.argument = call.Inner;
    for (HavingTotal& kept : plan.havingTotals)
      if (kept.kind == t.kind && kept.argument == t.argument) {
        kept.calls.push_back(&call);
        return;
      }
    t.calls.push_back(&call);
    t.countsRows = call.CountsRows;
    if (!t.countsRows) {
      const std::vector<OutputColumn>& columns = plan.list.columns;
      for (size_t k = 0; k < columns.size() && t.sameAs < 0; ++k)
        if (columns[k].Kind == ColumnKind::Aggregate && columns[k].Item.Aggregate == t.kind &&
            columns[k].Item.Expression == t.argument && plan.argumentExpressions[k])
          t.sameAs = static_cast<int32_t>(k);
      t.column = ColumnRef::ForOperand(t.argument);
      t.expression = CachedRowExpr(t.argument, s.ctx);
      if (!MarkColumns(t.expression, names, read)) streams = false;
    }
    plan.havingTotals.push_back(std::move(t));
  });
  return streams;
}

std::optional<OrderKeys> TopOrderKeys(const SelectClauses& clauses, const storage::TableDescriptor& out);
bool SortsByOwnColumns(const SelectClauses& clauses, const storage::TableDescriptor& out);

StoredListPlan PlanStoredList(const SelectSession& s, const SelectClauses& clauses, const storage::TableDescriptor& d,
                              const ResolvedSelectList& resolved) {
  StoredListPlan plan;
  plan.list = resolved.plan;
  const objects::RowList none;
  const SelectRowCursor names(d, none);  // resolves names as the evaluators will
  std::vector<bool> used(d.Columns.size(), false);
  bool all = false;     // every column may be read
  bool rowsOnly = true; // nothing needs more rows than the current one
  const bool grouped = !clauses.GroupByText.empty();
  // HAVING reads the group's first row (all columns) and totals of its own.
  if (!clauses.HavingText.empty()) all = true;
  if (rt::Trim(clauses.SelectList).empty() || rt::Trim(clauses.SelectList) == u"*") all = true;
  const size_t n = plan.list.columns.size();
  plan.argumentColumns.resize(n);
  plan.argumentExpressions.resize(n);
  plan.computed.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const OutputColumn& c = plan.list.columns[k];
    switch (c.Kind) {
      case ColumnKind::Copy:
        used[static_cast<size_t>(c.Source)] = true;
        break;
      case ColumnKind::Aggregate: {
        if (c.Item.Aggregate == AggregateKind::Expression) {
          all = true, rowsOnly = false;
          break;
        }
        if (c.Item.CountsRows) break;
        plan.argumentColumns[k] = ColumnRef::ForOperand(c.Item.Expression);
        plan.argumentExpressions[k] = CachedRowExpr(c.Item.Expression, s.ctx);
        const int32_t at = plan.argumentColumns[k].Resolve(names);
        if (at >= 0) used[static_cast<size_t>(at)] = true;
        if (!MarkColumns(plan.argumentExpressions[k], names, used)) all = true, rowsOnly = false;
        break;
      }
      case ColumnKind::Concatenation:
        plan.computed[k] = CachedConcatenation(c.Item.Expression, s.ctx);
        if (!MarkColumns(plan.computed[k], names, used)) all = true, rowsOnly = false;
        break;
      case ColumnKind::Computed:
        // Grouped, the text takes earlier output values in: read every column.
        if (grouped) all = true;
        plan.computed[k] = CachedRowExpr(c.Item.Expression, s.ctx);
        if (!MarkColumns(plan.computed[k], names, used)) all = true, rowsOnly = false;
        break;
    }
  }
  if (grouped) {
    for (const std::u16string& g : SplitTopLevelCommas(clauses.GroupByText)) {
      plan.groupBy.push_back(CachedRowExpr(g, s.ctx));
      if (!MarkColumns(plan.groupBy.back(), names, used)) all = true, rowsOnly = false;
    }
  }
  if (!clauses.HavingText.empty() && !PlanHaving(s, clauses, names, plan)) rowsOnly = false;
  if (!all) plan.used = std::move(used);
  // A plain "*" without grouping is no projection: the rows themselves are the result.
  const std::u16string list = rt::Trim(clauses.SelectList);
  plan.streams = rowsOnly && (grouped || !(list.empty() || list == u"*"));
  if (!clauses.OrderByText.empty() && !plan.list.columns.empty()) {
    const storage::TableDescriptor out = NumberedOutputDescriptor(d, plan.list.columns, 0);
    plan.sortsByOwnColumns = SortsByOwnColumns(clauses, out);
    plan.topKeys = TopOrderKeys(clauses, out);
  }
  return plan;
}

// The stored-rows reading of the list over d's columns, kept with the
// list's reading (made once per plan and columns).
std::shared_ptr<const StoredListPlan> StoredListOf(const SelectSession& s, const SelectClauses& clauses,
                                                   const storage::TableDescriptor& d) {
  const std::shared_ptr<const ResolvedSelectList> resolved = ResolveSelectList(s, clauses, d);
  if (!resolved->stored) resolved->stored = std::make_shared<const StoredListPlan>(PlanStoredList(s, clauses, d, *resolved));
  return resolved->stored;
}

// The heap that keeps the rows of TOP n (without PERCENT and DISTINCT) of
// a sort by columns of the result `out`; nullopt when the statement asks
// for no such sort, or sorts by an expression, which the sort of the
// finished rows computes. A text the sort reads otherwise (an ORDER BY
// place beyond the columns) is left to that sort to refuse.
std::optional<OrderKeys> TopOrderKeys(const SelectClauses& clauses, const storage::TableDescriptor& out) {
  if (clauses.TopCount <= 0 || clauses.Percent || clauses.Distinct || clauses.OrderByText.empty()) return std::nullopt;
  OrderKeys order;
  try {
    order = ReadOrderKeys(out, clauses.OrderByText);
  } catch (const rt::Error&) {
    return std::nullopt;
  }
  if (order.keys.empty() || !order.computed.empty()) return std::nullopt;
  return order;
}

// Whether the ORDER BY items sort by columns of the result `out` alone, as
// ApplyOrderBy sorts a result's store: no expression, and at least one item.
// A text the sort refuses is left to it.
bool SortsByOwnColumns(const SelectClauses& clauses, const storage::TableDescriptor& out) {
  try {
    const OrderKeys order = ReadOrderKeys(out, clauses.OrderByText);
    return !order.keys.empty() && order.computed.empty();
  } catch (const rt::Error&) {
    return false;
  }
}

}  // namespace

std::vector<bool> SelectListColumns(const SelectSession& s, const SelectClauses& clauses,
                                    const storage::TableDescriptor& d) {
  return StoredListOf(s, clauses, d)->used;
}

std::optional<SelectRows> ProjectStoredRows(const SelectSession& s, const SelectClauses& clauses,
                                            objects::TableDef& table, const storage::TableDescriptor& d,
                                            const CondNode* where) {
  const std::shared_ptr<const StoredListPlan> kept = StoredListOf(s, clauses, d);
  const StoredListPlan& plan = *kept;
  if (!plan.streams) return std::nullopt;
  const std::vector<OutputColumn>& columns = plan.list.columns;
  const bool grouped = !clauses.GroupByText.empty();

  if (!grouped && !plan.list.aggregating) {
    // One output row per kept row, made from the row's values on the page;
    // rows that only a sort by their own columns reads later (no DISTINCT
    // or TOP) go straight into the result's store, which the sort orders.
    SelectRows out;
    if (!clauses.Distinct && clauses.TopCount == 0 && !columns.empty() &&
        (clauses.OrderByText.empty() || plan.sortsByOwnColumns)) {
      out.Result = std::make_shared<objects::ResultRows>(columns.size());
      // Rows to be sorted stay in memory longer: the sort of a store in
      // memory costs a third of the sort in runs.
      if (!clauses.OrderByText.empty())
        out.Result->SetMemoryBound(objects::ResultRows::kSortedResidentBytes, objects::ResultRows::kDefaultCachedBlocks);
    }
    // TOP n of a sort by result columns keeps only n rows as they are read;
    // a copied column that is no sort key is read only for a row kept.
    std::optional<TopRows> top;
    if (plan.topKeys) top.emplace(static_cast<size_t>(clauses.TopCount), plan.topKeys->keys, plan.topKeys->descending);
    std::vector<bool> deferred(columns.size(), false);
    if (top) {
      for (size_t k = 0; k < columns.size(); ++k) deferred[k] = columns[k].Kind == ColumnKind::Copy;
      for (int32_t key : top->Keys()) deferred[static_cast<size_t>(key)] = false;
    }
    size_t read = 0;
    std::optional<DistinctRows> distinct;
    if (clauses.Distinct && !top) distinct.emplace();
    objects::RowData values;
    std::u16string text;  // a copied text, on its way into the store
    const bool walked = WalkStoredRows(s.db, table, d, [&](StoredRowCursor& row) {
      if (where && !Evaluate(*where, &row, s.ctx)) return;
      ++read;
      // The value of a column that is no copy of a stored one.
      const auto computedValue = [&](size_t k) {
        return columns[k].Kind == ColumnKind::Concatenation
                   ? rt::Variant(EvaluateConcat(*plan.computed[k], &row, s.ctx))
                   : Evaluate(*plan.computed[k], &row, s.ctx);
      };
      if (out.Result) {
        // Each value goes into the store as it is made; a copied text is
        // decoded into one reused text, any other copied value read where
        // the cursor decoded it.
        for (size_t k = 0; k < columns.size(); ++k) {
          const OutputColumn& c = columns[k];
          if (c.Kind != ColumnKind::Copy) out.Result->Push(computedValue(k));
          else if (row.StoredText(c.Source, text)) out.Result->PushText(text);
          else out.Result->Push(row.StoredValue(c.Source));
        }
        return;
      }
      values.clear();
      values.resize(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) {
        if (deferred[k]) continue;
        const OutputColumn& c = columns[k];
        values[k] = c.Kind == ColumnKind::Copy ? *row.FieldValueOf(c.Source) : computedValue(k);
      }
      // DISTINCT keeps the first row of each key only; the step after it
      // finds no repeat left.
      if (distinct && !distinct->First(static_cast<int32_t>(values.size()),
                                       [&](int32_t i) -> const rt::Variant& { return values[static_cast<size_t>(i)]; }))
        return;
      if (top) {
        if (!top->Admits(values)) return;
        for (size_t k = 0; k < columns.size(); ++k)
          if (deferred[k]) values[k] = *row.FieldValueOf(columns[k].Source);
        top->Push(std::move(values));
        return;
      }
      out.Rows->push_back(std::move(values));
    });
    if (!walked) return std::nullopt;
    if (top) *out.Rows = top->Take();
    out.Descriptor = NumberedOutputDescriptor(d, columns, read);
    return out;
  }

  // One group per key, in the order the keys first occur: its first row and
  // one accumulator per aggregate column.
  struct Group {
    objects::RowList first;  // the group's first row
    int32_t rows = 0;
    std::vector<AggregateAccumulator> totals;
    std::vector<AggregateAccumulator> havingTotals;
    // What taking a HAVING total raised, raised when HAVING reads the total.
    std::vector<std::optional<rt::Error>> havingErrors;
  };
  const std::vector<HavingTotal>& havingTotals = plan.havingTotals;
  std::vector<Group> groups;
  std::unordered_map<std::u16string, size_t> groupIndex;
  auto newGroup = [&] {
    Group g;
    g.totals.reserve(columns.size());
    for (const OutputColumn& c : columns) g.totals.emplace_back(c.Kind == ColumnKind::Aggregate ? c.Item.Aggregate : AggregateKind::None);
    for (const HavingTotal& t : havingTotals) g.havingTotals.emplace_back(t.kind);
    g.havingErrors.resize(havingTotals.size());
    groups.push_back(std::move(g));
  };
  if (!grouped) newGroup();  // aggregates without GROUP BY give one row, rows or none
  size_t read = 0;
  std::u16string key;
  const bool walked = WalkStoredRows(s.db, table, d, [&](StoredRowCursor& row) {
    if (where && !Evaluate(*where, &row, s.ctx)) return;
    ++read;
    size_t at = 0;
    if (grouped) {
      key.assign(u"G");
      for (const ExprTree& g : plan.groupBy) AppendGroupKey(key, Evaluate(*g, &row, s.ctx));
      auto [it, added] = groupIndex.try_emplace(key, groups.size());
      if (added) newGroup();
      at = it->second;
    }
    Group& group = groups[at];
    if (group.rows++ == 0) group.first.push_back(row.BuildRow(plan.used));
    for (size_t k = 0; k < columns.size(); ++k)
      if (plan.argumentExpressions[k])
        group.totals[k].Add(AggregateArgumentValue(row, plan.argumentColumns[k], plan.argumentExpressions[k], s.ctx));
    for (size_t h = 0; h < havingTotals.size(); ++h) {
      const HavingTotal& t = havingTotals[h];
      if (t.countsRows || t.sameAs >= 0 || group.havingErrors[h]) continue;
      try {
        group.havingTotals[h].Add(AggregateArgumentValue(row, t.column, t.expression, s.ctx));
      } catch (const rt::Error& e) {
        group.havingErrors[h] = e;
      }
    }
  });
  if (!walked) return std::nullopt;

  SelectRows out;
  out.Descriptor = NumberedOutputDescriptor(d, columns, read);
  for (const Group& group : groups) {
    s.ctx.CheckStop();
    objects::RowData outputRow = OutputRow(s, columns, d, group.first, grouped, [&](size_t k, RowCursor&) {
      // COUNT(*) is the group's row count.
      return columns[k].Kind == ColumnKind::Aggregate && !plan.argumentExpressions[k]
                 ? rt::Variant(group.rows)
                 : group.totals[k].Result();
    });
    if (plan.having) {
      // HAVING reads the group's first row and the totals taken for it.
      SelectRowCursor first(d, group.first);
      auto totalAt = [&](size_t h) {
        const HavingTotal& t = havingTotals[h];
        if (group.havingErrors[h]) throw *group.havingErrors[h];
        if (t.countsRows) return rt::Variant(group.rows);
        if (t.sameAs >= 0) return group.totals[static_cast<size_t>(t.sameAs)].Result();
        return group.havingTotals[h].Result();
      };
      // A call of the HAVING tree finds its total by the call itself; an
      // aggregate read otherwise, by its kind and argument.
      GroupTotalsCursor cursor(first, [&](const ExprNode::FunctionCall* call, AggregateKind kind,
                                          std::u16string_view argument) -> std::optional<rt::Variant> {
        if (call)
          for (size_t h = 0; h < havingTotals.size(); ++h)
            for (const ExprNode::FunctionCall* c : havingTotals[h].calls)
              if (c == call) return totalAt(h);
        for (size_t h = 0; h < havingTotals.size(); ++h)
          if (havingTotals[h].kind == kind && havingTotals[h].argument == argument) return totalAt(h);
        return std::nullopt;
      });
      if (!Evaluate(*plan.having, &cursor, s.ctx)) continue;
    }
    out.Rows->push_back(std::move(outputRow));
  }
  return out;
}

RowProjection::RowProjection(const SelectSession& s, const SelectClauses& clauses, const storage::TableDescriptor& d)
    : ctx_(s.ctx) {
  if (!clauses.GroupByText.empty()) return;
  std::shared_ptr<const ResolvedSelectList> resolved = ResolveSelectList(s, clauses, d);
  parts_ = &resolved->projection;
  keep_ = std::move(resolved);
}

void RowProjection::ProjectRows(SelectRowCursor& cursor, objects::RowList& rows, const std::vector<size_t>* positions,
                                objects::RowList& out) const {
  const size_t n = positions ? positions->size() : rows.size();
  out.reserve(out.size() + n);
  // A list that copies the first columns of the source in their order makes
  // each output row from its source row, cut to the list's width, instead of
  // a new row. Kept for few rows or rows no wider than the list, so that a
  // large result does not hold the source rows' wider storage.
  const std::vector<Column>& columns = parts_->Columns;
  bool leading = true;
  for (size_t c = 0; c < columns.size() && leading; ++c) leading = columns[c].Source == static_cast<int32_t>(c);
  for (size_t k = 0; k < n; ++k) {
    ctx_.CheckStop();
    const size_t i = positions ? (*positions)[k] : k;
    objects::RowData& source = rows[i];
    if (leading && source.size() >= columns.size() && (n <= 16 || source.size() == columns.size())) {
      source.resize(columns.size());
      out.push_back(std::move(source));
      objects::RowData().swap(source);
      continue;
    }
    cursor.MoveTo(i);
    out.push_back(Row(
        cursor,
        [&](int32_t at, bool last) {
          rt::Variant& v = source[static_cast<size_t>(at)];
          return last ? std::move(v) : v;
        },
        [&] { cursor.MoveTo(i); }));
    objects::RowData().swap(source);
  }
}

storage::TableDescriptor RowProjection::Descriptor(size_t rows) const {
  storage::TableDescriptor d = parts_->Descriptor;
  d.RowCount = static_cast<int32_t>(rows);
  return d;
}

SelectRows ProjectSelectList(const SelectSession& s, const SelectClauses& clauses, SelectRows&& rows) {
  const storage::TableDescriptor& d = rows.Descriptor;
  if (clauses.GroupByText.empty()) {
    RowProjection projection(s, clauses, d);
    if (projection.Applies()) {
      // One output row per source row; each source row is read no more once
      // its output row is made.
      SelectRows out;
      out.Descriptor = projection.TakeDescriptor(rows.Rows->size());
      SelectRowCursor cursor(d, *rows.Rows);
      projection.ProjectRows(cursor, *rows.Rows, nullptr, *out.Rows);
      return out;
    }
  }
  const std::shared_ptr<const ResolvedSelectList> resolved = ResolveSelectList(s, clauses, d);
  const SelectListPlan& plan = resolved->plan;
  const std::vector<OutputColumn>& columns = plan.columns;

  SelectRows out;
  out.Descriptor = NumberedOutputDescriptor(d, columns, rows.Rows->size());
  auto outputRow = [&](const objects::RowList& set, bool grouped) {
    return OutputRow(s, columns, d, set, grouped, [&](size_t k, RowCursor& cursor) {
      const SelectItem& item = columns[k].Item;
      return EvaluateAggregate(cursor, item.Aggregate, item.Expression, item.CountsRows, s.ctx);
    });
  };

  if (!clauses.GroupByText.empty()) {
    // The GROUP BY items and HAVING, compiled once for every row and group.
    std::vector<ExprTree> groupItems;
    for (const std::u16string& g : SplitTopLevelCommas(clauses.GroupByText)) groupItems.push_back(CachedRowExpr(g, s.ctx));
    const CondTree having = clauses.HavingText.empty() ? nullptr : CachedCondition(clauses.HavingText, s.ctx);
    std::unordered_map<std::u16string, size_t> groupIndex;
    std::vector<objects::RowList> groups;
    SelectRowCursor cursor(d, *rows.Rows);
    std::u16string key;
    for (size_t i = 0; i < rows.Rows->size(); ++i) {
      s.ctx.CheckStop();
      cursor.MoveTo(i);
      key.assign(u"G");
      for (const ExprTree& g : groupItems) AppendGroupKey(key, Evaluate(*g, &cursor, s.ctx));
      auto [it, added] = groupIndex.try_emplace(key, groups.size());
      if (added) groups.emplace_back();
      // The row is read no more once its group key is known.
      groups[it->second].push_back(std::move((*rows.Rows)[i]));
    }
    for (const objects::RowList& group : groups) {
      s.ctx.CheckStop();
      objects::RowData row = outputRow(group, true);
      if (having) {
        SelectRowCursor gc(d, group);
        if (!Evaluate(*having, &gc, s.ctx)) continue;
      }
      out.Rows->push_back(std::move(row));
    }
  } else if (plan.aggregating) {
    // Without GROUP BY the rows are one group, which HAVING keeps or drops.
    objects::RowData row = outputRow(*rows.Rows, false);
    if (!clauses.HavingText.empty()) {
      SelectRowCursor gc(d, *rows.Rows);
      if (!EvaluateCondition(clauses.HavingText, &gc, s.ctx)) return out;
    }
    out.Rows->push_back(std::move(row));
  }
  return out;
}

}  // namespace sql
