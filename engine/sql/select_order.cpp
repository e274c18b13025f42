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

// Sorts the positions order[low..high]: a merge sort, O(n log n) on any
// input, that keeps rows of equal keys in the order they came.
template <class Compare>
void StableSort(std::vector<size_t>& order, int64_t low, int64_t high, const Compare& compare) {
  if (low >= high) return;
  std::stable_sort(order.begin() + low, order.begin() + high + 1,
                   [&](size_t a, size_t b) { return compare(a, b) < 0; });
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
  StableSort(order, low, high,
            [&](size_t a, size_t b) { return CompareSortKeys(rows[a], rows[b], keys, descending); });
}

void SortRows(objects::RowList& rows, const std::vector<int32_t>& keys, const std::vector<bool>& descending) {
  if (rows.size() < 2) return;
  std::vector<size_t> order = Identity(rows.size());
  QuickSortRows(order, rows, 0, static_cast<int64_t>(rows.size()) - 1, keys, descending);
  rows = TakeInOrder(rows, order);
}

void SortRowRange(std::vector<size_t>& order, const objects::RowList& rows, int64_t low, int64_t high, int32_t column,
                  bool descending) {
  const size_t at = static_cast<size_t>(column);
  StableSort(order, low, high,
            [&](size_t a, size_t b) { return CompareStoredValues(rows[a][at], rows[b][at], descending); });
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

bool ApplyOrderBy(SelectRows& rows, std::u16string_view orderBy, const ExprContext& ctx, size_t limit) {
  const size_t width = rows.Descriptor.Columns.size();
  std::vector<int32_t> keys;
  std::vector<bool> descending;
  std::vector<std::u16string> computed;  // expressions whose values are sorted on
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
      at = FindQualifiedColumn(rows.Descriptor, GetNameQualifier(head), GetBareName(head));
    } else {
      size_t length = 0;
      // An aggregate is the value of a group, which only a result column holds.
      if (FindAggregateCall(head, length) > 0) continue;
      at = static_cast<int32_t>(width + computed.size());
      computed.push_back(head);
    }
    if (at < 0) continue;
    keys.push_back(at);
    descending.push_back(desc);
  }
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
  std::vector<size_t> order = Identity(rows.Rows->size());
  if (limit > 0 && limit < order.size()) {
    // Only the first rows are kept: they are picked in O(n log limit), ties
    // in the order the rows came, as the full stable sort would give them.
    const objects::RowList& all = *rows.Rows;
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(),
                      [&](size_t a, size_t b) {
                        const int32_t c = CompareSortKeys(all[a], all[b], keys, descending);
                        return c != 0 ? c < 0 : a < b;
                      });
    order.resize(limit);
  } else {
    QuickSortRows(order, *rows.Rows, 0, static_cast<int64_t>(order.size()) - 1, keys, descending);
  }
  Reorder(rows, order);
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
