// Lookup display texts: the text a lookup field's stored key stands for,
// from a hidden lookup query ("~sq_" names) or a relation whose foreign side
// is the field. The first two fields of the lookup source are the key and
// the display column.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace objects {
class Database;
}

namespace classic {

// "foreign field|primary table|primary field" for each relation of the
// database (none when null) whose foreign table is the table (upper-cased
// comparison).
std::vector<std::u16string> FindLookupRelation(const std::shared_ptr<objects::Database>& db, std::u16string_view table);

// The display text of the value for the table's field, or the value's own
// text when no lookup applies or no row matches; found tells whether a
// lookup source was read, allTexts lists its display texts joined by " | ".
// Raises only when the value has no text form.
std::u16string ResolveRowSourceRows(const std::shared_ptr<objects::Database>& db, std::u16string_view table,
                                    std::u16string_view field, const rt::Variant& value, bool& found,
                                    std::u16string& allTexts);

}  // namespace classic
