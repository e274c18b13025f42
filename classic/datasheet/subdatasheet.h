// The hierarchical subdatasheet: a table's records as text lines, each
// followed by its related records in the first child table of a one-to-many
// relationship whose parent is the table.
#pragma once

#include <string>
#include <vector>

#include "automation/variant.h"

namespace classic {

// One entry per relationship whose parent is the table and that has at
// least one field: "child table|parent key field|child key field|relation
// name", from the relationship's first field pair. Empty without a database.
std::vector<std::u16string> ListChildRelations(const rt::Variant& database, const std::u16string& parentTable);

// The report's lines. An empty expand key expands every master record,
// otherwise only those whose key text equals it (case ignored). The child
// query compares the child's key with the master's value written as a
// literal of its own type, so a text key (quotes and all) finds its children
// and a Null key asks for none. Only a master table that cannot be read sets
// errorText (and gives no lines); other failing steps are skipped.
std::vector<std::u16string> BuildSubdatasheetReport(const rt::Variant& database, const std::u16string& parentTable,
                                                    const std::u16string& expandKey, std::u16string& errorText);

}  // namespace classic
