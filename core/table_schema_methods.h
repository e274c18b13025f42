// The schema methods of the core: listing and describing tables, creating,
// altering and dropping tables, creating and dropping indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// The column type of a CREATE or ALTER TABLE statement for a request's type
// word ("short text", "yes/no", "attachment" ...), text size and
// auto-number flag: COUNTER, TEXT(n), MEMO, LONG, SHORT, BYTE, SINGLE,
// DOUBLE, CURRENCY, DATETIME or YESNO; unknown words give TEXT(255).
std::u16string MapColumnType(std::u16string_view typeWord, int32_t size, bool autoNumber);

}  // namespace core
