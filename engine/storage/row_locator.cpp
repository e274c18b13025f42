/*
 * Converts between a row's page and slot and the text "page|slot". Parsing splits the text at the
 * first bar and hands both halves to DigitRun, so that one check decides what counts as a number;
 * RowLocatorOf adds the error for callers that cannot go on without a row.
 */
#include "engine/storage/row_locator.h"

#include <ostream>

#include "automation/error.h"
#include "automation/text.h"

namespace storage {

namespace {

// A run of 1 to 10 decimal digits whose value is at most limit.
std::optional<int64_t> DigitRun(std::u16string_view part, int64_t limit) {
  // Ten digits give at most 9999999999, which fits easily in 64 bits, so the limit can be checked
  // once after the loop.
  if (part.empty() || part.size() > 10) return std::nullopt;
  int64_t n = 0;
  for (char16_t c : part) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  if (n > limit) return std::nullopt;
  return n;
}

}  // namespace

std::u16string FormatRowLocator(int32_t page, int32_t slot) {
  // Written in place: a locator is made for every row a statement keeps,
  // and a short one needs no allocation.
  char16_t text[24];
  size_t length = 0;
  const auto put = [&](int64_t value) {
    if (value < 0) text[length++] = u'-';
    // The value was widened to 64 bits, so negating -2147483648 does not overflow.
    uint64_t rest = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    char16_t digits[20];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    while (count > 0) text[length++] = digits[--count];
  };
  put(page);
  text[length++] = u'|';
  put(slot);
  return std::u16string(text, length);
}

std::optional<RowLocator> ParseRowLocator(std::u16string_view text) {
  const size_t bar = text.find(u'|');
  if (bar == std::u16string_view::npos) return std::nullopt;
  const std::optional<int64_t> page = DigitRun(text.substr(0, bar), INT32_MAX);
  // A second bar falls into this part and is refused as a non-digit.
  const std::optional<int64_t> slot = DigitRun(text.substr(bar + 1), kMaxLocatorSlot);
  if (!page || !slot) return std::nullopt;
  return RowLocator{static_cast<int32_t>(*page), static_cast<uint16_t>(*slot)};
}

void PrintTo(const RowLocator& at, std::ostream* out) { *out << rt::Utf16ToUtf8(FormatRowLocator(at)); }

RowLocator RowLocatorOf(std::u16string_view text, std::u16string_view source) {
  if (std::optional<RowLocator> at = ParseRowLocator(text)) return *at;
  rt::Raise(5, source,
            u"The row locator \"" + std::u16string(text) +
                u"\" does not name a stored row: it must be a page and a slot in decimal digits joined by \"|\" "
                u"(slot 0 to 65535).");
}

}  // namespace storage
