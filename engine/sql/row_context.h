// How the SQL evaluators reach rows: a cursor over a set of rows with named
// columns, positioned on one of them. The WHERE, row-expression and aggregate
// evaluators read only through this interface, so a recordset, a group of
// the SELECT executor or a plain in-memory row set can all be evaluated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "engine/sql/sql_compare.h"

namespace sql {

class RowCursor {
 public:
  virtual ~RowCursor() = default;

  // Columns of every row, in order.
  virtual int32_t ColumnCount() const = 0;
  virtual std::u16string ColumnName(int32_t index) const = 0;
  // The current row's value of the column whose name equals `name` (case,
  // width and kana ignored); nullopt when there is no such column or no
  // current row.
  virtual std::optional<rt::Variant> FieldValue(std::u16string_view name) const = 0;
  // The current row's value of column `index`; raises 9 out of range or
  // without a current row.
  virtual rt::Variant FieldValueAt(int32_t index) const = 0;

  // Navigation over all rows of the set.
  virtual int32_t RecordCount() const = 0;
  virtual bool Eof() const = 0;
  virtual void MoveFirst() = 0;
  virtual void MoveNext() = 0;

  // Compiled expressions resolve a column name once per cursor instead of
  // once per row. ColumnOf gives the position FieldValue(name) reads on
  // every row (-1: no column answers), or kPerRowLookup when the cursor
  // only looks names up row by row; FieldValueOf(position) then reads that
  // column as FieldValue would (nullopt without a current row).
  static constexpr int32_t kPerRowLookup = -2;
  virtual int32_t ColumnOf(std::u16string_view /*name*/) const { return kPerRowLookup; }
  virtual std::optional<rt::Variant> FieldValueOf(int32_t /*position*/) const { return std::nullopt; }
  // The value FieldValueOf(position) gives, where the cursor holds it
  // (valid until the cursor moves), so that a test reads it without a copy;
  // nullptr when the cursor holds no such value: FieldValueOf then answers.
  virtual const rt::Variant* ValueOf(int32_t /*position*/) const { return nullptr; }
  // The value FieldValueOf(position) gives when it is a Byte, Integer, Long
  // or Double the cursor reads straight as a number: true, the number in
  // `number`, without a value made; false for any other, and where the
  // cursor cannot tell: ValueOf then answers.
  virtual bool NumberOf(int32_t /*position*/, double& /*number*/) const { return false; }
  // Equal for two cursors only where every name resolves to the same
  // position on both: cursors over descriptors of one layout
  // (storage::LayoutId) share it, every other cursor has its own, so that a
  // position resolved on one cursor is never taken for another's.
  uint64_t Identity() const { return identity_; }

 protected:
  RowCursor();
  // A cursor whose names resolve as ColumnPositionIn resolves them over
  // columns of that layout (0: none, the cursor's identity is its own).
  explicit RowCursor(uint64_t layout);
  RowCursor(const RowCursor&);
  RowCursor& operator=(const RowCursor&) = default;

 private:
  uint64_t identity_;
};

// The current row's value of the column that an operand text names: the
// column whose name is the whole trimmed text, else, when the text is one
// name (IsSingleName: "[x]", "t.x", "[t].[x]"), the column of its bare name.
// An expression ("a + t.b", "-x") names no column, so it is never read as
// the column its text happens to end in. nullopt when no column answers.
std::optional<rt::Variant> LookupColumnValue(const RowCursor& row, std::u16string_view text);

// A cursor over rows held in memory (rows of RowSet with their column
// names). The rows are referenced, not copied: they must outlive the cursor.
class RowSetCursor final : public RowCursor {
 public:
  RowSetCursor(const std::vector<std::u16string>& columns, const RowSet& rows);

  int32_t ColumnCount() const override;
  std::u16string ColumnName(int32_t index) const override;
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override;
  rt::Variant FieldValueAt(int32_t index) const override;
  int32_t RecordCount() const override;
  bool Eof() const override;
  void MoveFirst() override;
  void MoveNext() override;
  int32_t ColumnOf(std::u16string_view name) const override;
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override;
  const rt::Variant* ValueOf(int32_t position) const override;

  // The current position, 0-based; RecordCount() when past the last row.
  size_t Position() const { return pos_; }
  void MoveTo(size_t pos) { pos_ = pos < rows_.size() ? pos : rows_.size(); }

 private:
  const std::vector<std::u16string>& columns_;  // column names, in order
  const RowSet& rows_;                           // the rows walked
  size_t pos_ = 0;                               // current row
};

}  // namespace sql
