/*
 * Adapts a Recordset to the row interface the evaluators read. A name is looked up in the list
 * copied at construction, and its index there is the field number passed to the recordset. The
 * cursor has no position of its own: its moves are the recordset's moves, so two cursors over one
 * recordset share a current row.
 */
#include "engine/sql/recordset_cursor.h"

#include "automation/error.h"
#include "automation/text.h"

namespace sql {

RecordsetCursor::RecordsetCursor(objects::Recordset& rs) : rs_(rs) {
  for (const storage::ColumnDescriptor& c : rs_.Descriptor().Columns) names_.push_back(c.Name);
}

int32_t RecordsetCursor::ColumnCount() const { return static_cast<int32_t>(names_.size()); }

std::u16string RecordsetCursor::ColumnName(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) rt::Raise(9, u"Recordset.Fields");
  return names_[static_cast<size_t>(index)];
}

int32_t RecordsetCursor::ColumnOf(std::u16string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (rt::TextEquals(names_[i], name)) return static_cast<int32_t>(i);
  return -1;
}

std::optional<rt::Variant> RecordsetCursor::FieldValueOf(int32_t position) const {
  // ColumnOf's -1 for an unknown name becomes nullopt here, before GetFieldValue could be given
  // it.
  if (position < 0 || !rs_.HasCurrentRow()) return std::nullopt;
  return rs_.GetFieldValue(position);
}

std::optional<rt::Variant> RecordsetCursor::FieldValue(std::u16string_view name) const {
  if (!rs_.HasCurrentRow()) return std::nullopt;
  return FieldValueOf(ColumnOf(name));
}

rt::Variant RecordsetCursor::FieldValueAt(int32_t index) const { return rs_.GetFieldValue(index); }
int32_t RecordsetCursor::RecordCount() const { return rs_.RecordCount(); }
bool RecordsetCursor::Eof() const { return rs_.IsEOF(); }
void RecordsetCursor::MoveFirst() { rs_.MoveFirst(); }
void RecordsetCursor::MoveNext() { rs_.MoveNext(); }

}  // namespace sql
