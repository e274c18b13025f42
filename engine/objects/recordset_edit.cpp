// Recordset editing: AddNew, Edit, Update, CancelUpdate, the bulk-append
// mode, Delete, Close and Requery.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/record_writer.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/recordset.h"
#include "engine/objects/recordset_lazy.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/row_locator.h"

namespace objects {

namespace {

template <class F>
void Quiet(F&& f) {
  try {
    f();
  } catch (const rt::Error&) {
  }
}


// The counts of a table's definition a row write changes, taken before it
// so that a write rolled back leaves the definition as it found it.
struct TableCounts {
  explicit TableCounts(const storage::TableDescriptor& d)
      : rowCount(d.RowCount), nextAutoNumber(d.NextAutoNumber), firstDataPage(d.FirstDataPage) {}
  bool Equals(const storage::TableDescriptor& d) const {
    return rowCount == d.RowCount && nextAutoNumber == d.NextAutoNumber && firstDataPage == d.FirstDataPage;
  }
  void RestoreTo(storage::TableDescriptor& d) const {
    d.RowCount = rowCount;
    d.NextAutoNumber = nextAutoNumber;
    d.FirstDataPage = firstDataPage;
  }
  int32_t rowCount, nextAutoNumber, firstDataPage;
};

[[noreturn]] void RaiseNotUpdatable(std::u16string_view member) {
  rt::Raise(rt::OnBase(3027), u"Recordset." + std::u16string(member), u"Cannot update. Database or object is read-only.");
}

// One write of a recordset: a transaction of its own, or a statement
// savepoint inside the caller's, so that the row write and every cascade
// stand or fall together. Writes of other recordsets made inside it (the
// cascades) join it; the outermost scope also restores the definitions of
// the tables touched when it rolls back.
class WriteScope {
 public:
  WriteScope(const std::shared_ptr<Database>& db, bool stored) : db_(db) {
    if (db_ && stored) {
      int32_t pages = db_->TotalPages;
      began_ = storage::PageWriter::BeginAutoTransaction(db_->FileState(), pages);
      db_->TotalPages = pages;
      if (!began_) statement_ = storage::PageWriter::BeginStatement(db_->FileState());
    }
    // Registered only once its transaction began: a begin that raises (the
    // file locked by another process) leaves no scope that points here.
    outermost_ = Outer() == nullptr;
    if (outermost_) {
      Outer() = this;
      saved_ = std::move(Spare());
    }
  }
  ~WriteScope() {
    if (!done_) Rollback();
    if (outermost_) {
      Outer() = nullptr;
      // The definitions stay for their storage, which the next scope's
      // copies reuse; the tables are let go.
      for (size_t i = 0; i < used_; ++i) saved_[i].first.reset();
      Spare() = std::move(saved_);
    }
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  // Keeps the table's definition as it is now, to be put back on rollback.
  static void Remember(const std::shared_ptr<TableDef>& table) {
    WriteScope* outer = Outer();
    if (!outer || !table) return;
    for (size_t i = 0; i < outer->used_; ++i)
      if (outer->saved_[i].first == table) return;
    if (outer->used_ < outer->saved_.size()) {
      AssignDescriptor(outer->saved_[outer->used_].second, table->Descriptor);
      outer->saved_[outer->used_].first = table;
    } else {
      outer->saved_.emplace_back(table, table->Descriptor);
    }
    // The kept columns are the table's: put back, they keep its layout.
    outer->saved_[outer->used_].second.Layout.Keep(table->Descriptor.Layout);
    ++outer->used_;
  }

  // Sets the table's definition to d, keeping the one it replaces to be put
  // back on rollback unless the scope keeps one already.
  static void Replace(const std::shared_ptr<TableDef>& table, const storage::TableDescriptor& d) {
    if (!table) return;
    WriteScope* outer = Outer();
    bool kept = !outer;
    for (size_t i = 0; !kept && i < outer->used_; ++i) kept = outer->saved_[i].first == table;
    if (!kept) {
      // The replaced definition moves into the kept storage, whose old
      // contents the assignment below then overwrites.
      if (outer->used_ == outer->saved_.size()) outer->saved_.emplace_back();
      auto& slot = outer->saved_[outer->used_++];
      slot.first = table;
      storage::LayoutId layout;
      layout.Keep(table->Descriptor.Layout);
      std::swap(slot.second, table->Descriptor);  // a swap carries no layout
      slot.second.Layout.Keep(layout);
      // The storage swapped in holds columns of its own: they have no layout.
      table->Descriptor.Layout.Clear();
      AssignDescriptor(table->Descriptor, d);
      // New counts over the columns as they were keep the table's layout.
      if (storage::SameColumns(table->Descriptor, slot.second)) table->Descriptor.Layout.Keep(layout);
      return;
    }
    AssignDescriptor(table->Descriptor, d);
  }

  // A commit that fails or is stopped before its point of no return leaves
  // the scope to roll back.
  void Commit() {
    if (began_) storage::PageWriter::CommitTransaction(db_->FileState(), db_->Stop.get());
    else if (statement_) storage::PageWriter::EndStatement(db_->FileState());
    done_ = true;
  }

  void Rollback() {
    done_ = true;
    Quiet([&] {
      int32_t pages = db_ ? db_->TotalPages : 0;
      if (began_) storage::PageWriter::RollbackTransaction(pages, db_->FileState());
      else if (statement_) storage::PageWriter::RollbackStatement(db_->FileState(), pages);
      if (began_ || statement_) db_->TotalPages = pages;
    });
    if (outermost_)
      for (size_t i = 0; i < used_; ++i) AssignDescriptor(saved_[i].first->Descriptor, saved_[i].second);
  }

 private:
  // The outermost scope open on this thread: the writes nested in it (the
  // cascades) run on the thread that began it, while another thread (another
  // core of the process, on its own file) opens scopes of its own.
  static WriteScope*& Outer() {
    thread_local WriteScope* outer = nullptr;
    return outer;
  }
  using Saved = std::vector<std::pair<std::shared_ptr<TableDef>, storage::TableDescriptor>>;
  // The saved list of the last outermost scope of this thread, kept for its
  // storage: only one outermost scope is open at a time on a thread.
  static Saved& Spare() {
    thread_local Saved spare;
    return spare;
  }
  std::shared_ptr<Database> db_;
  bool began_ = false, statement_ = false, outermost_ = false, done_ = false;
  Saved saved_;      // outermost: the definitions to put back, the first used_ of them
  size_t used_ = 0;
};

}  // namespace

bool Recordset::StoredPlace(int32_t totalPages, int32_t& page, int16_t& slot) const {
  if (IsLazy() && descriptor_.TdefPage > 0 && descriptor_.TdefPage < totalPages) {
    size_t i = 0, k = 0;
    if (LazyLocate(position_, i, k)) {
      page = lazy_->pages[i];
      slot = lazy_->slots[i][k];
      return true;
    }
    if (IsLazy()) return false;
  }
  if (descriptor_.TdefPage <= 0 || descriptor_.TdefPage >= totalPages || position_ < 0 || !locators_ ||
      static_cast<size_t>(position_) >= locators_->size())
    return false;
  // Page 0 ("0|0") marks a row with no stored place.
  const storage::RowLocator at = (*locators_)[static_cast<size_t>(position_)];
  if (at.page <= 0 || at.slot > 32767) return false;
  page = at.page;
  slot = static_cast<int16_t>(at.slot);
  return true;
}

std::shared_ptr<Database> Recordset::BeginCurrentRowWrite(std::u16string_view member) {
  EnsureRecordsetValid(member);
  auto db = db_.get();
  if (db) db->EnsureWritable(member);
  if (derived_) RaiseNotUpdatable(member);
  if (!HasCurrentRow()) rt::Raise(rt::OnBase(3021), u"Recordset." + std::u16string(member), u"No current record.");
  return db;
}

void Recordset::Edit() {
  auto db = BeginCurrentRowWrite(u"Edit");
  std::optional<RowData> stored;
  int32_t page = 0;
  int16_t slot = 0;
  bool asRead = false;
  if (db) {
    // Read from one committed state of the file, however long ago the
    // recordset was filled.
    std::optional<CommittedRead> read;
    if (db->IsOpen) read.emplace(*db);
    // Rows read while the file's change mark stands are as stored.
    asRead = rowsReadBy_ && db->IsOpen && rowsReadBy_ == &db->FileState() &&
                        rowsReadBy_->changes == rowsReadAt_;
    if (!asRead && StoredPlace(db->TotalPages, page, slot)) {
      // Start from the stored state of the row, which another program, or
      // a cascade of this one, may have changed since the rows were read.
      const storage::Bytes bytes = rows::ReadRowSlot(db->FileState(), db->TotalPages, page, slot);
      if (!bytes.empty()) stored = rows::RowDecoder::CrackJet4Row(db->FileState(), db->TotalPages, bytes, descriptor_);
    }
  }
  // The row Edit starts from as its stored bytes decode while the mark
  // stands: Update hands it to the writer, which then does not decode them.
  editReadBy_ = nullptr;
  editFromHeldRows_ = asRead && !stored;
  if (db && db->IsOpen && !IsLazy() && (stored || asRead)) {
    editReadBy_ = &db->FileState();
    editReadAt_ = editReadBy_->changes;
  }
  const RowData& values = stored ? *stored : CurrentRow();
  const size_t columns = static_cast<size_t>(std::max<int16_t>(descriptor_.ColumnCount, 0));
  editBuffer_.assign(columns, rt::Variant::Null());
  changed_.assign(columns, false);
  for (size_t i = 0; i < columns && i < values.size(); ++i) editBuffer_[i] = values[i];
  if (stored && !IsLazy()) ReplaceCollectionItem(rows_.get(), position_ + 1, std::move(*stored));
  // An autonumber column without a value gets the first number from
  // position + 1 up that no other row holds.
  for (size_t i = 0; i < columns && i < descriptor_.Columns.size(); ++i) {
    if (!descriptor_.Columns[i].IsAutoNumber || !IsMissingValue(editBuffer_[i])) continue;
    LoadAllRows();
    int64_t k = position_ + 1;
    for (bool taken = true; taken;) {
      taken = false;
      for (size_t r = 0; r < rows_->size() && !taken; ++r) {
        if (static_cast<int32_t>(r) == position_ || i >= (*rows_)[r].size()) continue;
        auto n = WholeNumberOf((*rows_)[r][i]);
        taken = n && *n == k;
      }
      if (taken) ++k;
    }
    editBuffer_[i] = rt::Variant(static_cast<int32_t>(k));
  }
  editMode_ = 1;
}

void Recordset::AddNew() {
  EnsureRecordsetValid(u"AddNew");
  if (auto db = db_.get()) db->EnsureWritable(u"AddNew");
  if (derived_) RaiseNotUpdatable(u"AddNew");
  const size_t columns = static_cast<size_t>(std::max<int16_t>(descriptor_.ColumnCount, 0));
  editBuffer_.assign(columns, rt::Variant::Null());
  changed_.assign(columns, false);
  // The definition page and the stored rows read below come from one
  // committed state of the file, however long ago the recordset was filled.
  std::optional<CommittedRead> read;
  if (auto db = db_.get(); db && db->IsOpen) read.emplace(*db);
  // Rows added through other recordsets since this one was filled moved the
  // table's next autonumber on: start from there, never below, so that a
  // number is not handed out twice.
  if (auto table = CatalogTable(); table && table->Descriptor.NextAutoNumber > descriptor_.NextAutoNumber)
    descriptor_.NextAutoNumber = table->Descriptor.NextAutoNumber;
  if (auto db = db_.get(); db && descriptor_.TdefPage > 0 && descriptor_.TdefPage < db->TotalPages) {
    Quiet([&] {
      const storage::PageRef page = storage::CatalogReader::ReadPage(db->FileState(), db->TotalPages,
                                                                     descriptor_.TdefPage);
      if (page->size() >= storage::tdef::kNextAutoNumber + 4 &&
          (*page)[storage::page::kTypeOffset] == storage::page::kTypeTableDef)
        descriptor_.NextAutoNumber = std::max(
            descriptor_.NextAutoNumber, static_cast<int32_t>(storage::Le32(page->data() + storage::tdef::kNextAutoNumber)));
    });
  }
  // An append-only recordset holds none of the table's rows: the numbers in
  // use are read from the stored rows, once, and only when needed.
  std::shared_ptr<RowList> storedRows;
  auto numberedRows = [&]() -> const RowList& {
    if (!appendOnly_) return *rows_;
    if (!storedRows) {
      storedRows = std::make_shared<RowList>();
      auto db = db_.get();
      if (db && descriptor_.TdefPage > 0 && descriptor_.TdefPage < db->TotalPages) {
        LocatorList locators;
        *storedRows = idx::ScanTableRows(db->FileState(), db->TotalPages, descriptor_, locators);
      }
    }
    return *storedRows;
  };
  for (size_t i = 0; i < columns && i < descriptor_.Columns.size(); ++i) {
    const storage::ColumnDescriptor& col = descriptor_.Columns[i];
    if (col.IsAutoNumber) {
      if (bulkAppend_) {
        if (descriptor_.NextAutoNumber <= lastAutoNumber_) descriptor_.NextAutoNumber = lastAutoNumber_ + 1;
      } else {
        int64_t largest = 0;
        if (IsLazy()) {
          // Only the column is read of the stored rows, once.
          auto& known = lazy_->largestNumber;
          if (known.size() <= i) known.resize(i + 1);
          if (!known[i]) {
            int64_t found = 0;
            ForEachStoredValue(i, [&](const rt::Variant& v) {
              if (auto n = WholeNumberOf(v)) found = std::max(found, *n);
            });
            known[i] = found;
          }
          largest = *known[i];
        } else if (appendOnly_ && db_.get()) {
          // The largest number stored, read from the rows once and kept with
          // the numbers this recordset writes.
          largest = storedLargest_.Of(db_.get()->FileState(), i, numberedRows);
        } else {
          for (const RowData& row : numberedRows())
            if (i < row.size())
              if (auto n = WholeNumberOf(row[i])) largest = std::max(largest, *n);
        }
        if (descriptor_.NextAutoNumber <= largest)
          descriptor_.NextAutoNumber = static_cast<int32_t>(std::min<int64_t>(largest + 1, INT32_MAX));
      }
      if (descriptor_.NextAutoNumber <= 0) descriptor_.NextAutoNumber = 1;
      editBuffer_[i] = rt::Variant(descriptor_.NextAutoNumber);
    } else if (col.Type == 1) {
      editBuffer_[i] = rt::Variant(false);
    }
  }
  FillDefaultValues();
  editMode_ = 2;
}

void Recordset::DrawAutoNumbers(std::vector<std::pair<size_t, rt::Variant>>& replaced) {
  auto db = db_.get();
  if (!db || descriptor_.TdefPage <= 0 || descriptor_.TdefPage >= db->TotalPages) return;
  // The write transaction is open: the page is the committed one (or this
  // transaction's own), and no other process commits before this one does.
  const storage::PageRef page =
      storage::CatalogReader::ReadPage(db->FileState(), db->TotalPages, descriptor_.TdefPage);
  if (page->size() < storage::tdef::kNextAutoNumber + 4 ||
      (*page)[storage::page::kTypeOffset] != storage::page::kTypeTableDef)
    return;
  const int32_t committed = static_cast<int32_t>(storage::Le32(page->data() + storage::tdef::kNextAutoNumber));
  if (committed > descriptor_.NextAutoNumber) descriptor_.NextAutoNumber = committed;
  for (size_t i = 0; i < editBuffer_.size() && i < descriptor_.Columns.size(); ++i) {
    if (!descriptor_.Columns[i].IsAutoNumber || (i < changed_.size() && changed_[i])) continue;
    const std::optional<int64_t> offered = WholeNumberOf(editBuffer_[i]);
    if (!offered || *offered >= descriptor_.NextAutoNumber) continue;
    replaced.emplace_back(i, std::exchange(editBuffer_[i], rt::Variant(descriptor_.NextAutoNumber)));
  }
}

RowData Recordset::LastModifiedValues() const {
  if (!lastModified_) return {};
  const auto db = db_.get();
  if (lastModified_->stored.empty() || !db) return lastModified_->values;
  return rows::RowDecoder::CrackJet4Row(db->FileState(), db->TotalPages, lastModified_->stored, descriptor_);
}

void FillDefaultValues(Database& db, const TableDef& table, const storage::TableDescriptor& d,
                       std::vector<rt::Variant>& row, const std::vector<bool>* given) {
  if (!table.Fields) return;
  // Most tables have no default at all: then no column is looked up by name.
  bool anyDefault = false;
  for (const auto& f : table.Fields->items()) anyDefault = anyDefault || (f && !f->DefaultValue.empty());
  if (!anyDefault) return;
  for (size_t i = 0; i < row.size() && i < d.Columns.size(); ++i) {
    const storage::ColumnDescriptor& col = d.Columns[i];
    if (col.IsAutoNumber || (given && i < given->size() && (*given)[i])) continue;
    const auto field = table.Fields->items().Find(rt::UpperCase(col.Name));
    if (!field || rt::Trim(field->DefaultValue).empty()) continue;
    // An expression the evaluator cannot read leaves the starting value;
    // the record checks then decide on it.
    Quiet([&] {
      rt::Variant value = db.EvaluateSourceExpression(rt::Trim(field->DefaultValue), nullptr);
      if (!value.isEmpty()) row[i] = std::move(value);
    });
  }
}

void Recordset::FillDefaultValues() {
  // Bulk appends copy whole rows, Nulls included.
  auto db = db_.get();
  const auto table = CatalogTable();
  if (bulkAppend_ || !db || !table) return;
  objects::FillDefaultValues(*db, *table, descriptor_, editBuffer_, nullptr);
}

void Recordset::CancelUpdate() {
  editMode_ = 0;
  editBuffer_.assign(editBuffer_.size(), rt::Variant());
}

void Recordset::SetBulkAppendMode(bool on) {
  bulkAppend_ = on;
  if (on) lastAutoNumber_ = descriptor_.NextAutoNumber - 1;
}

void Recordset::Update() {
  EnsureRecordsetValid(u"Update");
  auto db = db_.get();
  if (db) db->EnsureWritable(u"Update");
  if (editMode_ == 0)
    rt::Raise(3020, u"Recordset.Update", u"Update or CancelUpdate without AddNew or Edit.");
  if (derived_) RaiseNotUpdatable(u"Update");

  // What other processes committed (tables made or dropped) is taken in
  // before the table is looked up.
  if (!bulkAppend_ && db && db->IsOpen) {
    const CommittedRead settle(*db);
  }

  const auto table = CatalogTable();
  const int32_t pagesAtStart = db ? db->TotalPages : 0;
  const bool storedTable = db && descriptor_.TdefPage > 0 && descriptor_.TdefPage < pagesAtStart;

  // What the recordset puts back when anything below fails. Of the
  // descriptor, the row writers and the autonumber below change only the
  // counters.
  const TableCounts before(descriptor_);
  // The writers read the edit buffer only; the autonumbers filled in below
  // are its one change, kept here with the values they replaced.
  std::vector<std::pair<size_t, rt::Variant>> numbered;
  const int32_t lastAutoBefore = lastAutoNumber_;
  const int32_t positionBefore = position_, countBefore = recordCount_;
  const bool bofBefore = bof_, eofBefore = eof_;
  const size_t rowsBefore = rows_->size(), locatorsBefore = locators_->size();
  std::optional<RowData> replacedRow;
  std::optional<storage::RowLocator> replacedLocator;
  // A lazily read recordset takes in its own write once the transaction is
  // done: the row's place before and after. The edited row is found first,
  // so that a fall back to the rows in memory happens before the write.
  if (editMode_ == 1 && db && IsLazy()) {
    int32_t page = 0;
    int16_t slot = 0;
    StoredPlace(db->TotalPages, page, slot);
  }
  const bool lazy = IsLazy();
  int32_t lazyPage = 0, lazyOutPage = 0;
  int16_t lazySlot = 0, lazyOutSlot = 0;

  WriteScope scope(db, storedTable);
  std::vector<ParentKeyCascade> cascades;
  // Set when the row Edit started from was the held one and the file changed
  // since by this row's own write alone.
  bool onlyOwnWrite = false;
  const auto restoreNumbers = [&] {
    for (auto it = numbered.rbegin(); it != numbered.rend(); ++it) editBuffer_[it->first] = std::move(it->second);
    numbered.clear();
  };
  try {
    // The offered autonumbers are checked against the committed definition
    // under the writer lock, before the key checks see them (bulk appends
    // too, which are not checked).
    if (editMode_ == 2 && storedTable) DrawAutoNumbers(numbered);
    keysCheckedOnInsert_.clear();
    if (!bulkAppend_) {
      // The checks read the stored rows (keys, related rows) inside the write
      // transaction: under its writer lock no other process commits between
      // them and the write, so a key stored meanwhile is refused, not doubled.
      // Without a transaction (no stored table) they read one committed state.
      std::optional<CommittedRead> read;
      if (db && db->IsOpen) read.emplace(*db);
      ValidateRecordForUpdate();
      cascades = CheckParentKeyChange();
    }
  } catch (...) {
    restoreNumbers();
    descriptor_.NextAutoNumber = before.nextAutoNumber;
    throw;
  }
  // The stored row's bytes as the file holds them, copied before the commit
  // (decoded only when asked for: LastModifiedValues).
  std::optional<WrittenRow> written;
  const auto readBack = [&](int32_t page, int16_t slot) {
    written = WrittenRow{page, slot, rows::ReadRowSlot(db->FileState(), db->TotalPages, page, slot), {}};
    if (written->stored.empty()) written->values = editBuffer_;
  };
  try {
    if (editMode_ == 2) {
      for (size_t i = 0; i < editBuffer_.size() && i < descriptor_.Columns.size(); ++i) {
        if (!descriptor_.Columns[i].IsAutoNumber) continue;
        if (IsMissingValue(editBuffer_[i])) {
          if (descriptor_.NextAutoNumber <= 0) descriptor_.NextAutoNumber = recordCount_ + 1;
          numbered.emplace_back(i, std::exchange(editBuffer_[i], rt::Variant(descriptor_.NextAutoNumber)));
        }
        if (auto n = WholeNumberOf(editBuffer_[i]); n && *n > lastAutoNumber_)
          lastAutoNumber_ = static_cast<int32_t>(std::min<int64_t>(*n, INT32_MAX));
      }
      int32_t page = 0;
      int16_t slot = 0;
      if (storedTable) {
        int32_t pages = db->TotalPages;
        bool ok = false;
        if (keysCheckedOnInsert_.empty()) {
          ok = rows::InsertRecord(db->FileState(), pages, descriptor_, editBuffer_, page, slot, false);
        } else {
          // The keys CheckKeys left to the index upkeep: a key it finds stored
          // is the duplicate that check would have refused.
          try {
            ok = rows::InsertRecord(db->FileState(), pages, descriptor_, editBuffer_, page, slot, keysCheckedOnInsert_);
          } catch (const rt::Error& e) {
            if (rt::IsError(e, 3022)) RaiseDuplicateKey();
            throw;
          }
        }
        db->TotalPages = pages;
        if (!ok) rt::Raise(3197, u"Recordset.Update", u"Failed to write inserted record to disk page.");
        // A statement's own recordset (append-only) is read by no one after
        // its Update: its row is not copied back.
        if (!bulkAppend_ && !appendOnly_) readBack(page, slot);
        if (!bulkAppend_ && table && table->Descriptor.TdefPage == descriptor_.TdefPage)
          WriteScope::Replace(table, descriptor_);
      } else if (table) {
        ++descriptor_.RowCount;
        ++descriptor_.NextAutoNumber;
        WriteScope::Replace(table, descriptor_);
      }
      if (bulkAppend_) {
        ++recordCount_;
        bof_ = eof_ = false;
      } else if (lazy) {
        lazyPage = page;
        lazySlot = slot;
      } else {
        rows_->push_back(std::move(spareRow_));
        spareRow_.clear();
        rows_->back() = editBuffer_;
        locators_->push_back(storedTable ? storage::RowLocator::At(page, slot) : storage::RowLocator{});
        recordCount_ = static_cast<int32_t>(rows_->size());
        position_ = recordCount_ - 1;
        bof_ = eof_ = false;
      }
    } else {
      int32_t page = 0;
      int16_t slot = 0;
      if (db && StoredPlace(db->TotalPages, page, slot)) {
        int32_t pages = db->TotalPages, outPage = page;
        int16_t outSlot = slot;
        // The row Edit decoded is the stored one while no page changed since.
        const RowData* decoded = editReadBy_ == &db->FileState() && editReadBy_->changes == editReadAt_ && !lazy &&
                                         position_ >= 0 && static_cast<size_t>(position_) < rows_->size()
                                     ? &(*rows_)[static_cast<size_t>(position_)]
                                     : nullptr;
        const bool ok = rows::UpdateRowInPlace(db->FileState(), pages, descriptor_, page, slot, editBuffer_, outPage,
                                               outSlot, &changed_, decoded);
        db->TotalPages = pages;
        // The slot holds no record any more: another process or statement
        // deleted it since the row was read.
        if (!ok) rt::Raise(3167, u"Recordset.Update", u"Record is deleted.");
        onlyOwnWrite = decoded && editFromHeldRows_;
        if (!bulkAppend_ && !writtenRowsUnread_) readBack(outPage, outSlot);
        // The writer changes only the counters: a write that left them as
        // the table has them leaves its definition alone.
        if (table && table->Descriptor.TdefPage == descriptor_.TdefPage &&
            !TableCounts(table->Descriptor).Equals(descriptor_))
          WriteScope::Replace(table, descriptor_);
        if (lazy) {
          lazyPage = page;
          lazySlot = slot;
          lazyOutPage = outPage;
          lazyOutSlot = outSlot;
        } else {
          replacedLocator = (*locators_)[static_cast<size_t>(position_)];
          (*locators_)[static_cast<size_t>(position_)] = storage::RowLocator::At(outPage, outSlot);
        }
      }
      if (!lazy) {
        replacedRow = (*rows_)[static_cast<size_t>(position_)];
        ReplaceCollectionItem(rows_.get(), position_ + 1, editBuffer_);
      }
    }
    // Child rows of a changed parent key take the new key, in the same
    // transaction.
    ApplyParentKeyCascades(cascades);
    scope.Commit();
    // A statement's own recordset edits each of its rows once, in order: a
    // write of one row leaves the other rows it holds as their stored bytes
    // decode (a row moved for room keeps its slot and its values), so the
    // next Edit takes its row as held. A cascade may have written any row.
    if (onlyOwnWrite && cascades.empty() && writtenRowsUnread_ && rowsReadBy_ == &db->FileState())
      rowsReadAt_ = rowsReadBy_->changes;
  } catch (...) {
    scope.Rollback();
    before.RestoreTo(descriptor_);
    restoreNumbers();
    lastAutoNumber_ = lastAutoBefore;
    if (rows_->size() > rowsBefore) rows_->resize(rowsBefore);
    if (locators_->size() > locatorsBefore) locators_->resize(locatorsBefore);
    if (replacedRow) ReplaceCollectionItem(rows_.get(), positionBefore + 1, *replacedRow);
    if (replacedLocator) (*locators_)[static_cast<size_t>(positionBefore)] = *replacedLocator;
    position_ = positionBefore;
    recordCount_ = countBefore;
    bof_ = bofBefore;
    eof_ = eofBefore;
    throw;
  }
  if (appendOnly_ && editMode_ == 2 && db && !bulkAppend_) storedLargest_.Wrote(db->FileState(), editBuffer_);
  if (bulkAppend_ || appendOnly_ || writtenRowsUnread_) lastModified_.reset();
  else lastModified_ = written ? std::move(*written) : WrittenRow{0, 0, {}, editBuffer_};
  if (lazy && !bulkAppend_) {
    if (editMode_ == 2) {
      auto& known = lazy_->largestNumber;
      for (size_t i = 0; i < known.size() && i < editBuffer_.size(); ++i)
        if (auto n = WholeNumberOf(editBuffer_[i]); n && known[i]) known[i] = std::max(*known[i], *n);
      LazyRowAdded(lazyPage, lazySlot);
      position_ = recordCount_ - 1;
      bof_ = eof_ = false;
      // The new row is the current row, also when rows another process
      // stored meanwhile were counted after it.
      Quiet([&] {
        int32_t atPage = 0;
        int16_t atSlot = 0;
        if (StoredPlace(db->TotalPages, atPage, atSlot) && atPage == lazyPage && atSlot == lazySlot) return;
        LoadAllRows();
        const auto at = std::find(locators_->begin(), locators_->end(), storage::RowLocator::At(lazyPage, lazySlot));
        if (at != locators_->end()) position_ = static_cast<int32_t>(at - locators_->begin());
      });
    } else if (lazyPage > 0) {
      LazyRowUpdated(lazyPage, lazySlot, lazyOutPage, lazyOutSlot);
    }
  }
  editMode_ = 0;
}

void Recordset::Delete() {
  auto db = BeginCurrentRowWrite(u"Delete");

  const auto table = CatalogTable();
  const bool storedTable = db && descriptor_.TdefPage > 0 && descriptor_.TdefPage < db->TotalPages;
  // The record writer changes only the counters of the definition.
  const TableCounts before(descriptor_);
  WriteScope scope(db, storedTable);
  WriteScope::Remember(table);
  try {
    DeleteRelatedRows();
    int32_t page = 0;
    int16_t slot = 0;
    if (db) {
      if (StoredPlace(db->TotalPages, page, slot)) {
        int32_t pages = db->TotalPages;
        // Rows read while the file's change mark stands are as stored: their
        // index keys need no second decode.
        const bool asRead = !IsLazy() && rowsReadBy_ && db->IsOpen && rowsReadBy_ == &db->FileState() &&
                            rowsReadBy_->changes == rowsReadAt_ && CurrentRow().size() == descriptor_.Columns.size();
        const bool removed = rows::RecordWriter::DeleteRecord(db->FileState(), pages, descriptor_, page, slot,
                                                              gathered_, asRead ? &CurrentRow() : nullptr);
        db->TotalPages = pages;
        // The slot holds no row any more. When this transaction emptied it
        // (a cascade of the same statement reached the row first) the row is
        // gone as asked; otherwise another process deleted or moved it since
        // it was read: nothing was removed, and the caller is told.
        if (!removed && !storage::WrittenByTransaction(db->FileState(), page))
          rt::Raise(3167, u"Recordset.Delete", u"Record is deleted.");
        if (table && table->Descriptor.TdefPage == descriptor_.TdefPage) {
          table->Descriptor.RowCount = descriptor_.RowCount;
          table->Descriptor.NextAutoNumber = descriptor_.NextAutoNumber;
          table->Descriptor.FirstDataPage = descriptor_.FirstDataPage;
        }
      }
    }
    scope.Commit();
  } catch (...) {
    scope.Rollback();
    before.RestoreTo(descriptor_);
    throw;
  }
  if (IsLazy()) {
    LazyRowDeleted();
  } else {
    rows_->erase(rows_->begin() + position_);
    if (static_cast<size_t>(position_) < locators_->size()) locators_->erase(locators_->begin() + position_);
    recordCount_ = static_cast<int32_t>(rows_->size());
  }
  if (recordCount_ == 0) {
    position_ = -1;
    bof_ = eof_ = true;
  } else if (position_ >= recordCount_) {
    position_ = recordCount_;
    eof_ = true;
  }
  editMode_ = 0;
}

void Recordset::Close() {
  auto db = db_.get();
  if (bulkAppend_ && open_ && db) {
    Quiet([&] {
      if (descriptor_.TdefPage > 0 && descriptor_.TdefPage < db->TotalPages) {
        if (lastAutoNumber_ + 1 > descriptor_.NextAutoNumber) {
          descriptor_.NextAutoNumber = lastAutoNumber_ + 1;
          int32_t pages = db->TotalPages;
          const bool began = storage::PageWriter::BeginAutoTransaction(db->FileState(), pages);
          db->TotalPages = pages;
          try {
            // Read under the write lock: the page's other counters are the
            // committed ones, which another process may have moved.
            storage::Bytes page =
                storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, descriptor_.TdefPage);
            if (!page.empty() && page[storage::page::kTypeOffset] == storage::page::kTypeTableDef &&
                static_cast<int32_t>(storage::Le32(page.data() + storage::tdef::kNextAutoNumber)) <
                    descriptor_.NextAutoNumber) {
              storage::WriteUInt32LE(page, storage::tdef::kNextAutoNumber, descriptor_.NextAutoNumber);
              storage::PageWriter::WritePageBytes(db->FileState(), db->TotalPages, descriptor_.TdefPage, page);
            }
            if (began) storage::PageWriter::CommitTransaction(db->FileState());
          } catch (...) {
            if (began) {
              storage::PageWriter::RollbackTransaction(pages, db->FileState());
              db->TotalPages = pages;
            }
            throw;
          }
        }
        if (auto table = CatalogTable()) AssignDescriptor(table->Descriptor, descriptor_);
      }
    });
  }
  bulkAppend_ = false;
  gathered_ = nullptr;
  open_ = false;
  bof_ = eof_ = true;
  editMode_ = 0;
  rows_ = std::make_shared<RowList>();
  result_.reset();
  lazy_.reset();
  locators_ = std::make_shared<LocatorList>();
  recordCount_ = 0;
  position_ = -1;
}

void Recordset::Requery() {
  EnsureRecordsetValid(u"Requery");
  auto db = db_.get();
  std::shared_ptr<Recordset> fresh;
  if (db && !rt::Trim(sourceSql_).empty()) {
    std::vector<rt::Arg> args{rt::Arg(rt::Variant(sourceSql_))};
    rt::Variant result = db->OpenRecordset(rt::Args(args));
    if (result.isObject()) fresh = std::dynamic_pointer_cast<Recordset>(result.object());
  } else if (auto table = table_.get()) {
    fresh = table->OpenRecordset();
  }
  if (!fresh) {
    MoveFirst();  // nothing to run again: the rows stay
    return;
  }
  const bool derived = derived_ || fresh->derived_;
  std::u16string sql = sourceSql_;
  if (fresh->result_)
    InitFromResult(fresh->db_.get(), fresh->descriptor_, fresh->result_);
  else
  {
    InitFromRows(fresh->db_.get(), fresh->descriptor_, fresh->rows_, fresh->locators_, fresh->table_.get());
    AdoptLazy(*fresh);
  }
  derived_ = derived;
  sourceSql_ = std::move(sql);
}

}  // namespace objects
