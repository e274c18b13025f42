// Lazily read table recordsets: the page walk, the decoded-page cache and
// the bookkeeping of the recordset's own writes (recordset_lazy.h).
#include "engine/objects/recordset_lazy.h"

#include <algorithm>
#include <optional>

#include "automation/error.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/bytes.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace objects {

namespace {

using storage::page::kPageSize;
constexpr int32_t kMaxSlots = (kPageSize - storage::datapage::kRowOffsetTable) / 2;

[[noreturn]] void RaiseClosed() {
  rt::Raise(rt::OnBase(3420), u"Recordset", u"Object invalid or no longer set.");
}

Database& OpenDatabase(const std::shared_ptr<Database>& db) {
  if (!db || !db->IsOpen) RaiseClosed();
  return *db;
}

// The home slots of the live rows of page i, in slot order, read through
// the table cursor so that deleted slots and moved copies are passed over
// as a full scan passes them.
void CountPage(LazyTableRows& lz, size_t i, Database& db, const storage::TableDescriptor& d) {
  const int32_t page = lz.pages[i];
  const storage::PageRef image = storage::CatalogReader::ReadPage(db.FileState(), db.TotalPages, page);
  int32_t n = 1;  // a page that is no data page is reported by the cursor
  if ((*image)[0] == storage::page::kTypeData)
    n = std::clamp<int32_t>(storage::Le16(image->data() + storage::datapage::kRowCountOffset), 1, kMaxSlots);
  std::vector<std::pair<int32_t, int32_t>> wanted;
  wanted.reserve(static_cast<size_t>(n));
  for (int32_t s = 0; s < n; ++s) wanted.emplace_back(page, s);
  rows::FilePageSource source(db.FileState(), db.TotalPages);
  rows::TableCursor cursor(source, d, wanted);
  std::vector<int16_t> found;
  while (cursor.Next()) found.push_back(static_cast<int16_t>(cursor.Place().slot));
  lz.live[i] = static_cast<int32_t>(found.size());
  lz.slots[i] = std::move(found);
}

int64_t FrontEnd(const LazyTableRows& lz) {
  return lz.front ? lz.start[lz.front - 1] + lz.live[lz.front - 1] : 0;
}

int64_t BackStart(const LazyTableRows& lz, int64_t count) {
  return lz.back < lz.pages.size() ? lz.start[lz.back] : count;
}

// The counted page of [lo, hi) that holds position p.
bool FindIn(const LazyTableRows& lz, size_t lo, size_t hi, int64_t p, size_t& page, size_t& index) {
  const auto first = lz.start.begin() + static_cast<ptrdiff_t>(lo);
  const auto last = lz.start.begin() + static_cast<ptrdiff_t>(hi);
  const auto it = std::upper_bound(first, last, p);
  if (it == first) return false;
  const size_t i = static_cast<size_t>(it - lz.start.begin()) - 1;
  if (p >= lz.start[i] + lz.live[i]) return false;
  page = i;
  index = static_cast<size_t>(p - lz.start[i]);
  return true;
}

// Reads the page list once; false when the table's rows cannot be found
// from it (no listed page for a table that counts rows: only a remembered
// first page points to them).
bool EnsureListed(LazyTableRows& lz, int64_t count, Database& db, const storage::TableDescriptor& d) {
  if (lz.listed) return true;
  {
    const CommittedRead read(db);
    lz.pages = storage::FindAllDataPages(db.FileState(), db.TotalPages, d.TdefPage);
  }
  lz.live.assign(lz.pages.size(), -1);
  lz.start.assign(lz.pages.size(), 0);
  lz.slots.assign(lz.pages.size(), {});
  lz.front = 0;
  lz.back = lz.pages.size();
  lz.listed = true;
  return count == 0 || !lz.pages.empty();
}

enum class Walk { Found, Outside, Inconsistent };

// Counts pages from the nearer end until position p is on a counted page.
Walk Locate(LazyTableRows& lz, int64_t count, int64_t p, Database& db, const storage::TableDescriptor& d,
            size_t& page, size_t& index) {
  if (p < 0 || p >= count) return Walk::Outside;
  if (!EnsureListed(lz, count, db, d)) return Walk::Inconsistent;
  std::optional<CommittedRead> read;
  for (;;) {
    const int64_t frontEnd = FrontEnd(lz), backStart = BackStart(lz, count);
    if (frontEnd > backStart || (lz.front >= lz.back && frontEnd != backStart)) return Walk::Inconsistent;
    if (p < frontEnd) return FindIn(lz, 0, lz.front, p, page, index) ? Walk::Found : Walk::Inconsistent;
    if (p >= backStart)
      return FindIn(lz, lz.back, lz.pages.size(), p, page, index) ? Walk::Found : Walk::Inconsistent;
    if (lz.front >= lz.back) return Walk::Inconsistent;
    if (!read) read.emplace(db);
    if (p - frontEnd <= backStart - 1 - p) {
      CountPage(lz, lz.front, db, d);
      lz.start[lz.front] = frontEnd;
      ++lz.front;
    } else {
      CountPage(lz, lz.back - 1, db, d);
      --lz.back;
      lz.start[lz.back] = backStart - lz.live[lz.back];
    }
  }
}

void DropDecoded(LazyTableRows& lz, size_t page) {
  lz.decoded.erase(std::remove_if(lz.decoded.begin(), lz.decoded.end(),
                                  [&](const LazyTableRows::DecodedPage& p) { return p.index == page; }),
                   lz.decoded.end());
}

// The decoded rows of counted page i, read now unless kept.
const LazyTableRows::DecodedPage& Decoded(LazyTableRows& lz, size_t i, Database& db,
                                          const storage::TableDescriptor& d) {
  for (auto& p : lz.decoded)
    if (p.index == i) {
      p.used = ++lz.clock;
      return p;
    }
  LazyTableRows::DecodedPage fresh;
  fresh.index = i;
  fresh.rows.resize(lz.slots[i].size());
  {
    const CommittedRead read(db);
    std::vector<std::pair<int32_t, int32_t>> wanted;
    wanted.reserve(lz.slots[i].size());
    for (int16_t s : lz.slots[i]) wanted.emplace_back(lz.pages[i], s);
    rows::FilePageSource source(db.FileState(), db.TotalPages);
    rows::TableCursor cursor(source, d, wanted);
    size_t k = 0;
    while (cursor.Next()) {
      const int32_t slot = cursor.Place().slot;
      while (k < lz.slots[i].size() && lz.slots[i][k] < slot) ++k;
      if (k < lz.slots[i].size() && lz.slots[i][k] == slot) fresh.rows[k++] = cursor.TakeRow();
    }
  }
  fresh.used = ++lz.clock;
  lz.decoded.reserve(kLazyDecodedPages);  // a row handed out stays where it is while others are added
  if (lz.decoded.size() >= kLazyDecodedPages) {
    auto oldest = std::min_element(lz.decoded.begin(), lz.decoded.end(),
                                   [](const auto& a, const auto& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return *oldest;
  }
  lz.decoded.push_back(std::move(fresh));
  return lz.decoded.back();
}

}  // namespace

bool Recordset::InitLazyTable(const std::shared_ptr<Database>& db, const storage::TableDescriptor& descriptor,
                              const std::shared_ptr<TableDef>& table) {
  if (!db || !db->IsOpen || descriptor.TdefPage <= 0 || descriptor.TdefPage >= db->TotalPages) return false;
  auto lz = std::make_shared<LazyTableRows>();
  int32_t count = 0;
  {
    const CommittedRead read(*db);
    // The count as the file holds it now, whatever the catalog remembered.
    const storage::PageRef tdef =
        storage::CatalogReader::ReadPage(db->FileState(), db->TotalPages, descriptor.TdefPage);
    if (tdef->size() < 24 || (*tdef)[0] != storage::page::kTypeTableDef) return false;
    count = static_cast<int32_t>(storage::Le32(tdef->data() + storage::tdef::kRowCount));
  }
  // A count that cannot be right is not trusted: the rows are read whole.
  if (count < 0) return false;
  Fill(db, descriptor, nullptr, nullptr, table, false);
  lazy_ = std::move(lz);
  recordCount_ = count;
  if (count > 0) {
    position_ = 0;
    bof_ = eof_ = false;
  }
  return true;
}

bool Recordset::IsLazy() const { return lazy_ && !lazy_->materialized; }

void Recordset::AdoptLazy(const Recordset& from) {
  lazy_ = from.lazy_;
  if (!IsLazy()) return;
  recordCount_ = from.recordCount_;
  if (recordCount_ > 0) {
    position_ = 0;
    bof_ = eof_ = false;
  } else {
    position_ = -1;
    bof_ = eof_ = true;
  }
}

void Recordset::LoadAllRows() const {
  if (!IsLazy()) return;
  Database& db = OpenDatabase(db_.get());
  LocatorList locators;
  RowList rows;
  {
    const CommittedRead read(db);
    rows = idx::ScanTableRows(db.FileState(), db.TotalPages, descriptor_, locators);
  }
  // The lists are shared with every clone: they all read them from now on.
  *rows_ = std::move(rows);
  *locators_ = std::move(locators);
  lazy_->materialized = true;
  lazy_->decoded.clear();
  recordCount_ = static_cast<int32_t>(rows_->size());
}

void Recordset::ForEachStoredValue(size_t column, const std::function<void(const rt::Variant&)>& visit) const {
  Database& db = OpenDatabase(db_.get());
  const CommittedRead read(db);
  rows::FilePageSource source(db.FileState(), db.TotalPages);
  rows::TableCursor cursor(source, descriptor_);
  while (cursor.Next()) visit(cursor.Value(static_cast<int32_t>(column)));
}

void Recordset::LazyForget() const {
  LazyTableRows& lz = *lazy_;
  if (!lz.listed) return;
  lz.live.assign(lz.pages.size(), -1);
  lz.start.assign(lz.pages.size(), 0);
  lz.slots.assign(lz.pages.size(), {});
  lz.front = 0;
  lz.back = lz.pages.size();
  lz.decoded.clear();
}

bool Recordset::LazyLocate(int32_t position, size_t& page, size_t& index) const {
  if (!IsLazy()) return false;
  Database& db = OpenDatabase(db_.get());
  switch (Locate(*lazy_, recordCount_, position, db, descriptor_, page, index)) {
    case Walk::Found:
      return true;
    case Walk::Outside:
      return false;
    case Walk::Inconsistent:
      break;
  }
  LoadAllRows();
  return false;
}

const RowData* Recordset::LazyRow(int32_t position) const {
  size_t page = 0, index = 0;
  if (!LazyLocate(position, page, index)) return nullptr;
  const auto& decoded = Decoded(*lazy_, page, OpenDatabase(db_.get()), descriptor_);
  const auto& row = decoded.rows[index];
  return row ? &*row : nullptr;
}

void Recordset::LazyRowUpdated(int32_t page, int16_t slot, int32_t outPage, int16_t outSlot) {
  if (!IsLazy()) return;
  try {
    size_t i = 0, k = 0;
    if (page == outPage && slot == outSlot) {
      if (LazyLocate(position_, i, k)) DropDecoded(*lazy_, i);
      return;
    }
    // The row left its slot for another place: the rows are read whole, and
    // the row stays where the recordset showed it.
    LoadAllRows();
    const storage::RowLocator moved = storage::RowLocator::At(outPage, outSlot);
    const auto at = std::find(locators_->begin(), locators_->end(), moved);
    if (at == locators_->end() || position_ < 0 || static_cast<size_t>(position_) >= rows_->size()) return;
    const size_t from = static_cast<size_t>(at - locators_->begin()), to = static_cast<size_t>(position_);
    auto shift = [&](auto& list) {
      if (from < to) std::rotate(list.begin() + from, list.begin() + from + 1, list.begin() + to + 1);
      else std::rotate(list.begin() + to, list.begin() + from, list.begin() + from + 1);
    };
    shift(*rows_);
    shift(*locators_);
  } catch (const rt::Error&) {
    if (IsLazy()) LazyForget();
  }
}

void Recordset::LazyRowAdded(int32_t page, int16_t slot) {
  if (!IsLazy()) return;
  LazyTableRows& lz = *lazy_;
  ++recordCount_;
  try {
    // A list read now holds the new row's page.
    if (!EnsureListed(lz, recordCount_, OpenDatabase(db_.get()), descriptor_)) {
      LoadAllRows();
      return;
    }
    const size_t n = lz.pages.size();
    if (n > 0 && lz.pages[n - 1] == page && lz.back == n && lz.front < n) {
      // The last page is counted now, the new row with it.
      CountPage(lz, n - 1, OpenDatabase(db_.get()), descriptor_);
      lz.back = n - 1;
      lz.start[n - 1] = recordCount_ - lz.live[n - 1];
      if (!lz.slots[n - 1].empty() && lz.slots[n - 1].back() == slot) return;
    } else if (n > 0 && lz.pages[n - 1] == page && (lz.slots[n - 1].empty() || lz.slots[n - 1].back() < slot)) {
      // After every row of the counted last page: the new last row.
      lz.slots[n - 1].push_back(slot);
      ++lz.live[n - 1];
      lz.start[n - 1] = recordCount_ - lz.live[n - 1];
      DropDecoded(lz, n - 1);
      return;
    } else if (n == 0 || lz.pages[n - 1] < page) {
      // A new page after the others, counted: the pages counted from the
      // back (or the front, when that covers them all) take it in.
      const bool allFront = lz.front == n;
      lz.pages.push_back(page);
      lz.live.push_back(1);
      lz.start.push_back(recordCount_ - 1);
      lz.slots.push_back({slot});
      if (allFront) lz.front = n + 1;
      return;
    }
    // A row placed among the others: the rows are read whole, and the new
    // row comes last, as the recordset adds it.
    LoadAllRows();
    const auto at = std::find(locators_->begin(), locators_->end(), storage::RowLocator::At(page, slot));
    if (at != locators_->end()) {
      const size_t from = static_cast<size_t>(at - locators_->begin());
      std::rotate(rows_->begin() + from, rows_->begin() + from + 1, rows_->end());
      std::rotate(locators_->begin() + from, locators_->begin() + from + 1, locators_->end());
    }
  } catch (const rt::Error&) {
    if (IsLazy()) LazyForget();
  }
}

void Recordset::LazyRowDeleted() {
  if (!IsLazy()) return;
  LazyTableRows& lz = *lazy_;
  size_t i = 0, k = 0;
  bool found = false;
  try {
    found = LazyLocate(position_, i, k);
  } catch (const rt::Error&) {
  }
  if (!IsLazy()) {
    // The rows were read whole after the delete: the row is gone already.
    return;
  }
  --recordCount_;
  if (!found) {
    LazyForget();
    return;
  }
  lz.slots[i].erase(lz.slots[i].begin() + static_cast<ptrdiff_t>(k));
  --lz.live[i];
  for (size_t j = i + 1; j < lz.pages.size(); ++j)
    if (j < lz.front || j >= lz.back) --lz.start[j];
  for (auto& p : lz.decoded)
    if (p.index == i) p.rows.erase(p.rows.begin() + static_cast<ptrdiff_t>(k));
}

}  // namespace objects
