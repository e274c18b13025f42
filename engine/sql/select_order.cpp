// The last steps of the SELECT executor: DISTINCT, ORDER BY and TOP, in that
// order, so TOP counts the distinct rows in sorted order.
//
// The sort is a stable merge sort of positions, O(n log n) on any input;
// rows and locators are then moved together, so a sorted table result still
// reaches its stored rows.
#include <algorithm>

#include "automation/text.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

// The items moved out of `items` in the order of the positions.
template <class T>
std::vector<T> TakeInOrder(std::vector<T>& items, const std::vector<size_t>& order) {
  std::vector<T> out;
  out.reserve(order.size());
  for (size_t i : order) out.push_back(std::move(items[i]));
  return out;
}

// Rows (and locators) in the order of the positions, which may name only
// the first rows of that order.
void Reorder(SelectRows& rows, const std::vector<size_t>& order) {
  const bool parallel = rows.Locators && rows.Locators->size() == rows.Rows->size();
  auto sorted = std::make_shared<objects::RowList>(TakeInOrder(*rows.Rows, order));
  if (parallel)
    rows.Locators = std::make_shared<objects::LocatorList>(TakeInOrder(*rows.Locators, order));
  rows.Rows = std::move(sorted);
}

std::vector<size_t> Identity(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  return order;
}

// The order of rows by key columns. A key column whose values are all of
// one class (texts, or numbers and dates, Nulls among either) is compared by
// keys made once per row; any other is compared value by value.
class RowOrder {
 public:
  RowOrder(const objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending)
      : rows_(rows), keys_(keys), descending_(descending), sortKeys_(keys.size()) {
    for (size_t k = 0; k < keys.size(); ++k) {
      const size_t at = static_cast<size_t>(keys[k]);
      std::vector<SortKey>& column = sortKeys_[k];
      column.reserve(rows.size());
      bool numbers = false, texts = false;
      for (const objects::RowData& row : rows) {
        std::optional<SortKey> key = at < row.size() ? SortKeyOf(row[at]) : std::nullopt;
        if (key) {
          numbers = numbers || key->kind == SortKey::Kind::Number;
          texts = texts || key->kind == SortKey::Kind::Text;
        }
        if (!key || (numbers && texts)) {
          std::vector<SortKey>().swap(column);
          break;
        }
        column.push_back(std::move(*key));
      }
    }
  }

  int32_t Compare(size_t a, size_t b) const {
    for (size_t k = 0; k < keys_.size(); ++k) {
      const std::vector<SortKey>& column = sortKeys_[k];
      int32_t c;
      if (!column.empty()) {
        c = *CompareSortKey(column[a], column[b], descending_[k]);
      } else {
        const size_t at = static_cast<size_t>(keys_[k]);
        c = CompareStoredValues(rows_[a][at], rows_[b][at], descending_[k]);
      }
      if (c != 0) return c;
    }
    return 0;
  }

 private:
  const objects::RowList& rows_;
  const std::vector<int32_t>& keys_;
  const std::vector<bool>& descending_;
  std::vector<std::vector<SortKey>> sortKeys_;  // per key column; empty: its values compare
};

// Sorts the positions order[low..high]: a merge sort, O(n log n) on any
// input, that keeps rows of equal keys in the order they came.
void StableSort(std::vector<size_t>& order, int64_t low, int64_t high, const RowOrder& rows) {
  if (low >= high) return;
  std::stable_sort(order.begin() + low, order.begin() + high + 1,
                   [&](size_t a, size_t b) { return rows.Compare(a, b) < 0; });
}

bool EndsWithWord(const std::u16string& item, std::u16string_view upperWord) {
  if (item.size() <= upperWord.size()) return false;
  const size_t at = item.size() - upperWord.size();
  const char16_t before = item[at - 1];
  if (before != u' ' && before != u'\t') return false;
  if (rt::UpperCase(std::u16string_view(item).substr(at)) != upperWord) return false;
  // The word must stand outside brackets: "[Item Desc]" ends with "]".
  int depth = 0;
  for (size_t i = 0; i < at; ++i) {
    if (item[i] == u'[') ++depth;
    if (item[i] == u']' && depth > 0) --depth;
  }
  return depth == 0;
}

}  // namespace

void ParseOrderByItem(std::u16string_view item, std::u16string& name, bool& descending) {
  name = GetBareName(OrderByItemHead(item, descending));
}

std::u16string OrderByItemHead(std::u16string_view item, bool& descending) {
  const std::u16string s = rt::Trim(item);
  descending = EndsWithWord(s, u"DESC");
  if (descending) return rt::Trim(std::u16string_view(s).substr(0, s.size() - 4));
  if (EndsWithWord(s, u"ASC")) return rt::Trim(std::u16string_view(s).substr(0, s.size() - 3));
  return s;
}

int32_t OrderByPosition(std::u16string_view head, size_t columns) {
  if (head.empty() || head.size() > 9) return 0;
  int32_t n = 0;
  for (char16_t ch : head) {
    if (ch < u'0' || ch > u'9') return 0;
    n = n * 10 + (ch - u'0');
  }
  if (n < 1 || static_cast<size_t>(n) > columns)
    rt::Raise(3075, u"Database.OpenRecordset",
              u"ORDER BY " + std::u16string(head) + u" names no column: the select list gives " +
                  rt::IntToText(static_cast<int64_t>(columns)) + u". Write a column's name or its place from 1.");
  return n;
}

int32_t CompareSortKeys(const objects::RowData& a, const objects::RowData& b, const std::vector<int32_t>& keys,
                        const std::vector<bool>& descending) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const size_t at = static_cast<size_t>(keys[k]);
    const int32_t c = CompareStoredValues(a[at], b[at], descending[k]);
    if (c != 0) return c;
  }
  return 0;
}

void QuickSortRows(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high,
                   const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  StableSort(order, low, high, RowOrder(rows, keys, descending));
}

void SortRows(objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  if (rows.size() < 2) return;
  std::vector<size_t> order = Identity(rows.size());
  QuickSortRows(order, rows, 0, static_cast<int64_t>(rows.size()) - 1, keys, descending);
  rows = TakeInOrder(rows, order);
}

void SortRowRange(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high, int32_t column,
                  bool descending) {
  const std::vector<int32_t> keys{column};
  const std::vector<bool> directions{descending};
  StableSort(order, low, high, RowOrder(rows, keys, directions));
}

void SortRowCollection(objects::RowList& rows, int32_t column, bool descending) {
  if (rows.size() < 2) return;
  std::vector<size_t> order = Identity(rows.size());
  SortRowRange(order, rows, 0, static_cast<int64_t>(rows.size()) - 1, column, descending);
  rows = TakeInOrder(rows, order);
}

void ApplyDistinct(SelectRows& rows) {
  rows.Locators = nullptr;
  if (rows.Rows->size() < 2) return;
  RemoveDuplicateRows(*rows.Rows, static_cast<int32_t>(rows.Descriptor.Columns.size()));
}

OrderKeys ReadOrderKeys(const storage::TableDescriptor& d, std::u16string_view orderBy) {
  const size_t width = d.Columns.size();
  OrderKeys out;
  for (const std::u16string& item : SplitTopLevelCommas(orderBy)) {
    if (item.empty()) continue;
    bool desc = false;
    const std::u16string head = OrderByItemHead(item, desc);
    if (head.empty()) continue;
    int32_t at = -1;
    if (const int32_t position = OrderByPosition(head, width)) {
      at = position - 1;
    } else if (IsSingleName(head)) {
      // "t.x" prefers the column x of t when the result has one.
      at = FindQualifiedColumn(d, GetNameQualifier(head), GetBareName(head));
    } else {
      size_t length = 0;
      // An aggregate is the value of a group, which only a result column holds.
      if (FindAggregateCall(head, length) > 0) continue;
      at = static_cast<int32_t>(width + out.computed.size());
      out.computed.push_back(head);
    }
    if (at < 0) continue;
    out.keys.push_back(at);
    out.descending.push_back(desc);
  }
  return out;
}

TopRows::TopRows(size_t limit, std::vector<int32_t> keys, std::vector<bool> descending)
    : limit_(limit), keys_(std::move(keys)), descending_(std::move(descending)) {
  heap_.reserve(std::min<size_t>(limit, 1024));
}

bool TopRows::Before(const Entry& a, const Entry& b) const {
  const int32_t c = CompareSortKeys(a.row, b.row, keys_, descending_);
  return c != 0 ? c < 0 : a.arrival < b.arrival;
}

bool TopRows::Admits(const objects::RowData& row) const {
  if (limit_ == 0) return false;
  // A row that ties with the last one kept comes after it, so it stays out.
  return heap_.size() < limit_ || CompareSortKeys(row, heap_.front().row, keys_, descending_) < 0;
}

void TopRows::Push(objects::RowData row) {
  if (limit_ == 0) return;
  const auto before = [this](const Entry& a, const Entry& b) { return Before(a, b); };
  if (heap_.size() == limit_) {
    std::pop_heap(heap_.begin(), heap_.end(), before);
    heap_.pop_back();
  }
  heap_.push_back({std::move(row), arrivals_++});
  std::push_heap(heap_.begin(), heap_.end(), before);
}

objects::RowList TopRows::Take() {
  std::sort_heap(heap_.begin(), heap_.end(), [this](const Entry& a, const Entry& b) { return Before(a, b); });
  objects::RowList out;
  out.reserve(heap_.size());
  for (Entry& e : heap_) out.push_back(std::move(e.row));
  heap_.clear();
  return out;
}

bool ApplyOrderBy(SelectRows& rows, std::u16string_view orderBy, const ExprContext& ctx, size_t limit) {
  const size_t width = rows.Descriptor.Columns.size();
  const OrderKeys order = ReadOrderKeys(rows.Descriptor, orderBy);
  const std::vector<int32_t>& keys = order.keys;
  const std::vector<bool>& descending = order.descending;
  const std::vector<std::u16string>& computed = order.computed;  // expressions whose values are sorted on
  if (keys.empty()) return false;
  if (rows.Rows->size() < 2) return true;
  for (const auto& row : *rows.Rows)
    if (row.size() < width) return false;  // cannot happen for rows this executor built
  // An expression's value for each row is computed once, kept after the
  // row's columns while the rows are sorted, then dropped.
  if (!computed.empty()) {
    std::vector<rt::Variant> values;
    values.reserve(rows.Rows->size() * computed.size());
    SelectRowCursor cursor(rows.Descriptor, *rows.Rows);
    for (size_t i = 0; i < rows.Rows->size(); ++i) {
      cursor.MoveTo(i);
      for (const std::u16string& expression : computed) values.push_back(EvaluateRowExpr(expression, &cursor, ctx));
    }
    size_t next = 0;
    for (auto& row : *rows.Rows) {
      row.resize(width);
      for (size_t k = 0; k < computed.size(); ++k) row.push_back(std::move(values[next++]));
    }
  }
  std::vector<size_t> positions = Identity(rows.Rows->size());
  const RowOrder sortOrder(*rows.Rows, keys, descending);
  if (limit > 0 && limit < positions.size()) {
    // Only the first rows are kept: they are picked in O(n log limit), ties
    // in the order the rows came, as the full stable sort would give them.
    std::partial_sort(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(limit), positions.end(),
                      [&](size_t a, size_t b) {
                        const int32_t c = sortOrder.Compare(a, b);
                        return c != 0 ? c < 0 : a < b;
                      });
    positions.resize(limit);
  } else {
    StableSort(positions, 0, static_cast<int64_t>(positions.size()) - 1, sortOrder);
  }
  Reorder(rows, positions);
  if (!computed.empty())
    for (auto& row : *rows.Rows) row.resize(width);
  return true;
}

void ApplyTop(SelectRows& rows, int32_t count, bool percent) {
  if (count <= 0 || rows.Rows->empty()) return;
  const int64_t total = static_cast<int64_t>(rows.Rows->size());
  int64_t limit = percent ? (int64_t{count} * total + 99) / 100 : int64_t{count};
  if (limit < 0) limit = 0;
  if (total <= limit) return;
  rows.Rows->resize(static_cast<size_t>(limit));
  if (rows.Locators && static_cast<int64_t>(rows.Locators->size()) > limit)
    rows.Locators->resize(static_cast<size_t>(limit));
}

}  // namespace sql
