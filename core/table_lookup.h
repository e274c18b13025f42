// The small table services every table handler of the core shares: finding
// a table of the open database by name, the one column that addresses a
// row, the names of column types, the first table a SELECT text reads, and
// reading a property of a column as text. None of them raises: a failure
// gives the empty result, which the caller reads as "no such table" or "no
// key".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace objects {
class TableDef;
class Field;
}  // namespace objects

namespace app {
struct CoreState;
}  // namespace app

namespace core {

// The first table of the open database whose trimmed name equals the trimmed
// name (case, kana and width ignored), walking the catalog by position; null
// for an empty name, no open database or no match.
std::shared_ptr<objects::TableDef> FindTableDef(app::CoreState& core, std::u16string_view tableName);

// The column of the table's first one-column primary index, else of its
// first one-column unique index; "" when there is none (a key of several
// columns never counts), no such table or no open database.
std::u16string GetKeyFields(app::CoreState& core, std::u16string_view tableName);

// "Boolean", "Text", "DateTimeExtended" ... for the column type codes; any
// other code gives "Unknown(<code>)".
std::u16string EngineTypeName(int32_t typeCode);

// The table named right after the first " FROM " (case ignored): a bracketed
// name without its brackets, else the text up to a blank, ",", ";", a line
// break or ")"; "" when there is none.
std::u16string ExtractFromTable(std::u16string_view sql);

// The value of the field's property as text; "" when it has none, it is Null
// or empty, or it cannot be read.
std::u16string ReadPropertyText(objects::Field& field, std::u16string_view property);

}  // namespace core
