#include "engine/index/row_scan.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/storage/damage.h"
#include "engine/storage/page_format.h"

namespace idx {

namespace {

using namespace storage::datapage;
constexpr int32_t kPageSize = storage::page::kPageSize;
// Slot words that fit in a page after the header.
constexpr int32_t kMaxSlots = (kPageSize - kRowOffsetTable) / 2;

int32_t SlotCount(const Bytes& p) { return std::min<int32_t>(storage::Le16(p.data() + kRowCountOffset), kMaxSlots); }
uint16_t SlotWord(const Bytes& p, int32_t r) { return storage::Le16(p.data() + kRowOffsetTable + 2 * r); }

// End of the row that starts at start: the next higher masked start of
// another slot, or the page end.
int32_t RowEnd(const Bytes& p, int32_t count, int32_t slot, int32_t start) {
  int32_t end = kPageSize;
  for (int32_t r = 0; r < count; ++r) {
    if (r == slot) continue;
    const int32_t s = SlotWord(p, r) & kSlotOffsetMask;
    if (s > start && s < end) end = s;
  }
  return end;
}

bool IsSystemTableName(const std::u16string& name) {
  return name.size() >= 4 && rt::TextEquals(std::u16string_view(name).substr(0, 4), u"MSys");
}

}  // namespace

std::u16string RowLocator(int32_t page, int32_t slot) { return storage::Dec(page) + u"|" + storage::Dec(slot); }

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

constexpr char16_t kScanSource[] = u"ScanTableRows";

// The data pages of the table, in the order the scans visit them. A page the
// table's usage map lists must be a data page, or the file is damaged; the
// first data page the descriptor remembers stands in for an empty list only as
// a hint, and is passed over when it is a data page no longer.
struct DataPageList {
  std::vector<int32_t> pages;
  bool fromMap = true;
};

DataPageList TableDataPages(IndexStore& store, const storage::TableDescriptor& table) {
  DataPageList list{store.FindAllDataPages(table.TdefPage), true};
  if (list.pages.empty() && table.FirstDataPage > 0 && table.FirstDataPage < store.TotalPages()) {
    list.pages.push_back(table.FirstDataPage);
    list.fromMap = false;
  }
  return list;
}

// The page, when it is a data page; null for a hint that is not one.
storage::PageRef ReadDataPage(IndexStore& store, const DataPageList& list, int32_t pageNumber) {
  storage::PageRef page = store.HoldPage(pageNumber);
  if ((*page)[0] == storage::page::kTypeData) return page;
  if (!list.fromMap) return nullptr;
  storage::RaiseDamagedPage(kScanSource, pageNumber, u"a data page of the table", (*page)[0]);
}

// Appends the row of slot r of a data page (read through its pointer when
// the slot points elsewhere), as ScanTableRows describes.
void ReadSlot(IndexStore& store, const storage::TableDescriptor& table, int32_t pageNumber, const Bytes& page,
              int32_t n, int32_t r, TableRows& rows, std::vector<std::u16string>& locators) {
  const int32_t total = store.TotalPages();
  const int32_t maskLength = (table.ColumnCount + 7) / 8;
  const uint16_t w = SlotWord(page, r);
  const int32_t start = w & kSlotOffsetMask;
  const int32_t end = RowEnd(page, n, r, start);
  if ((w & kSlotOverflow) != 0 || end - start <= 0 || start <= 0 || start >= kPageSize) return;
  Bytes row;
  if ((w & kSlotPointer) == 0) {
    if (end - start < maskLength + 2) return;
    row.assign(page.begin() + start, page.begin() + end);
  } else {
    if (end - start < 4) return;
    const int32_t targetRow = page[start];
    const int32_t targetPage = page[start + 1] | (page[start + 2] << 8) | (page[start + 3] << 16);
    if (targetPage >= total) {
      storage::RaiseMissingPage(kScanSource, targetPage, u"the row pointer in slot " + storage::Dec(r) +
                                                             u" of page " + storage::Dec(pageNumber), total);
    }
    if (targetPage <= 0) return;
    const storage::PageRef targetImage = store.HoldPage(targetPage);
    const Bytes& target = *targetImage;
    if (target[0] != storage::page::kTypeData) {
      storage::RaiseDamagedPage(kScanSource, targetPage, u"the data page a row pointer names", target[0]);
    }
    const int32_t tn = SlotCount(target);
    if (targetRow < 0 || targetRow >= tn) return;
    const int32_t start2 = SlotWord(target, targetRow) & kSlotOffsetMask;
    const int32_t end2 = RowEnd(target, tn, targetRow, start2);
    if (end2 - start2 < maskLength + 2 || start2 <= 0 || start2 >= kPageSize || end2 > kPageSize) return;
    row.assign(target.begin() + start2, target.begin() + end2);
  }
  std::vector<rt::Variant> values;
  if (IsSystemTableName(table.Name)) {
    try {
      values = store.CrackRow(row, table);
    } catch (const rt::Error&) {
      return;
    }
  } else {
    values = store.CrackRow(row, table);
  }
  rows.push_back(std::move(values));
  locators.push_back(RowLocator(pageNumber, r));
}

}  // namespace

TableRows ScanTableRows(IndexStore& store, const storage::TableDescriptor& table,
                        std::vector<std::u16string>& locators) {
  locators.clear();
  TableRows rows;
  const DataPageList list = TableDataPages(store, table);
  for (int32_t pageNumber : list.pages) {
    const storage::PageRef image = ReadDataPage(store, list, pageNumber);
    if (!image) continue;
    const Bytes& page = *image;
    const int32_t n = SlotCount(page);
    for (int32_t r = 0; r < n; ++r) ReadSlot(store, table, pageNumber, page, n, r, rows, locators);
  }
  return rows;
}

TableRows ReadTableRowsAt(IndexStore& store, const storage::TableDescriptor& table,
                          const std::vector<std::pair<int32_t, int32_t>>& slots, std::vector<std::u16string>& locators) {
  locators.clear();
  TableRows rows;
  std::map<int32_t, std::set<int32_t>> wanted;  // page -> slots
  for (const auto& [page, slot] : slots) wanted[page].insert(slot);
  if (wanted.empty()) return rows;
  // When the usage map lists every wanted page, the scan would meet them in
  // page order: only they are read, not the table's whole page list.
  bool listed = true;
  for (const auto& [page, unused] : wanted) listed = listed && store.ListsDataPage(table.TdefPage, page);
  DataPageList list;
  if (listed) {
    for (const auto& [page, unused] : wanted) list.pages.push_back(page);
  } else {
    list = TableDataPages(store, table);
  }
  for (int32_t pageNumber : list.pages) {
    auto it = wanted.find(pageNumber);
    if (it == wanted.end()) continue;
    const storage::PageRef image = ReadDataPage(store, list, pageNumber);
    if (!image) continue;
    const Bytes& page = *image;
    const int32_t n = SlotCount(page);
    for (int32_t r : it->second)
      if (r >= 0 && r < n) ReadSlot(store, table, pageNumber, page, n, r, rows, locators);
    wanted.erase(it);  // a page listed twice is read once, as in the scan's first visit
  }
  return rows;
}

TableRows ScanTableRows(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                        std::vector<std::u16string>& locators) {
  StorageIndexStore store(fileNumber, totalPages);
  return ScanTableRows(store, table, locators);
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
