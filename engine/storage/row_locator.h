// Where a stored row lives: its data page and its slot on that page. Row
// lists and recordsets carry it as these two numbers (compared page first,
// then slot: the order of a table scan); where a locator is shown or taken
// as text (messages, row keys) it is "page|slot" in decimal digits, as
// "57|3", and this is the one place that writes and reads that text.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

struct RowLocator {
  int32_t page = 0;   // the data page, 0 to 2147483647
  uint16_t slot = 0;  // the row's slot on that page

  auto operator<=>(const RowLocator&) const = default;
  // Page 0 is the file's header, never a data page: the locator of a row
  // with no stored place ("0|0").
  bool IsStored() const { return page != 0; }
  // The locator of a page and a slot held in wider integers (a slot is
  // 0 to 65535 on any page).
  static constexpr RowLocator At(int32_t page, int32_t slot) { return {page, static_cast<uint16_t>(slot)}; }
};

static_assert(sizeof(RowLocator) == 8, "a locator is held in lists of every row a statement keeps");

// Writes "page|slot" (test failures show locators so).
void PrintTo(const RowLocator& at, std::ostream* out);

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
