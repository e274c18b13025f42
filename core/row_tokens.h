// Row tokens: the fingerprint of every value of one row that the core hands
// out with each row and compares before it updates or deletes a row by key
// (optimistic concurrency), and the release of a linked table's back end so
// that the next open reads its file afresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace objects {
class Field;
class Recordset;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// "rt_" + eight upper-case hexadecimal digits of the row text's hash + "_" +
// the row text's length in UTF-16 code units.
std::u16string MakeRowToken(std::u16string_view rowText);

// The row text of the current record: "|" and the value's JSON (ValueToJson
// with the table name as blob key, row 0 and the field's position) for every
// field in order.
std::u16string RowTextOfRecord(objects::Recordset& rs, std::u16string_view tableName);
std::u16string RowTokenOfRecord(objects::Recordset& rs, std::u16string_view tableName);
// The token of a row given by its values in the recordset's column order,
// such as the row its last Update stored (Recordset::LastModifiedValues),
// whatever row is current now.
std::u16string RowTokenOfValues(objects::Recordset& rs, const std::vector<rt::Variant>& values,
                                std::u16string_view tableName);
// The field's value among values in column order; Null past their end.
rt::Variant FieldValueIn(const std::vector<rt::Variant>& values, const objects::Field& field);

// Closes the cached back end of a linked table of the open database; does
// nothing (and never raises) for a local table, an unknown name or "".
void ReleaseLinkedTableBackend(app::CoreState& core, std::u16string_view tableName);

}  // namespace core
