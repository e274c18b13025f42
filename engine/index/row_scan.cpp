#include "engine/index/row_scan.h"

#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/page_format.h"

namespace idx {

std::u16string RowLocator(int32_t page, int32_t slot) {
  // Written in place, as storage::Dec writes each number: a locator is made
  // for every row a statement keeps, and a short one needs no allocation.
  char16_t text[24];
  size_t length = 0;
  const auto put = [&](int64_t value) {
    if (value < 0) text[length++] = u'-';
    uint64_t rest = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    char16_t digits[10];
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

bool ParseRowLocator(std::u16string_view locator, int32_t& page, int32_t& slot) {
  const size_t bar = locator.find(u'|');
  if (bar == std::u16string_view::npos || locator.find(u'|', bar + 1) != std::u16string_view::npos) return false;
  auto number = [](std::u16string_view part, int32_t& out) {
    if (part.empty() || part.size() > 9) return false;
    int32_t n = 0;
    for (char16_t c : part) {
      if (c < u'0' || c > u'9') return false;
      n = n * 10 + (c - u'0');
    }
    out = n;
    return true;
  };
  return number(locator.substr(0, bar), page) && number(locator.substr(bar + 1), slot);
}

namespace {

// Every row the cursor gives, with its locator.
TableRows ReadAll(rows::TableCursor& cursor, std::vector<std::u16string>& locators,
                  const sys::StopSignal* stop = nullptr) {
  locators.clear();
  TableRows out;
  while (cursor.Next()) {
    rt::CheckStop(stop);
    out.push_back(cursor.TakeRow());
    locators.push_back(RowLocator(cursor.Place().page, cursor.Place().slot));
  }
  return out;
}

}  // namespace

TableRows ScanTableRows(IndexStore& store, const storage::TableDescriptor& table,
                        std::vector<std::u16string>& locators) {
  rows::TableCursor cursor(store, table);
  return ReadAll(cursor, locators);
}

TableRows ReadTableRowsAt(IndexStore& store, const storage::TableDescriptor& table,
                          const std::vector<std::pair<int32_t, int32_t>>& slots, std::vector<std::u16string>& locators) {
  rows::TableCursor cursor(store, table, slots);
  return ReadAll(cursor, locators);
}

TableRows ScanTableRows(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                        std::vector<std::u16string>& locators, const sys::StopSignal* stop) {
  rows::FilePageSource source(fileNumber, totalPages);
  rows::TableCursor cursor(source, table);
  return ReadAll(cursor, locators, stop);
}

void ReleaseLongValuesOfRows(int16_t fileNumber, int32_t& totalPages, const storage::TableDescriptor& table,
                             const std::vector<std::u16string>& locators) {
  for (const std::u16string& locator : locators) {
    int32_t page = 0, slot = 0;
    if (!ParseRowLocator(locator, page, slot)) continue;
    rows::ReleaseLongValues(fileNumber, totalPages, table, rows::ReadRowSlot(fileNumber, totalPages, page, slot),
                            nullptr);
  }
}

}  // namespace idx
