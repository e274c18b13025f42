// The evaluators' view of a Recordset: its columns (from the recordset's
// table descriptor, in field order), the current row's values and its moves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/objects/recordset.h"
#include "engine/sql/row_context.h"

namespace sql {

// Refers to the recordset, which must outlive the cursor. Column names are
// taken once, when the cursor is made.
class RecordsetCursor final : public RowCursor {
 public:
  explicit RecordsetCursor(objects::Recordset& rs);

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

 private:
  objects::Recordset& rs_;             // the rows walked
  std::vector<std::u16string> names_;  // column names, in field order
};

// A RecordsetCursor that keeps the recordset it walks alive: the rows of a
// SELECT run for an evaluation belong to nobody else.
class OwnedRecordsetCursor final : public RowCursor {
 public:
  explicit OwnedRecordsetCursor(objects::RecordsetPtr rs) : rs_(std::move(rs)), inner_(*rs_) {}

  int32_t ColumnCount() const override { return inner_.ColumnCount(); }
  std::u16string ColumnName(int32_t index) const override { return inner_.ColumnName(index); }
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override { return inner_.FieldValue(name); }
  rt::Variant FieldValueAt(int32_t index) const override { return inner_.FieldValueAt(index); }
  int32_t RecordCount() const override { return inner_.RecordCount(); }
  bool Eof() const override { return inner_.Eof(); }
  void MoveFirst() override { inner_.MoveFirst(); }
  void MoveNext() override { inner_.MoveNext(); }
  int32_t ColumnOf(std::u16string_view name) const override { return inner_.ColumnOf(name); }
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override { return inner_.FieldValueOf(position); }

 private:
  objects::RecordsetPtr rs_;  // the rows, owned
  RecordsetCursor inner_;     // the view over *rs_
};

}  // namespace sql
