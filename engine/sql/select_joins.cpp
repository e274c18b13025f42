// Joins of the SELECT executor: INNER, LEFT and RIGHT equi-joins of two
// sides (nesting to the left), and the cross product of a comma list.
//
// A join is hashed on the right side's key values (the first equality of
// the ON condition); every further conjunct of the ON condition is then
// evaluated on each joined pair, so a pair joins only when all of them hold.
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
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

bool ContainsJoinWord(std::u16string_view text) {
  return rt::UpperCase(text).find(u" JOIN ") != std::u16string::npos;
}

// Reads one side; a failure to open (or a saved query giving Nothing) is
// reported as a side that cannot be found. A self-referring saved query
// keeps its own error.
std::optional<SelectRows> ReadSide(const SelectSession& s, const std::u16string& text, const std::u16string& name) {
  try {
    if (!ContainsJoinWord(text)) return ReadSourceRows(s, name);
    objects::RecordsetPtr rs = s.Open(u"SELECT * FROM " + text);
    if (!rs) return std::nullopt;
    return ReadRecordsetRows(*rs, false);
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3075)) throw;
    return std::nullopt;
  }
}

[[noreturn]] void RaiseMissingSide(const std::u16string& text) {
  rt::Raise(rt::OnBase(3078), kOpenRecordsetSource, u"Cannot find table or query '" + text + u"' in JOIN.");
}

// Names the side's columns: its alias (or name) for a plain side; a side
// that is a join keeps its columns' table names and fills only empty ones.
void NameSideColumns(SelectRows& side, bool isJoin, const std::u16string& name, const std::u16string& alias) {
  const std::u16string& label = alias.empty() ? name : alias;
  for (auto& c : side.Descriptor.Columns) {
    if (!isJoin)
      c.TableName = label;
    else if (c.TableName.empty())
      c.TableName = side.Descriptor.Name;
  }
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
  std::u16string condition = StripOuterParens(rt::Trim(std::u16string_view(rest).substr(conditionStart)));
  if (int32_t a = FindTopLevelKeyword(condition, u"AND")) {
    out.RestCondition = rt::Trim(std::u16string_view(condition).substr(static_cast<size_t>(a) + 2));
    condition = StripOuterParens(rt::Trim(std::u16string_view(condition).substr(0, static_cast<size_t>(a) - 1)));
  }

  if (!ContainsJoinWord(out.LeftText)) ParseTableReference(out.LeftText, out.LeftName, out.LeftAlias);
  if (!ContainsJoinWord(out.RightText)) ParseTableReference(out.RightText, out.RightName, out.RightAlias);

  const size_t eq = condition.find(u'=');
  if (eq != std::u16string::npos) {
    std::u16string left = StripOuterParens(std::u16string_view(condition).substr(0, eq));
    std::u16string right = StripOuterParens(std::u16string_view(condition).substr(eq + 1));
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

namespace {

// The joined descriptor: the left columns, then the right ones.
storage::TableDescriptor JoinedDescriptor(const SelectRows& left, const storage::TableDescriptor& right) {
  storage::TableDescriptor d;
  d.Name = u"JoinedRecordset";
  d.RowCount = static_cast<int32_t>(left.Rows->size());
  d.Columns = left.Descriptor.Columns;
  d.Columns.insert(d.Columns.end(), right.Columns.begin(), right.Columns.end());
  d.ColumnCount = static_cast<int16_t>(d.Columns.size());
  return d;
}

// The key columns in the joined descriptor (-1 when missing), tried as
// written and then crosswise.
void ResolveKeys(const storage::TableDescriptor& d, size_t leftCount, const JoinClause& join, int32_t& leftKey,
                 int32_t& rightKey) {
  leftKey = FindKey(d, 0, leftCount, join.LeftQualifier, join.LeftColumn);
  rightKey = FindKey(d, leftCount, d.Columns.size(), join.RightQualifier, join.RightColumn);
  if (leftKey < 0 || rightKey < 0) {
    const int32_t l = FindKey(d, 0, leftCount, join.RightQualifier, join.RightColumn);
    const int32_t r = FindKey(d, leftCount, d.Columns.size(), join.LeftQualifier, join.LeftColumn);
    if (l >= 0 && r >= 0) {
      leftKey = l;
      rightKey = r;
    }
  }
}

// Tests the further ON conjuncts on one joined row at a time; every row
// passes when there are none.
class RestConditionFilter {
 public:
  RestConditionFilter(const storage::TableDescriptor& d, const JoinClause& join, const SelectSession& s)
      : session_(s), pair_(1), cursor_(d, pair_) {
    if (!join.RestCondition.empty()) condition_ = CompileCondition(join.RestCondition, s.ctx);
  }

  bool Passes(const objects::RowData& row) {
    if (!condition_) return true;
    pair_[0] = row;
    cursor_.MoveFirst();
    return Evaluate(*condition_, &cursor_, session_.ctx);
  }

 private:
  CondTree condition_;  // null without further conjuncts
  const SelectSession& session_;
  objects::RowList pair_;   // the one row the cursor shows
  SelectRowCursor cursor_;  // over pair_
};

// A LEFT join's row for a left row without partners: its right columns Null.
void AppendLeftOnly(objects::RowList& out, const objects::RowData& l, const objects::RowData& rightNulls) {
  objects::RowData row = l;
  row.insert(row.end(), rightNulls.begin(), rightNulls.end());
  out.push_back(std::move(row));
}

// Outer sides up to this many rows probe an index of the inner table instead
// of reading the whole inner table.
constexpr size_t kIndexJoinMaxOuterRows = 64;

bool IsNumericColumnType(int32_t type) { return type >= 2 && type <= 7; }

// "page|slot" as numbers, for putting index matches back in stored order.
std::pair<int64_t, int64_t> LocatorOrder(const std::u16string& locator) {
  const size_t bar = locator.find(u'|');
  if (bar == std::u16string::npos) return {0, 0};
  return {static_cast<int64_t>(rt::Val(std::u16string_view(locator).substr(0, bar))),
          static_cast<int64_t>(rt::Val(std::u16string_view(locator).substr(bar + 1)))};
}

// An INNER or LEFT join whose right side is a local table with a
// single-column index on a numeric key column, and whose left side is
// small: each left row finds its partners through the index (numeric keys
// meet there exactly as in the hash). Nothing when the shape does not fit or
// a lookup fails; the hash join then runs.
std::optional<SelectRows> TryIndexJoin(const SelectSession& s, const JoinClause& join, const SelectRows& left) {
  if (join.Type == u"RIGHT" || left.Rows->size() > kIndexJoinMaxOuterRows || ContainsJoinWord(join.RightText))
    return std::nullopt;
  std::shared_ptr<objects::TableDef> table;
  try {
    if (auto queries = s.db.GetQueryDefs(); queries && queries->Find(rt::Trim(join.RightName))) return std::nullopt;
    if (auto tables = s.db.GetTableDefs()) table = tables->Find(join.RightName);
  } catch (const rt::Error&) {
    return std::nullopt;
  }
  if (!table || table->IsLinked() || table->Descriptor.TdefPage <= 0) return std::nullopt;

  SelectRows right;
  right.Descriptor = table->Descriptor;
  NameSideColumns(right, false, join.RightName, join.RightAlias);
  SelectRows out;
  out.Descriptor = JoinedDescriptor(left, right.Descriptor);
  const storage::TableDescriptor& d = out.Descriptor;
  const size_t leftCount = left.Descriptor.Columns.size();
  const size_t rightCount = right.Descriptor.Columns.size();
  int32_t leftKey = -1, rightKey = -1;
  ResolveKeys(d, leftCount, join, leftKey, rightKey);
  if (leftKey < 0 || rightKey < 0) return std::nullopt;
  const storage::ColumnDescriptor& keyColumn = d.Columns[static_cast<size_t>(rightKey)];
  bool indexed = false;
  for (const auto& ix : table->Descriptor.Indexes)
    indexed = indexed || (ix.Columns.size() == 1 && rt::TextEquals(ix.Columns[0], keyColumn.Name));
  if (!indexed || !IsNumericColumnType(keyColumn.Type)) return std::nullopt;

  RestConditionFilter rest(d, join, s);
  const objects::RowData rightNulls(rightCount, rt::Variant::Null());
  try {
    for (const objects::RowData& l : *left.Rows) {
      bool joined = false;
      const rt::Variant& key = l[static_cast<size_t>(leftKey)];
      if (!ToCompareKey(key).empty() && rt::IsNumeric(key)) {
        std::vector<std::vector<rt::Variant>> rows;
        std::vector<std::u16string> locators;
        bool usedIndex = false;
        table->FindRowsByColumnValue(keyColumn.Name, rt::Variant(rt::ToDouble(key)), rows, locators, usedIndex);
        if (!usedIndex || rows.size() != locators.size()) return std::nullopt;
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return LocatorOrder(locators[a]) < LocatorOrder(locators[b]); });
        for (size_t i : order) {
          objects::RowData row = l;
          rows[i].resize(rightCount, rt::Variant::Null());
          row.insert(row.end(), rows[i].begin(), rows[i].end());
          if (!rest.Passes(row)) continue;
          joined = true;
          out.Rows->push_back(std::move(row));
        }
      }
      if (!joined && join.Type == u"LEFT") AppendLeftOnly(*out.Rows, l, rightNulls);
    }
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3075) || NestedAggregateRefused()) throw;
    return std::nullopt;
  }
  return out;
}

// Drops the left rows that no row the WHERE condition keeps can come from.
// A predicate the condition requires of every row is tested on the left
// rows before they are joined when it reads the current row only and every
// column it names resolves on the left side to the column it resolves to
// on the joined rows (the left columns come first): on a joined row, and on
// a LEFT join's row without partners, it then gives what it gives on the
// left row. A RIGHT join keeps every left row, since a right row without
// partners shows the left columns as Null. A test that raises keeps its row:
// the condition decides it on the joined rows.
void FilterLeftRows(const SelectSession& s, const JoinClause& join, std::u16string_view whereText,
                    const storage::TableDescriptor& joined, SelectRows& left) {
  if (whereText.empty() || join.Type == u"RIGHT" || left.Rows->empty()) return;
  const objects::RowList none;
  const SelectRowCursor joinedShape(joined, none);
  SelectRowCursor cursor(left.Descriptor, *left.Rows);
  std::vector<CondTree> tests;
  for (const std::u16string& predicate : RequiredPredicates(whereText)) {
    CondTree test = CompileCondition(predicate, s.ctx);
    bool sameColumns = true;
    const bool rowOnly = ForEachColumn(*test, [&](const ColumnRef& c) {
      sameColumns = sameColumns && c.Resolve(cursor) == c.Resolve(joinedShape);
    });
    if (rowOnly && sameColumns) tests.push_back(std::move(test));
  }
  if (tests.empty()) return;
  auto kept = std::make_shared<objects::RowList>();
  for (size_t i = 0; i < left.Rows->size(); ++i) {
    cursor.MoveTo(i);
    bool keep = true;
    for (const CondTree& test : tests) {
      try {
        keep = Evaluate(*test, &cursor, s.ctx);
      } catch (const rt::Error&) {
        if (NestedAggregateRefused()) throw;
        keep = true;
      }
      if (!keep) break;
    }
    if (keep) kept->push_back(std::move((*left.Rows)[i]));
  }
  left.Rows = std::move(kept);
}

}  // namespace

SelectRows RunJoin(const SelectSession& s, const JoinClause& join, std::u16string_view whereText) {
  const bool leftIsJoin = ContainsJoinWord(join.LeftText);
  const bool rightIsJoin = ContainsJoinWord(join.RightText);
  std::optional<SelectRows> leftRows = ReadSide(s, join.LeftText, join.LeftName);
  if (!leftRows) RaiseMissingSide(join.LeftText);
  SelectRows left = std::move(*leftRows);
  NameSideColumns(left, leftIsJoin, join.LeftName, join.LeftAlias);
  if (std::optional<SelectRows> probed = TryIndexJoin(s, join, left)) return std::move(*probed);

  std::optional<SelectRows> rightRows = ReadSide(s, join.RightText, join.RightName);
  if (!rightRows) RaiseMissingSide(join.RightText);
  SelectRows right = std::move(*rightRows);
  NameSideColumns(right, rightIsJoin, join.RightName, join.RightAlias);

  SelectRows out;
  out.Descriptor = JoinedDescriptor(left, right.Descriptor);
  const storage::TableDescriptor& d = out.Descriptor;
  const size_t leftCount = left.Descriptor.Columns.size();
  const size_t rightCount = right.Descriptor.Columns.size();
  int32_t leftKey = -1, rightKey = -1;
  ResolveKeys(d, leftCount, join, leftKey, rightKey);
  FilterLeftRows(s, join, whereText, d, left);

  // Right rows by key.
  std::unordered_map<std::u16string, std::vector<size_t>> hash;
  std::vector<bool> matched(right.Rows->size(), false);
  if (rightKey >= 0) {
    const size_t at = static_cast<size_t>(rightKey) - leftCount;
    for (size_t r = 0; r < right.Rows->size(); ++r) {
      const std::u16string key = ToCompareKey((*right.Rows)[r][at]);
      if (!key.empty()) hash[key].push_back(r);
    }
  }

  RestConditionFilter rest(d, join, s);
  const objects::RowData leftNulls(leftCount, rt::Variant::Null());
  const objects::RowData rightNulls(rightCount, rt::Variant::Null());
  for (const objects::RowData& l : *left.Rows) {
    bool joined = false;
    if (leftKey >= 0 && rightKey >= 0) {
      // The key is the column the qualifier names, Null included: a Null key
      // joins nothing, even where another column of that name holds a value.
      const std::u16string text = ToCompareKey(l[static_cast<size_t>(leftKey)]);
      auto it = text.empty() ? hash.end() : hash.find(text);
      if (it != hash.end()) {
        for (size_t r : it->second) {
          objects::RowData row = l;
          row.insert(row.end(), (*right.Rows)[r].begin(), (*right.Rows)[r].end());
          if (!rest.Passes(row)) continue;
          matched[r] = true;
          joined = true;
          out.Rows->push_back(std::move(row));
        }
      }
    }
    if (!joined && join.Type == u"LEFT") AppendLeftOnly(*out.Rows, l, rightNulls);
  }
  if (join.Type == u"RIGHT") {
    for (size_t r = 0; r < right.Rows->size(); ++r) {
      if (matched[r]) continue;
      objects::RowData row = leftNulls;
      row.insert(row.end(), (*right.Rows)[r].begin(), (*right.Rows)[r].end());
      out.Rows->push_back(std::move(row));
    }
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
  for (const std::u16string& predicate : RequiredPredicates(whereText)) {
    std::optional<ColumnEquality> e = MatchColumnEquality(predicate, s.ctx);
    if (!e) continue;
    const int32_t l = columns.OperandColumn(e->Left), r = columns.OperandColumn(e->Right);
    if (l < 0 || r < 0) continue;
    const auto left = static_cast<size_t>(l), right = static_cast<size_t>(r);
    if (ItemOf(offsets, left) == ItemOf(offsets, right)) continue;
    out.push_back({std::move(*e), left, right});
  }
  return out;
}

// Every accumulated row paired with every row of the side.
objects::RowList CrossStep(const objects::RowList& rows, const objects::RowList& side) {
  objects::RowList product;
  product.reserve(rows.size() * side.size());
  for (const objects::RowData& a : rows) {
    for (const objects::RowData& b : side) {
      objects::RowData row = a;
      row.insert(row.end(), b.begin(), b.end());
      product.push_back(std::move(row));
    }
  }
  return product;
}

rt::Variant ValueAt(const objects::RowData& row, size_t i) { return i < row.size() ? row[i] : rt::Variant::Null(); }

// Each accumulated row paired with the side's rows (whose columns start at
// `offset` in the product) that can satisfy the equality, one operand of
// which lies in the accumulated columns and the other in the side; pairs
// come in the cross product's order. Raises what the keys of a value without
// a text raise.
objects::RowList HashStep(const objects::RowList& rows, const objects::RowList& side, size_t offset,
                          const ItemEquality& e) {
  const bool leftInSide = e.left >= offset;
  const size_t sideColumn = (leftInSide ? e.left : e.right) - offset;
  const size_t rowColumn = leftInSide ? e.right : e.left;

  std::unordered_map<std::u16string, std::vector<size_t>> byKey;
  std::vector<size_t> nullRight;    // side rows whose right operand is Null or Empty
  std::vector<size_t> leftForNull;  // side rows whose left value holds against a Null right one
  std::vector<std::u16string> keys;
  for (size_t r = 0; r < side.size(); ++r) {
    const rt::Variant v = ValueAt(side[r], sideColumn);
    if (rt::IsNullOrEmpty(v)) {
      if (!leftInSide) nullRight.push_back(r);  // a Null left operand holds nothing
      continue;
    }
    keys.clear();
    AppendEqualityKeys(v, keys);
    for (const std::u16string& k : keys) byKey[k].push_back(r);
    if (leftInSide && e.equality.HoldsWithNullRight(v)) leftForNull.push_back(r);
  }

  objects::RowList out;
  std::vector<size_t> partners;
  for (const objects::RowData& a : rows) {
    const rt::Variant v = ValueAt(a, rowColumn);
    partners.clear();
    if (rt::IsNullOrEmpty(v)) {
      if (leftInSide) partners = leftForNull;
    } else {
      keys.clear();
      AppendEqualityKeys(v, keys);
      for (const std::u16string& k : keys) {
        auto it = byKey.find(k);
        if (it != byKey.end()) partners.insert(partners.end(), it->second.begin(), it->second.end());
      }
      if (!leftInSide && e.equality.HoldsWithNullRight(v))
        partners.insert(partners.end(), nullRight.begin(), nullRight.end());
      std::sort(partners.begin(), partners.end());
      partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    }
    for (size_t r : partners) {
      objects::RowData row = a;
      row.insert(row.end(), side[r].begin(), side[r].end());
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace

SelectRows RunCrossProduct(const SelectSession& s, const std::vector<std::u16string>& items,
                           std::u16string_view whereText) {
  SelectRows out;
  out.Descriptor.Name = u"JoinedRecordset";
  std::vector<SelectRows> sides;
  std::vector<size_t> offsets;
  for (const std::u16string& item : items) {
    std::u16string name, alias;
    ParseTableReference(item, name, alias);
    std::optional<SelectRows> read = ReadSourceRows(s, name);
    if (!read) RaiseMissingSource(item);
    SelectRows side = std::move(*read);
    NameSideColumns(side, false, name, alias);
    offsets.push_back(out.Descriptor.Columns.size());
    out.Descriptor.Columns.insert(out.Descriptor.Columns.end(), side.Descriptor.Columns.begin(),
                                  side.Descriptor.Columns.end());
    sides.push_back(std::move(side));
  }
  out.Descriptor.ColumnCount = static_cast<int16_t>(out.Descriptor.Columns.size());

  const std::vector<ItemEquality> equalities = ItemEqualities(s, out.Descriptor, offsets, whereText);
  objects::RowList rows{objects::RowData{}};  // the empty product
  for (size_t k = 0; k < sides.size(); ++k) {
    const objects::RowList& side = *sides[k].Rows;
    std::optional<objects::RowList> joined;
    for (const ItemEquality& e : equalities) {
      const size_t a = ItemOf(offsets, e.left), b = ItemOf(offsets, e.right);
      if (std::max(a, b) != k) continue;
      try {
        joined = HashStep(rows, side, offsets[k], e);
      } catch (const rt::Error&) {
        // A value without a key: every pair is formed and the condition
        // reports the value as it would without the join.
      }
      break;
    }
    rows = joined ? std::move(*joined) : CrossStep(rows, side);
  }
  *out.Rows = std::move(rows);
  out.Descriptor.RowCount = static_cast<int32_t>(out.Rows->size());
  return out;
}

}  // namespace sql
