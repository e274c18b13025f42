// Plain-text views of a table of the classic window's open database: its
// design (fields and index catalog) and the layout of an automatic
// single-column form for it. Both are refused while the open database is a
// compiled package; neither changes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vba {
class Session;
}

namespace reports {

using TextLines = std::vector<std::u16string>;

// nullopt under the design lock ("Design access denied: Table design is
// locked in compiled applications."); empty lines with "No database open."
// or "Table not found: " + the name. Errors while reading a field reach the
// caller; errors of the key set, defaults, rules and index catalog are
// skipped.
std::optional<TextLines> TableDesignText(vba::Session& session, std::u16string_view tableName,
                                         std::u16string& errorText);
// The same refusals ("... Form design is locked ..."); after the table is
// found every error is skipped and the lines hold what could be read.
std::optional<TextLines> FormLayoutSpecText(vba::Session& session, std::u16string_view tableName,
                                            std::u16string& errorText);

// "Short Text", "Long Integer (32-bit)", ... or "Type(n)".
std::u16string FieldTypeDisplayName(int32_t fieldType);
// One text per relation of the open database whose foreign table is
// tableName (case ignored) and which has a field: the first field's foreign
// name, "|", the primary table, "|", the first field's name.
std::vector<std::u16string> FindLookupRelation(vba::Session& session, std::u16string_view tableName);

}  // namespace reports
