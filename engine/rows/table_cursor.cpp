#include "engine/rows/table_cursor.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_value_format.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_format.h"
#include "engine/storage/damage.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace rows {

namespace {

using storage::Bytes;
using storage::datapage::kOwnerOffset;
using storage::datapage::kRowCountOffset;
using storage::datapage::kRowOffsetTable;
using storage::datapage::kSlotDeleted;
using storage::datapage::kSlotOffsetMask;
using storage::datapage::kSlotOverflow;
using storage::datapage::kSlotPointer;
using storage::page::kPageSize;
// Slot words that fit in a page after the header.
constexpr int32_t kMaxSlots = (kPageSize - kRowOffsetTable) / 2;
constexpr char16_t kScanSource[] = u"ScanTableRows";

int32_t SlotsOn(const Bytes& p) { return std::min<int32_t>(storage::Le16(p.data() + kRowCountOffset), kMaxSlots); }
uint16_t WordOf(const Bytes& p, int32_t r) { return storage::Le16(p.data() + kRowOffsetTable + 2 * r); }

bool IsSystemTableName(const std::u16string& name) {
  return name.size() >= 4 && rt::TextEquals(std::u16string_view(name).substr(0, 4), u"MSys");
}

}  // namespace

storage::PageRef FilePageSource::HoldPage(int32_t page) {
  return storage::CatalogReader::ReadPage(file_, total_, page);
}

std::vector<int32_t> FilePageSource::FindAllDataPages(int32_t tdefPage) {
  return storage::FindAllDataPages(file_, total_, tdefPage);
}

bool FilePageSource::ListsDataPage(int32_t tdefPage, int32_t page) {
  return storage::UsageMapLists(file_, total_, tdefPage, page);
}

TableCursor::TableCursor(RowPageSource& source, const storage::TableDescriptor& table, ShapeOnly)
    : source_(source),
      table_(table),
      count_(DecodedColumnCount(table)),
      system_(IsSystemTableName(table.Name)),
      fixed_(FixedColumnsSpanOf(table)),
      longValueColumns_(system_ ? std::vector<size_t>{} : LongValueColumnsOf(table)) {
  storage::RaiseIfDamaged(table, kScanSource);
}

std::vector<int32_t> TableCursor::DataPages() {
  std::vector<int32_t> pages = source_.FindAllDataPages(table_.TdefPage);
  if (pages.empty() && table_.FirstDataPage > 0 && table_.FirstDataPage < source_.TotalPages()) {
    pages.push_back(table_.FirstDataPage);
    fromMap_ = false;
  }
  return pages;
}

TableCursor::TableCursor(RowPageSource& source, const storage::TableDescriptor& table)
    : TableCursor(source, table, ShapeOnly{}) {
  // A page the usage map lists must be a data page, or the file is damaged;
  // the first data page the descriptor remembers stands in for an empty list
  // only as a hint, and is passed over when it is a data page no longer.
  const std::vector<int32_t> pages = DataPages();
  visits_.reserve(pages.size());
  for (int32_t p : pages) visits_.push_back(PageVisit{p, {}});
  // The definition's row count holds the rows a whole scan meets, but for a
  // table this process's open transaction is changing (a statement may read
  // its rows while it rewrites the table): its definition page here, its
  // data pages as the scan meets them.
  if (!system_ && fromMap_ && table.TdefPage > 0 && table.TdefPage < source_.TotalPages() &&
      !storage::WrittenByTransaction(source_.Engine(), table.TdefPage)) {
    tdefImage_ = source_.HoldPage(table.TdefPage);
    if ((*tdefImage_)[0] != storage::page::kTypeTableDef) tdefImage_ = nullptr;
    writesAtStart_ = storage::PageWriter::WritesSoFar();
  }
}

TableCursor::TableCursor(RowPageSource& source, const storage::TableDescriptor& table,
                         const std::vector<std::pair<int32_t, int32_t>>& slots)
    : TableCursor(source, table, ShapeOnly{}) {
  // Slots in rising order (page, then slot), as a walk of pages the usage
  // map lists gives them: one visit a page, in that order, without sorting.
  bool rising = !slots.empty();
  for (size_t i = 1; rising && i < slots.size(); ++i) rising = slots[i - 1] < slots[i];
  for (size_t i = 0; rising && i < slots.size(); ++i)
    if (i == 0 || slots[i].first != slots[i - 1].first) rising = source_.ListsDataPage(table.TdefPage, slots[i].first);
  if (rising) {
    for (const auto& [page, slot] : slots) {
      if (visits_.empty() || visits_.back().page != page) visits_.push_back(PageVisit{page, {}});
      if (slot >= 0) visits_.back().slots.push_back(slot);
    }
    // A page of no wanted slot is not visited (an empty list reads every slot).
    std::erase_if(visits_, [](const PageVisit& v) { return v.slots.empty(); });
    return;
  }
  std::map<int32_t, std::set<int32_t>> wanted;  // page -> slots
  for (const auto& [page, slot] : slots) wanted[page].insert(slot);
  if (wanted.empty()) return;
  // When the usage map lists every wanted page, the scan would meet them in
  // page order: only they are read, not the table's whole page list.
  bool listed = true;
  for (const auto& [page, unused] : wanted) listed = listed && source_.ListsDataPage(table.TdefPage, page);
  std::vector<int32_t> pages;
  if (listed) {
    for (const auto& [page, unused] : wanted) pages.push_back(page);
  } else {
    pages = DataPages();
  }
  for (int32_t p : pages) {
    auto it = wanted.find(p);
    if (it == wanted.end()) continue;
    std::vector<int32_t> list;
    for (int32_t r : it->second)
      if (r >= 0) list.push_back(r);
    if (!list.empty()) visits_.push_back(PageVisit{p, std::move(list)});
    wanted.erase(it);  // a page listed twice is read once, as in the scan's first visit
  }
}

void TableCursor::StartPage() {
  const PageVisit& visit = visits_[visit_ - 1];
  page_ = source_.HoldPage(visit.page);
  next_ = 0;
  // A page the open transaction wrote may be one a statement is still
  // rewriting: the row count is not held against it.
  if (tdefImage_ && storage::WrittenByTransaction(source_.Engine(), visit.page)) tdefImage_ = nullptr;
  slotCount_ = 0;
  if ((*page_)[0] != storage::page::kTypeData) {
    if (fromMap_) storage::RaiseDamagedPage(kScanSource, visit.page, u"a data page of the table", (*page_)[0]);
    page_ = nullptr;  // a hint that is no data page any more
    return;
  }
  const Bytes& p = *page_;
  // A listed page of another table (or a long-value page) is damage: its
  // rows are not the table's, and the table's own rows are missing. The
  // remembered first page is only a hint and is read as it is.
  if (fromMap_ && !OwnedByTable(p)) {
    storage::RaiseDamage(kScanSource, u"data page " + storage::Dec(visit.page) + u" listed for table '" + table_.Name +
                                          u"' belongs to another table");
  }
  if (!system_) {
    const std::u16string damage = storage::SlotTableDamage(p, visit.page);
    if (!damage.empty()) storage::RaiseDamage(kScanSource, damage);
  }
  slotCount_ = SlotsOn(p);
  // Row ends for every slot at once: the smallest masked start above each.
  GetRowEnds(p, slotCount_, ends_);
}

int64_t CountRowSlots(RowPageSource& source, const storage::TableDescriptor& table) {
  int64_t rows = 0;
  for (int32_t pageNumber : source.FindAllDataPages(table.TdefPage)) {
    const storage::PageRef image = source.HoldPage(pageNumber);
    const Bytes& p = *image;
    if (p[0] != storage::page::kTypeData || static_cast<int32_t>(storage::Le32(p.data() + kOwnerOffset)) != table.TdefPage ||
        !storage::SlotTableDamage(p, pageNumber).empty())
      return -1;
    // Slots the scan reads: neither deleted nor a moved row's copy (read
    // through its pointer slot).
    const int32_t slots = SlotsOn(p);
    for (int32_t r = 0; r < slots; ++r) rows += (WordOf(p, r) & kSlotOverflow) == 0;
  }
  return rows;
}

namespace {

// Per file: the row counts of tables (by definition page) found to agree
// with their slot tables, and the file's change mark when they were found.
struct CheckedRowCounts final : storage::FileEngineState {
  struct Finding {
    int64_t count = 0;
    uint64_t changes = 0;
  };
  std::unordered_map<int32_t, Finding> byTable;
};

}  // namespace

bool SlotTablesHoldRowCount(FilePageSource& source, const storage::TableDescriptor& table, int64_t count) {
  storage::FileEngine& engine = source.Engine();
  auto& checked = storage::StateOf<CheckedRowCounts>(engine, storage::EngineStateKind::CheckedRowCounts);
  const auto known = checked.byTable.find(table.TdefPage);
  if (known != checked.byTable.end() && known->second.changes == engine.changes && known->second.count == count)
    return true;
  const uint64_t before = engine.changes;
  if (CountRowSlots(source, table) != count) return false;
  checked.byTable[table.TdefPage] = {count, before};
  return true;
}

bool TableCursor::Next() {
  for (;;) {
    if (page_) {
      const PageVisit& visit = visits_[visit_ - 1];
      while (visit.slots.empty() ? next_ < static_cast<size_t>(slotCount_) : next_ < visit.slots.size()) {
        const int32_t slot = visit.slots.empty() ? static_cast<int32_t>(next_) : visit.slots[next_];
        ++next_;
        if (slot >= slotCount_) continue;
        if (ReadSlot(slot)) {
          ++rowsMet_;
          return true;
        }
      }
      page_ = nullptr;
    }
    if (visit_ >= visits_.size()) {
      target_ = nullptr;
      if (tdefImage_) CheckRowCount();
      return false;
    }
    ++visit_;
    StartPage();
  }
}

bool TableCursor::ReadSlot(int32_t r) {
  const Bytes& page = *page_;
  const int32_t pageNumber = visits_[visit_ - 1].page;
  const int32_t maskLength = (table_.ColumnCount + 7) / 8;
  const uint16_t w = WordOf(page, r);
  const int32_t start = w & kSlotOffsetMask;
  const int32_t end = ends_[static_cast<size_t>(r)];
  if ((w & kSlotOverflow) != 0) return false;  // deleted, or a moved row read through its pointer
  if (end - start <= 0 || start <= 0 || start >= kPageSize) {
    if (system_) return false;
    storage::RaiseDamage(kScanSource, u"row " + storage::Dec(r) + u" of data page " + storage::Dec(pageNumber) +
                                          u" has bounds outside the page");
  }
  const Bytes* holder = &page;
  int32_t rowStart = start, rowEnd = end;
  target_ = nullptr;
  const auto where = [&](int32_t p, int32_t slot) {
    return u"row " + storage::Dec(slot) + u" of data page " + storage::Dec(p);
  };
  if ((w & kSlotPointer) == 0) {
    if (end - start < maskLength + 2) {
      if (system_) return false;
      // A row's bytes lie between the slot table and the page's end; the
      // row decoder judges the rest (a row written before columns were
      // added holds a shorter null mask).
      if (start < kRowOffsetTable + 2 * slotCount_ || end - start < 3)
        storage::RaiseDamage(kScanSource, where(pageNumber, r) + u" has bounds outside the page");
    }
  } else {
    const std::u16string holderText = u"the row pointer in slot " + storage::Dec(r) + u" of page " + storage::Dec(pageNumber);
    if (end - start < 4) {
      if (system_) return false;
      storage::RaiseDamage(kScanSource, holderText + u" is cut short");
    }
    const int32_t targetRow = page[start];
    const int32_t targetPage = page[start + 1] | (page[start + 2] << 8) | (page[start + 3] << 16);
    const int32_t total = source_.TotalPages();
    if (targetPage >= total) storage::RaiseMissingPage(kScanSource, targetPage, holderText, total);
    if (targetPage <= 0) {
      if (system_) return false;
      storage::RaiseMissingPage(kScanSource, targetPage, holderText, total);
    }
    target_ = source_.HoldPage(targetPage);
    const Bytes& target = *target_;
    if (target[0] != storage::page::kTypeData) {
      storage::RaiseDamagedPage(kScanSource, targetPage, u"the data page a row pointer names", target[0]);
    }
    const int32_t tn = SlotsOn(target);
    const bool inRange = targetRow >= 0 && targetRow < tn;
    rowStart = inRange ? WordOf(target, targetRow) & kSlotOffsetMask : 0;
    rowEnd = inRange ? GetRowEnd(target, tn, targetRow, rowStart) : 0;
    if (!inRange || rowEnd - rowStart < maskLength + 2 || rowStart <= 0 || rowStart >= kPageSize || rowEnd > kPageSize) {
      if (system_) return false;
      if (!inRange || !OwnedByTable(target))
        storage::RaiseDamage(kScanSource, holderText + u" names " + where(targetPage, targetRow) + u", which the table does not hold");
      if (rowStart < kRowOffsetTable + 2 * tn || rowEnd - rowStart < 3 || rowEnd > kPageSize)
        storage::RaiseDamage(kScanSource, where(targetPage, targetRow) + u" has bounds outside the page");
    }
    if (!system_) {
      if (!OwnedByTable(target))
        storage::RaiseDamage(kScanSource, holderText + u" names " + where(targetPage, targetRow) + u", which belongs to another table");
      if ((WordOf(target, targetRow) & kSlotDeleted) != kSlotOverflow)
        storage::RaiseDamage(kScanSource, holderText + u" names " + where(targetPage, targetRow) + u", which is no moved row");
    }
    holder = &target;
  }
  place_ = RowPlace{pageNumber, r};
  // A new stamp marks every value as not yet decoded for this row.
  if (decoded_.size() != count_ || ++row_ == 0) {
    values_.resize(count_);
    decoded_.assign(count_, 0);
    row_ = 1;
  }
  if (system_) {
    try {
      ReadRowLayout(*holder, rowStart, rowEnd - rowStart, table_, layout_);
      DecodeAll();
    } catch (const rt::Error&) {
      return false;
    }
    return true;
  }
  try {
    ReadRowLayout(*holder, rowStart, rowEnd - rowStart, table_, layout_);
    if (!FitsFixedColumns(layout_, fixed_)) CheckFixedColumns(layout_, table_);
  } catch (const rt::Error& e) {
    if (rt::IsError(e, 3343)) throw;
    storage::RaiseDamage(kScanSource, u"the row in slot " + storage::Dec(r) + u" of data page " + storage::Dec(pageNumber) +
                                          u" is malformed: " + e.description);
  }
  if (!longValueColumns_.empty()) ClaimLongValues(pageNumber, r);
  return true;
}

void TableCursor::ClaimLongValues(int32_t pageNumber, int32_t slot) {
  const Bytes& b = *layout_.buffer;
  const int32_t V = static_cast<int32_t>(layout_.offsets.size());
  for (size_t column : longValueColumns_) {
    const storage::ColumnDescriptor& c = table_.Columns[column];
    const int32_t v = c.VarIndex;
    if (v < 0 || v >= V) continue;
    const int32_t start = layout_.offsets[static_cast<size_t>(v)];
    const int32_t end = v + 1 < V ? layout_.offsets[static_cast<size_t>(v) + 1] : layout_.endOfData;
    if (end - start < lvfmt::kRefSize || start < 2 || end > layout_.maskStart) continue;
    const uint8_t* ref = b.data() + layout_.base + start;
    if (ref[lvfmt::kRefFlagsOffset] & lvfmt::kFlagInline) continue;
    const uint32_t page = ref[lvfmt::kRefPageOffset] | (ref[lvfmt::kRefPageOffset + 1] << 8) |
                          (uint32_t{ref[lvfmt::kRefPageOffset + 2]} << 16);
    if (!claimed_.insert(page << 8 | ref[lvfmt::kRefRowOffset]).second) {
      storage::RaiseDamage(kScanSource, u"column '" + c.Name + u"' of row " + storage::Dec(slot) + u" of data page " +
                                            storage::Dec(pageNumber) + u" names long-value row " +
                                            storage::FormatRowLocator(static_cast<int32_t>(page), ref[lvfmt::kRefRowOffset]) +
                                            u", which another row's value holds");
    }
  }
}

void TableCursor::CheckRowCount() const {
  // A page written since the scan began may have moved or removed rows it met.
  if (storage::PageWriter::WritesSoFar() != writesAtStart_) return;
  if (source_.HoldPage(table_.TdefPage) != tdefImage_) return;
  const int32_t counted = storage::Le32(tdefImage_->data() + storage::tdef::kRowCount);
  // More rows counted than the pages hold means rows are missing or hidden;
  // fewer leaves every row readable, and verification reports the count.
  if (counted > rowsMet_) {
    storage::RaiseDamage(kScanSource, u"the definition of table '" + table_.Name + u"' counts " + storage::Dec(counted) +
                                          u" rows, its data pages hold " + storage::Dec(rowsMet_));
  }
}

bool TableCursor::OwnedByTable(const Bytes& page) const {
  return table_.TdefPage <= 0 || static_cast<int32_t>(storage::Le32(page.data() + kOwnerOffset)) == table_.TdefPage;
}

rt::Variant TableCursor::Decode(size_t column) {
  return DecodeStoredColumn(source_.Engine(), source_.ReadsLongValues() ? source_.TotalPages() : 0, layout_,
                            table_.Columns[column]);
}

const rt::Variant& TableCursor::Value(int32_t column) {
  if (column < 0 || static_cast<size_t>(column) >= count_) return null_;
  const size_t c = static_cast<size_t>(column);
  if (decoded_[c] != row_) {
    values_[c] = Decode(c);
    decoded_[c] = row_;
  }
  return values_[c];
}

bool TableCursor::ReadText(int32_t column, std::u16string& text) {
  if (column < 0 || static_cast<size_t>(column) >= count_) return false;
  const size_t c = static_cast<size_t>(column);
  if (decoded_[c] == row_) {
    if (!values_[c].isString()) return false;
    text = values_[c].str();
    return true;
  }
  return DecodeStoredTextColumn(layout_, table_.Columns[c], text);
}

bool TableCursor::ReadNumber(int32_t column, double& number) {
  if (column < 0 || static_cast<size_t>(column) >= count_) return false;
  const size_t c = static_cast<size_t>(column);
  // A value decoded already is the caller's to read through Value().
  return decoded_[c] != row_ && DecodeStoredNumberColumn(layout_, table_.Columns[c], number);
}

void TableCursor::DecodeAll() {
  for (size_t c = 0; c < count_; ++c) (void)Value(static_cast<int32_t>(c));
}

rt::Variant TableCursor::TakeValue(int32_t column) {
  (void)Value(column);
  if (column < 0 || static_cast<size_t>(column) >= count_) return rt::Variant::Null();
  decoded_[static_cast<size_t>(column)] = 0;
  return std::move(values_[static_cast<size_t>(column)]);
}

std::vector<rt::Variant> TableCursor::TakeRow() {
  // Decoded straight into the row given out: the cursor's own values keep
  // their storage for the next row.
  std::vector<rt::Variant> row;
  row.reserve(count_);
  for (size_t c = 0; c < count_; ++c) {
    row.push_back(c < decoded_.size() && decoded_[c] == row_ ? std::move(values_[c]) : Decode(c));
  }
  // A new stamp: every value is read again if asked for.
  if (++row_ == 0) {
    decoded_.assign(decoded_.size(), 0);
    row_ = 1;
  }
  return row;
}

}  // namespace rows
