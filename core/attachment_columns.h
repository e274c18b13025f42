// Recognising attachment columns: the columns that tables made through the
// core keep as 64-character text columns with their files in the attachment
// store, listed in the register (application-store objects of type
// "AttachMeta", one per table, named after the trimmed lower-cased table
// name, whose payload is the registered column names, trimmed and
// lower-cased, joined by "|"), and the hidden flat tables that hold the
// files of native attachment columns.
#pragma once

#include <string_view>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr std::u16string_view kAttachMetaType = u"AttachMeta";

// The column is registered for the table in the open database's register.
// Errors of the application store reach the caller.
bool IsAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName);

// Adds the column to the table's register object (created with the first
// column) / removes it (the object goes with the last column). Nothing with
// no database open, a read-only database or an empty name; errors of the
// application store reach the caller.
void RegisterAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName);
void UnregisterAttachmentColumn(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName);

// "f_" (either case), 32 hexadecimal digits, "_" and at least one more
// character.
bool IsAttachmentFlatTableName(std::u16string_view name);

}  // namespace core
