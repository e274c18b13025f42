// Linked tables of the open database: link.list with the status of each
// link, link.inspectSource and link.attach to link tables of another
// database, link.refresh to re-resolve links (optionally in a new back end);
// and the name lists and name tests the split shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The strings of a JSON array text (the text JsonGetArray gives), unescaped
// and trimmed; empty ones are left out, duplicates kept. Only strings count:
// numbers, true, false and null are passed over, and the strings of nested
// arrays and objects are collected like the others. A text without brackets
// is read the same way.
std::vector<std::u16string> ParseJsonStringArray(std::u16string_view text);

// True when a name of the list, trimmed, equals the trimmed name without
// regard to case, width or kana.
bool ContainsNameCI(const std::vector<std::u16string>& names, std::u16string_view name);

// Names never offered, linked or moved: MSys*, USys*, ~*, QD_Sys*, f_* and
// _Quorindale_Objects (trimmed, case ignored).
bool IsSystemTableName(std::u16string_view name);

}  // namespace core
