// Finding a table's stored rows by the value of one column: through a
// single-column real index when the table has one on that column, otherwise
// by a scan. Every candidate is read back from its data page and compared,
// so the index only narrows the search.
#include <algorithm>
#include <unordered_set>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/index/row_scan.h"
#include "engine/index/text_key.h"
#include "engine/index/text_key_calibration.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/table_read_watch.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/bytes.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/tdef_format.h"

namespace objects {

namespace {

namespace td = storage::tdef;

constexpr int32_t kPageSize = 4096;
constexpr uint8_t kIntermediatePage = 3;
constexpr uint8_t kLeafPage = 4;
constexpr int kMaxIntermediateLevels = 16;
constexpr int kNextLeafOffset = 16;
constexpr int32_t kSingleColumnMarker = 65535;

int32_t FindColumn(const storage::TableDescriptor& table, std::u16string_view name) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (rt::TextEquals(table.Columns[i].Name, name)) return static_cast<int32_t>(i);
  return -1;
}

bool IsNumberLike(const rt::Variant& v) { return v.isNumberKind() || v.isDate() || v.isBoolean(); }

bool ValuesMatch(const rt::Variant& stored, const rt::Variant& sought) {
  if (stored.isNull() || sought.isNull()) return false;
  try {
    if (stored.isString() || sought.isString()) return rt::TextEquals(rt::CStr(stored), rt::CStr(sought));
    if (IsNumberLike(stored) && IsNumberLike(sought)) {
      if (stored.type() == rt::VarType::Decimal || sought.type() == rt::VarType::Decimal)
        return rt::ToDecimal(stored) == rt::ToDecimal(sought);
      if (stored.type() == rt::VarType::LongLong && sought.type() == rt::VarType::LongLong)
        return stored.longLong() == sought.longLong();
      return rt::ToDouble(stored) == rt::ToDouble(sought);
    }
    return stored == sought;
  } catch (const rt::Error&) {
    return false;  // values of kinds that do not convert to each other never match
  }
}

// "page|slot" with two decimal parts.
bool SplitLocator(const std::u16string& locator, int32_t& page, int32_t& slot) {
  const size_t bar = locator.find(u'|');
  if (bar == std::u16string::npos || locator.find(u'|', bar + 1) != std::u16string::npos) return false;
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
  const std::u16string_view text(locator);
  return number(text.substr(0, bar), page) && number(text.substr(bar + 1), slot);
}

}  // namespace

bool IndexSeekLocators(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table,
                       const std::u16string& column, const rt::Variant& value, std::vector<std::u16string>& locators) {
  locators.clear();
  if (fileNumber <= 0 || totalPages <= 2) return false;
  if (table.TdefPage <= 0 || table.TdefPage >= totalPages) return false;
  if (IsNullOrEmpty(value)) return false;
  if (rt::UpperCase(rt::Trim(table.Name)) == u"MSYSACCESSSTORAGE") return false;
  const int32_t position = FindColumn(table, column);
  if (position < 0) return false;
  const storage::ColumnDescriptor& col = table.Columns[static_cast<size_t>(position)];

  const storage::Bytes tdef = storage::CatalogReader::ReadPageBytes(fileNumber, totalPages, table.TdefPage, kPageSize);
  if (tdef.size() < static_cast<size_t>(kPageSize) || tdef[0] != 2) return false;
  const int32_t columnCount = storage::ReadUInt16LE(tdef, td::kColumnCount);
  const int32_t realCount = storage::ReadUInt32LE(tdef, td::kRealIndexCount);
  if (columnCount <= 0 || realCount <= 0) return false;

  // Real-index counters, column blocks, column names, then the real-index blocks.
  int64_t pos = td::kRealIndexCounters + int64_t{td::kRealIndexCounterSize} * realCount +
                int64_t{td::kColumnBlockSize} * columnCount;
  if (pos > kPageSize) return false;
  for (int32_t i = 0; i < columnCount; ++i) {
    if (pos + 2 > kPageSize) return false;
    pos += 2 + storage::ReadUInt16LE(tdef, pos);
    if (pos > kPageSize) return false;
  }
  int32_t rootPage = 0;
  bool descending = false;
  for (int32_t i = 0; i < realCount; ++i) {
    const int64_t block = pos + int64_t{td::kRealIndexBlockSize} * i;
    if (block + td::kRealIndexBlockSize > kPageSize) return false;
    const int32_t first = storage::ReadUInt16LE(tdef, block + td::realindex::kKeyColumns);
    const uint8_t order = tdef[static_cast<size_t>(block + td::realindex::kKeyColumns + 2)];
    const int32_t second = storage::ReadUInt16LE(tdef, block + td::realindex::kKeyColumns + 3);
    const int32_t root = storage::ReadUInt32LE(tdef, block + td::realindex::kRootPage);
    if (idx::KeyColumnPosition(table, first) != position || second != kSingleColumnMarker) continue;
    if (root <= 0 || root >= totalPages) continue;
    rootPage = root;
    // The order byte is the key column's ascending flag, as the index upkeep
    // writes and reads it: 0 marks a descending column.
    descending = order == 0;
    break;
  }
  if (rootPage == 0) return false;

  if (col.Type == 10 || col.Type == 12) {
    // Text keys are encoded with the tables fitted to this file, as the
    // index upkeep encodes them when it writes entries.
    idx::InitTextKeyTables();
    const int16_t keyColumn = col.ColumnNumber;
    const uint8_t ascending = descending ? 0 : 1;
    idx::CalibrateTextKeyTables(fileNumber, totalPages, table, idx::EntryList{}, std::span<const int16_t>(&keyColumn, 1),
                                std::span<const uint8_t>(&ascending, 1), 1);
  }
  const storage::Bytes key = idx::EncodeIndexColumnKey(value, col.Type, descending);
  if (key.empty()) return false;

  // Down the intermediate pages to the first leaf that can hold the key. The
  // search compares whole entries, so the key goes in with the lowest row
  // pointer.
  storage::Bytes probe = key;
  probe.insert(probe.end(), 4, 0);
  int32_t pageNumber = rootPage;
  storage::Bytes page = storage::CatalogReader::ReadPageBytes(fileNumber, totalPages, pageNumber, kPageSize);
  for (int level = 0; !page.empty() && page[0] == kIntermediatePage; ++level) {
    if (level >= kMaxIntermediateLevels) return false;
    const int32_t child = idx::SearchChild(page, probe);
    if (child <= 0 || child >= totalPages) return false;
    pageNumber = child;
    page = storage::CatalogReader::ReadPageBytes(fileNumber, totalPages, child, kPageSize);
  }

  // Along the leaf chain until a greater key or the chain's end. Equal keys
  // may fill any number of leaves; a page met twice means a broken chain.
  std::unordered_set<int32_t> visited;
  visited.insert(pageNumber);
  while (!page.empty() && page[0] == kLeafPage) {
    for (const storage::Bytes& entry : idx::ParseIndexPageEntries(page)) {
      if (entry.size() < 5) continue;
      const size_t keyLength = entry.size() - 4;
      const int32_t c = idx::CompareIndexKeys(std::span<const uint8_t>(entry.data(), keyLength), key);
      if (c > 0) return true;
      if (c == 0) {
        const int32_t dataPage = (int32_t{entry[keyLength]} << 16) | (int32_t{entry[keyLength + 1]} << 8) |
                                 int32_t{entry[keyLength + 2]};
        locators.push_back(idx::RowLocator(dataPage, entry[keyLength + 3]));
      }
    }
    // The leaf ended without a greater key: the run may go on in the next one.
    const int32_t next = storage::ReadUInt32LE(page, kNextLeafOffset);
    if (next <= 0 || next >= totalPages || !visited.insert(next).second) return true;
    page = storage::CatalogReader::ReadPageBytes(fileNumber, totalPages, next, kPageSize);
  }
  return true;
}

bool TableDef::FindRowsByColumnValue(const std::u16string& column, const rt::Variant& value,
                                     std::vector<std::vector<rt::Variant>>& rows, std::vector<std::u16string>& locators,
                                     bool& usedIndex) {
  rows.clear();
  locators.clear();
  usedIndex = false;
  TableReadWatch::NoteRead(*this);
  const int32_t position = FindColumn(Descriptor, column);
  if (position < 0) return false;
  const size_t at = static_cast<size_t>(position);

  auto db = Owner.lock();
  const bool stored = db && db->IsOpen && Descriptor.TdefPage > 0 && Descriptor.TdefPage < db->TotalPages;
  if (stored) {
    db->MakeDatabaseCurrent(false);
    std::vector<std::u16string> candidates;
    if (IndexSeekLocators(db->FileNumber, db->TotalPages, Descriptor, column, value, candidates)) {
      usedIndex = true;
      for (const std::u16string& locator : candidates) {
        int32_t page = 0, slot = 0;
        if (!SplitLocator(locator, page, slot)) continue;
        const storage::Bytes bytes = rows::ReadRowSlot(db->FileNumber, db->TotalPages, page, slot);
        if (bytes.empty()) continue;
        std::vector<rt::Variant> row = rows::RowDecoder::CrackJet4Row(db->FileNumber, db->TotalPages, bytes, Descriptor);
        if (at >= row.size() || !ValuesMatch(row[at], value)) continue;
        rows.push_back(std::move(row));
        locators.push_back(locator);
      }
      return !rows.empty();
    }
  }

  std::vector<std::u16string> allLocators;
  std::vector<std::vector<rt::Variant>> all;
  if (stored) {
    all = idx::ScanTableRows(db->FileNumber, db->TotalPages, Descriptor, allLocators);
  } else if (MemoryRows) {
    all = *MemoryRows;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (at >= all[i].size() || !ValuesMatch(all[i][at], value)) continue;
    rows.push_back(std::move(all[i]));
    if (i < allLocators.size()) locators.push_back(allLocators[i]);
  }
  return !rows.empty();
}

}  // namespace objects
