// Packing one record's values into a stored row (layout in row_format.h).
//
// Every value is converted to its column's stored form; Memo and OLE values
// are written out as long values and only their references stay in the row.
// An update passes the stored row and one changed flag per column: unchanged
// columns then keep their stored bytes (so unchanged long values keep their
// references), except Text columns, which are always encoded again.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows::RecordWriter {

// values[i] belongs to table.Columns[i]; Null or Empty means no value.
// Raises (plain) 3421 "Data type conversion error." for a value that does not
// fit its column's kind, 6 "Overflow" for one out of range, 9 for a values
// array shorter than the column count, and 3047 on the object-error base for
// a row longer than 4080 bytes. Long values already written stay written: the
// caller's transaction or statement rolls them back.
storage::Bytes PackJet4Row(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values,
                           storage::FileEngine& file, int32_t& totalPages, const storage::Bytes* previousRow = nullptr,
                           const std::vector<bool>* changedFlags = nullptr);

// The values as the packed row holds them, where that differs from the values
// given: a Decimal value rounded to its column's scale, as the row stores and
// the decoder reads it. Index keys of a written row are made from these, so
// that they equal the keys made later from the row read back. Values that do
// not convert are left as given (packing refuses them).
std::vector<rt::Variant> StoredValues(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values);
// The same without a copy where no value would change (no Numeric column
// holds a value): values itself, else the copy, kept in scratch.
const std::vector<rt::Variant>& StoredValues(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values,
                                             std::vector<rt::Variant>& scratch);

}  // namespace rows::RecordWriter
