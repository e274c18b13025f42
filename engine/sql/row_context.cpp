/*
 * Gives cursors their identities, resolves operand text to a column value, and walks rows held in
 * memory. RowSetCursor turns a name into a position with ColumnOf and reads that position in the
 * row at pos_; pos_ equal to the row count means there is no current row, which the readers test
 * before indexing.
 */
#include "engine/sql/row_context.h"

#include <atomic>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_scanner.h"

namespace sql {

std::optional<rt::Variant> LookupColumnValue(const RowCursor& row, std::u16string_view text) {
  const std::u16string trimmed = rt::Trim(text);
  if (auto v = row.FieldValue(trimmed)) return v;
  if (!IsSingleName(trimmed)) return std::nullopt;
  return row.FieldValue(GetBareName(trimmed));
}

namespace {
uint64_t NextCursorIdentity() {
  // Relaxed order is enough, since only the uniqueness of the number matters and no other data is
  // published through it.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// A cursor's own identity is even, a layout's odd: the two never meet.
RowCursor::RowCursor() : identity_(NextCursorIdentity() << 1) {}
// Layout 3 gives 7 for every cursor made with it; layout 0 draws a fresh even number instead.
RowCursor::RowCursor(uint64_t layout) : identity_(layout ? (layout << 1) | 1 : NextCursorIdentity() << 1) {}
// A copy gets an identity of its own, even when the source had a layout's.
RowCursor::RowCursor(const RowCursor&) : identity_(NextCursorIdentity() << 1) {}

RowSetCursor::RowSetCursor(const std::vector<std::u16string>& columns, const RowSet& rows)
    : columns_(columns), rows_(rows) {}

int32_t RowSetCursor::ColumnCount() const { return static_cast<int32_t>(columns_.size()); }

std::u16string RowSetCursor::ColumnName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= columns_.size()) rt::Raise(9, u"RowSetCursor.ColumnName");
  return columns_[static_cast<size_t>(index)];
}

int32_t RowSetCursor::ColumnOf(std::u16string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (rt::TextEquals(columns_[i], name)) return static_cast<int32_t>(i);
  return -1;
}

std::optional<rt::Variant> RowSetCursor::FieldValueOf(int32_t position) const {
  if (pos_ >= rows_.size() || position < 0) return std::nullopt;
  const Row& row = rows_[pos_];
  const size_t i = static_cast<size_t>(position);
  // A row may be shorter than the column list. With three columns and two values, position 2 reads
  // as Null here, while ValueOf gives nullptr and FieldValueAt raises 9.
  return i < row.size() ? row[i] : rt::Variant::Null();
}

const rt::Variant* RowSetCursor::ValueOf(int32_t position) const {
  if (pos_ >= rows_.size() || position < 0 || static_cast<size_t>(position) >= rows_[pos_].size()) return nullptr;
  return &rows_[pos_][static_cast<size_t>(position)];
}

std::optional<rt::Variant> RowSetCursor::FieldValue(std::u16string_view name) const {
  if (pos_ >= rows_.size()) return std::nullopt;
  return FieldValueOf(ColumnOf(name));
}

rt::Variant RowSetCursor::FieldValueAt(int32_t index) const {
  if (pos_ >= rows_.size() || index < 0 || static_cast<size_t>(index) >= rows_[pos_].size())
    rt::Raise(9, u"RowSetCursor.FieldValueAt");
  return rows_[pos_][static_cast<size_t>(index)];
}

int32_t RowSetCursor::RecordCount() const { return static_cast<int32_t>(rows_.size()); }
bool RowSetCursor::Eof() const { return pos_ >= rows_.size(); }
void RowSetCursor::MoveFirst() { pos_ = 0; }
void RowSetCursor::MoveNext() {
  // Stopping at the row count keeps Eof true however often this is called.
  if (pos_ < rows_.size()) ++pos_;
}

}  // namespace sql
