// Where a stored row lives: its data page and its slot on that page. Row
// lists, recordsets and bookmarks carry the text form "page|slot" (decimal
// digits, as "57|3"); this is the one place that writes and reads it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

struct RowLocator {
  int32_t page = 0;   // the data page, 0 to 2147483647
  uint16_t slot = 0;  // the row's slot on that page

  auto operator<=>(const RowLocator&) const = default;
};

// The largest slot a locator text may name.
inline constexpr int32_t kMaxLocatorSlot = 65535;

// "page|slot", the page and the slot in decimal digits.
std::u16string FormatRowLocator(int32_t page, int32_t slot);
inline std::u16string FormatRowLocator(RowLocator at) { return FormatRowLocator(at.page, at.slot); }

// The locator a text names: exactly two runs of decimal digits joined by one
// "|", the page at most 2147483647 and the slot at most 65535. Nothing for
// any other text (a sign, a space, a letter, a missing or second "|").
std::optional<RowLocator> ParseRowLocator(std::u16string_view text);

// As ParseRowLocator, raising error 5 from source, with a message that shows
// the text, when the text is not a locator.
RowLocator RowLocatorOf(std::u16string_view text, std::u16string_view source);

}  // namespace storage
