// Record writer.
//
// Invariants kept by every write path:
//  R1  A failed operation leaves no trace: the pages it wrote are restored by
//      the transaction it began, or by its statement savepoint inside the
//      caller's transaction, and the descriptor fields it changed are put back.
//  R2  A data page takes no row whose slot number would exceed 255.
//  R3  A record moved behind a pointer slot is stored as an overflow row
//      (0x8000), which table scans skip and the pointer slot reaches; when the
//      pointer is rewritten or the record returns home, the old overflow copy
//      is removed.
//  R4  Long-value storage is released only after the row that replaces or
//      removes its reference has been written, and only for values the new
//      row does not reference.
//  R5  The definition's counters (row count, next autonumber, the index row
//      counts) are read from its page inside the operation's transaction,
//      under the write lock, and written in the same transaction: another
//      process's commits are never counted over with an older copy. The
//      descriptor's counters only follow the page.
#include "engine/catalog/record_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/index/index_tree.h"
#include "engine/index/index_upkeep.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/row_packer.h"
#include "engine/storage/damage.h"
#include "engine/storage/data_page_slots.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/free_space_map.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace rows {

namespace dp = storage::datapage;
using storage::Bytes;
using storage::TableDescriptor;
using storage::page::kPageSize;

namespace {

using idx::kIndexDelete;
using idx::kIndexInsert;
using idx::kIndexUpdate;

Bytes ReadPage(storage::FileEngine& file, int32_t totalPages, int32_t page) {
  return storage::CatalogReader::ReadPageBytes(file, totalPages, page);
}

bool IsStorageTable(const TableDescriptor& table) {
  return rt::UpperEquals(rt::Trim(table.Name), u"MSYSACCESSSTORAGE");
}

// The table's first definition page by reference, when it is one; null
// otherwise.
storage::PageRef ReadTdef(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage) {
  if (tdefPage < 1 || tdefPage >= totalPages) return nullptr;
  storage::PageRef page = storage::CatalogReader::ReadPage(file, totalPages, tdefPage);
  if (page->size() != static_cast<size_t>(kPageSize) || (*page)[0] != storage::page::kTypeTableDef) return nullptr;
  return page;
}

// The index upkeep of one row write. Null value pointers stand for "no
// values": insert has no old values, delete no new ones; old values are null
// when the stored row could not be decoded. It may change tdef, which the
// caller writes afterwards.
void SyncIndexes(storage::FileEngine& file, int32_t& totalPages, const TableDescriptor& table, Bytes& tdef,
                 int32_t operation, const std::vector<rt::Variant>* newValues, int32_t newPage, int16_t newRow,
                 int32_t oldPage, int16_t oldRow, const std::vector<rt::Variant>* oldValues,
                 std::span<const int16_t> uniqueColumns = {}) {
  idx::SyncTableRealIndexes(file, totalPages, table, tdef, operation, newValues, newPage, newRow, oldPage,
                            oldRow, oldValues, uniqueColumns);
}

// Index upkeep for an updated row, then its definition page, written only
// when the upkeep changed it: an update keeps the row count, so a change that
// leaves every index key as it was leaves the page as it was.
void SyncIndexesOfUpdate(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table,
                         const std::vector<rt::Variant>& newValues, int32_t newPage, int16_t newRow, int32_t oldPage,
                         int16_t oldRow, const std::vector<rt::Variant>* oldValues) {
  if (table.TdefPage < 1 || table.TdefPage >= totalPages) return;
  const storage::PageRef stored = storage::CatalogReader::ReadPage(file, totalPages, table.TdefPage);
  if (stored->size() != static_cast<size_t>(kPageSize) || (*stored)[0] != storage::page::kTypeTableDef) return;
  // The index counters take the committed row count, not the descriptor's.
  table.RowCount = std::max<int32_t>(storage::Le32(stored->data() + storage::tdef::kRowCount), 0);
  // A row that keeps its place and every index key leaves the definition
  // and the indexes as they are.
  if (newPage == oldPage && newRow == oldRow && oldValues &&
      idx::UpdateLeavesIndexes(table, stored, *oldValues, newValues))
    return;
  Bytes tdef = *stored;
  SyncIndexes(file, totalPages, table, tdef, kIndexUpdate, &newValues, newPage, newRow, oldPage, oldRow,
              oldValues);
  if (tdef != *stored) storage::PageWriter::WritePageBytes(file, totalPages, table.TdefPage, tdef);
}

// The transaction or statement savepoint of one write operation.
class WriteScope {
 public:
  WriteScope(storage::FileEngine& file, int32_t& totalPages) : file_(file) {
    ownsTransaction_ = storage::PageWriter::BeginAutoTransaction(file, totalPages);
    if (!ownsTransaction_) ownsStatement_ = storage::PageWriter::BeginStatement(file);
  }
  void Commit() {
    if (ownsTransaction_) {
      storage::PageWriter::CommitTransaction(file_);
    } else if (ownsStatement_) {
      storage::PageWriter::EndStatement(file_);
    }
    ownsTransaction_ = ownsStatement_ = false;
  }
  // Undoes the operation's pages; an error of the undo itself is ignored so
  // that the caller sees the error that made it necessary.
  void Rollback(int32_t& totalPages) noexcept {
    rt::IgnoreAnyError(u"undo on a failure already on its way to the caller", [&] {
      if (ownsTransaction_) {
        storage::PageWriter::RollbackTransaction(totalPages, file_);
      } else if (ownsStatement_) {
        storage::PageWriter::RollbackStatement(file_, totalPages);
      }
    });
    ownsTransaction_ = ownsStatement_ = false;
  }

 private:
  storage::FileEngine& file_;
  bool ownsTransaction_ = false;
  bool ownsStatement_ = false;
};

// Descriptor fields a write may change, put back when it fails.
struct SavedDescriptor {
  explicit SavedDescriptor(const TableDescriptor& t)
      : rowCount(t.RowCount), nextAutoNumber(t.NextAutoNumber), firstDataPage(t.FirstDataPage) {}
  void Restore(TableDescriptor& t) const {
    t.RowCount = rowCount;
    t.NextAutoNumber = nextAutoNumber;
    t.FirstDataPage = firstDataPage;
  }
  int32_t rowCount, nextAutoNumber, firstDataPage;
};

int32_t FirstAutoNumberColumn(const TableDescriptor& table) {
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (table.Columns[i].IsAutoNumber) return static_cast<int32_t>(i);
  }
  return -1;
}

// A write meets damage: the data page it changes contradicts itself, so the
// write is refused before anything of it reaches the file.
void RefuseDamagedPage(const Bytes& page, int32_t pageNumber, std::u16string_view source) {
  const std::u16string damage = storage::SlotTableDamage(page, pageNumber);
  if (!damage.empty()) storage::RaiseDamage(source, damage);
}

// Room for a row of length L in a new slot of the page (owner and type
// checked too). Gives the page's slot count and lowest row start.
bool HasRoom(storage::FileEngine& file, const Bytes& page, int32_t tdefPage, int32_t L, int32_t& n, int32_t& t) {
  if (storage::RoomForNewRow(file, page, tdefPage, t) < L) return false;
  n = storage::Le16(page.data() + dp::kRowCountOffset);
  return true;
}

struct PointerTarget {
  int32_t page = 0;
  int32_t row = -1;
};

// Where a pointer slot's 4 bytes point; row -1 when the slot is none.
PointerTarget PointerOf(const Bytes& page, int32_t n, int32_t slot) {
  uint16_t w = SlotWord(page, slot);
  if ((w & dp::kSlotDeleted) != dp::kSlotPointer) return {};
  int32_t s = w & dp::kSlotOffsetMask;
  int32_t e = GetRowEnd(page, n, slot, s);
  if (e - s < 4 || s + 4 > kPageSize) return {};
  return {page[s + 1] | (page[s + 2] << 8) | (page[s + 3] << 16), page[s]};
}

// Removes the overflow copy a pointer slot named, once nothing points at it.
void RemoveOverflowCopy(storage::FileEngine& file, int32_t& totalPages, const TableDescriptor& table,
                        const PointerTarget& target, int32_t homePage) {
  if (target.row < 0 || target.page <= 0 || target.page >= totalPages || target.page == homePage) return;
  Bytes buf = ReadPage(file, totalPages, target.page);
  if (buf[0] != storage::page::kTypeData || target.row >= SlotCount(buf)) return;
  if ((SlotWord(buf, target.row) & dp::kSlotDeleted) != dp::kSlotOverflow) return;
  RemoveRowFromPage(file, totalPages, table, target.page, static_cast<int16_t>(target.row));
}

bool InsertRecordImpl(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table,
                      const std::vector<rt::Variant>& input, int32_t& outPage, int16_t& outSlot, bool isRelocation,
                      uint16_t slotFlags, const Bytes* packedRow, std::span<const int16_t> uniqueColumns = {}) {
  // The values as given, or a copy that takes the next autonumber.
  std::vector<rt::Variant> numbered;
  const std::vector<rt::Variant>* valuesIn = &input;
  rt::StepTrace trace(u"InsertRecord");
  const SavedDescriptor saved(table);
  WriteScope scope(file, totalPages);  // its own errors pass unchanged
  try {
    storage::RaiseIfDamaged(table, u"InsertRecord");
    const int32_t autoColumn = FirstAutoNumberColumn(table);
    if (!isRelocation) {
      if (auto tdef = ReadTdef(file, totalPages, table.TdefPage)) {
        int32_t stored = storage::Le32(tdef->data() + storage::tdef::kNextAutoNumber);
        if (stored > table.NextAutoNumber) table.NextAutoNumber = stored;
        if (autoColumn >= 0 && static_cast<size_t>(autoColumn) < input.size() &&
            rt::IsNullOrEmpty(input[autoColumn])) {
          table.NextAutoNumber = std::max(table.NextAutoNumber, 1);
          numbered = input;
          numbered[autoColumn] = rt::Variant(table.NextAutoNumber);
          valuesIn = &numbered;
        }
      }
    }

    const std::vector<rt::Variant>& values = *valuesIn;
    trace.step(u"PackJet4Row");
    // A moved record brings the row its update packed: packing again would
    // write its long values a second time.
    const Bytes row = packedRow ? *packedRow : RecordWriter::PackJet4Row(table, values, file, totalPages);
    const int32_t L = static_cast<int32_t>(row.size());

    int32_t page = 0, n = 0, t = 0;
    Bytes buf;
    // The page is the image this writer laid out last: its slot table holds
    // (the check below ran on the page it came from).
    bool laidOutHere = false;
    storage::WriterPlacementHints& hints = file.hints;
    if (hints.inserterTdefPage == table.TdefPage &&
        hints.inserterLastDataPage >= 1 && hints.inserterLastDataPage < totalPages) {
      // Checked by reference: the page is copied only when the row goes there.
      const storage::PageRef candidate =
          storage::CatalogReader::ReadPage(file, totalPages, hints.inserterLastDataPage);
      if (HasRoom(file, *candidate, table.TdefPage, L, n, t)) {
        page = hints.inserterLastDataPage;
        buf = *candidate;
        laidOutHere = storage::IsNotedRowStartImage(file, *candidate);
      }
    }
    if (page == 0) {
      trace.step(u"FindAllDataPages");
      // The highest-numbered data page with room, from the table's
      // free-space map, which is built from the table's data pages once.
      auto dataPages = [&] {
        std::vector<int32_t> pages = storage::FindAllDataPages(file, totalPages, table.TdefPage);
        if (pages.empty() && table.FirstDataPage >= 1 && table.FirstDataPage < totalPages) pages.push_back(table.FirstDataPage);
        return pages;
      };
      while (const int32_t found = storage::FindDataPageWithRoom(file, totalPages, table.TdefPage, L, dataPages)) {
        Bytes candidate = ReadPage(file, totalPages, found);
        if (HasRoom(file, candidate, table.TdefPage, L, n, t)) {
          page = found;
          buf = std::move(candidate);
          break;
        }
        storage::NoteWrittenPage(file, found, candidate);  // the map learns the page as it is
      }
      if (page != 0) {
        storage::MarkPageInTableMaps(file, totalPages, table.TdefPage, page, true);
      } else {
        page = storage::PageWriter::AllocateNewPage(file, totalPages, storage::page::kTypeData, table.TdefPage);
        if (table.FirstDataPage <= 0) table.FirstDataPage = page;
        buf = ReadPage(file, totalPages, page);
        n = 0;
        t = kPageSize;
      }
    }

    if (!laidOutHere) RefuseDamagedPage(buf, page, u"InsertRecord");
    const int32_t start = t - L;
    std::memcpy(buf.data() + start, row.data(), row.size());
    SetSlotWord(buf, n, static_cast<uint16_t>(slotFlags | start));
    storage::PutLe16(buf.data() + dp::kRowCountOffset, static_cast<uint32_t>(n + 1));
    storage::PutLe16(buf.data() + dp::kFreeSpaceOffset, static_cast<uint32_t>(FreeSpaceFor(n + 1, start)));
    trace.step(u"WriteDataPage");
    // The new row starts lowest on the page: the next room checks of this
    // image need not scan its slots.
    auto image = std::make_shared<const Bytes>(std::move(buf));
    storage::NoteLowestRowStart(file, image, n + 1, start);
    storage::PageWriter::WritePageBytes(file, totalPages, page, std::move(image));
    hints.inserterTdefPage = table.TdefPage;
    hints.inserterLastDataPage = page;
    outPage = page;
    outSlot = static_cast<int16_t>(n);

    if (const storage::PageRef stored = ReadTdef(file, totalPages, table.TdefPage)) {
      Bytes tdef = *stored;
      // The committed count, read under the write lock: the descriptor's may
      // be older than another process's inserts and deletes.
      table.RowCount = std::max<int32_t>(storage::Le32(tdef.data() + storage::tdef::kRowCount), 0);
      if (!isRelocation) table.RowCount += 1;
      storage::PutLe32(tdef.data() + storage::tdef::kRowCount, static_cast<uint32_t>(table.RowCount));
      int32_t storedNext = storage::Le32(tdef.data() + storage::tdef::kNextAutoNumber);
      if (storedNext > table.NextAutoNumber) table.NextAutoNumber = storedNext;
      if (autoColumn >= 0 && static_cast<size_t>(autoColumn) < values.size()) {
        const rt::Variant& v = values[autoColumn];
        if (!rt::IsNullOrEmpty(v) && rt::IsNumeric(v)) {
          int32_t given = rt::ToLong(v);
          if (given >= table.NextAutoNumber && given < INT32_MAX) table.NextAutoNumber = given + 1;
        }
        storage::PutLe32(tdef.data() + storage::tdef::kNextAutoNumber,
                         static_cast<uint32_t>(table.NextAutoNumber));
      }
      if (!isRelocation) {
        trace.step(u"SyncTableRealIndexes");
        std::vector<rt::Variant> converted;
        const std::vector<rt::Variant>& keyValues = RecordWriter::StoredValues(table, values, converted);
        SyncIndexes(file, totalPages, table, tdef, kIndexInsert, &keyValues, page, outSlot, 0, 0, nullptr,
                    uniqueColumns);
      }
      storage::PageWriter::WritePageBytes(file, totalPages, table.TdefPage, std::move(tdef));
    }
    scope.Commit();
    return true;
  } catch (const rt::Error& e) {
    saved.Restore(table);
    scope.Rollback(totalPages);
    throw trace.chain(e);
  } catch (...) {
    saved.Restore(table);
    scope.Rollback(totalPages);
    throw;
  }
}

}  // namespace

LastInsertPage GetLastInsertPage(storage::FileEngine& file) {
  const storage::WriterPlacementHints& h = file.hints;
  return {h.inserterTdefPage, h.inserterLastDataPage};
}

bool InsertRecord(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table,
                  const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot, bool isRelocation) {
  return InsertRecordImpl(file, totalPages, table, values, outPage, outSlot, isRelocation, 0, nullptr);
}

bool InsertRecord(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table,
                  const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot,
                  std::span<const int16_t> uniqueColumns) {
  return InsertRecordImpl(file, totalPages, table, values, outPage, outSlot, false, 0, nullptr, uniqueColumns);
}

bool UpdateRowInPlace(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table, int32_t page, int16_t slot,
                      const std::vector<rt::Variant>& values, int32_t& outPage, int16_t& outSlot,
                      const std::vector<bool>* changedFlags, const std::vector<rt::Variant>* decodedOld) {
  if (page <= 0 || page >= totalPages) return false;
  const SavedDescriptor saved(table);
  WriteScope scope(file, totalPages);
  try {
    // The page as it stands, by reference: it is copied once, for the write.
    storage::RaiseIfDamaged(table, u"UpdateRowInPlace");
    const storage::PageRef image = storage::CatalogReader::ReadPage(file, totalPages, page);
    const Bytes& before = *image;
    // A page whose slot table this writer checked, then rewrote a row of in
    // place, holds that slot table still.
    const bool checked = file.hints.slotTableChecked == image;
    if (before[0] == storage::page::kTypeData && !checked) RefuseDamagedPage(before, page, u"UpdateRowInPlace");
    const int32_t n = SlotCount(before);
    if (before[0] != storage::page::kTypeData || slot < 0 || slot >= n ||
        (SlotWord(before, slot) & dp::kSlotDeleted) == dp::kSlotDeleted) {
      scope.Commit();
      return false;
    }
    if ((SlotWord(before, slot) & dp::kSlotDeleted) == dp::kSlotOverflow) {
      // The moved copy of a record: update the record at its home slot, whose
      // pointer leads here, so that the pointer and the copy stay consistent.
      int32_t homePage = 0;
      int16_t homeSlot = -1;
      if (FindRowPointerSlot(file, totalPages, table.TdefPage, page, slot, homePage, homeSlot)) {
        bool done = UpdateRowInPlace(file, totalPages, table, homePage, homeSlot, values, outPage, outSlot,
                                     changedFlags, decodedOld);
        scope.Commit();
        return done;
      }
    }
    const uint16_t w = SlotWord(before, slot);
    const int32_t s = w & dp::kSlotOffsetMask;
    std::vector<int32_t>& ends = file.hints.checkedRowEnds;
    if (!checked) {
      file.hints.slotTableChecked = nullptr;  // the ends below are this page's
      GetRowEnds(before, n, ends);
    }
    const int32_t oldSpace = (static_cast<size_t>(slot) < ends.size() ? ends[static_cast<size_t>(slot)]
                                                                      : GetRowEnd(before, n, slot, s)) - s;
    const PointerTarget oldTarget = PointerOf(before, n, slot);
    // A plain row's bytes are on this page (as ReadRowSlot reads them); a
    // pointer slot's are where it points.
    const bool plain = (w & dp::kSlotDeleted) == 0;
    const bool plainBytes = plain && s >= dp::kRowOffsetTable + 2 * n && oldSpace > 0;
    const Bytes oldRow = !plain       ? ReadRowSlot(file, totalPages, page, slot)
                         : plainBytes ? Bytes(before.begin() + s, before.begin() + s + oldSpace)
                                      : Bytes();
    std::optional<std::vector<rt::Variant>> oldValues;
    if (!oldRow.empty() && !decodedOld) {
      rt::ErrState ignored;
      rt::Step(ignored, [&] { oldValues = RowDecoder::CrackJet4Row(file, totalPages, oldRow, table); });
    }
    const std::vector<rt::Variant>* oldValuesPtr = oldValues ? &*oldValues : oldRow.empty() ? nullptr : decodedOld;

    // Keys are made from the values as the row stores them.
    std::vector<rt::Variant> storedScratch;
    const std::vector<rt::Variant>& storedValues = RecordWriter::StoredValues(table, values, storedScratch);
    const Bytes newRow = changedFlags ? RecordWriter::PackJet4Row(table, values, file, totalPages, &oldRow,
                                                                  changedFlags)
                                      : RecordWriter::PackJet4Row(table, values, file, totalPages);
    // Packing may have written long values: the page again for the rebuild.
    const storage::PageRef current = storage::CatalogReader::ReadPage(file, totalPages, page);
    Bytes buf = *current;
    // A plain row whose new bytes take exactly its old space is overwritten
    // where it stands: the other rows of the page stay as they are, so the
    // page need not be laid out again.
    const int32_t space = current == image ? oldSpace
                          : SlotCount(buf) == n && SlotWord(buf, slot) == w ? GetRowEnd(buf, n, slot, s) - s
                                                                           : -1;
    const bool sameSpace = plainBytes && !newRow.empty() && static_cast<int32_t>(newRow.size()) == space;
    KeptRows kept;
    if (!sameSpace) kept = CollectPageRows(buf, table, -1, slot, &newRow);

    if (sameSpace || KeptRowsFit(buf, kept)) {
      if (sameSpace) std::memcpy(buf.data() + s, newRow.data(), newRow.size());
      else PlaceKeptRows(buf, kept);
      storage::PageWriter::WritePageBytes(file, totalPages, page, std::move(buf));
      // The slot table stands as checked above when the page read then was
      // the one the row was packed against and the row kept its bytes' place.
      // Its rows' ends stand too: the row kept its bounds.
      file.hints.slotTableChecked = nullptr;
      if (sameSpace && current == image && before[0] == storage::page::kTypeData)
        file.hints.slotTableChecked = storage::CatalogReader::ReadPage(file, totalPages, page);
      outPage = page;
      outSlot = slot;
      // The record is home again: a copy it had behind a pointer is garbage now.
      RemoveOverflowCopy(file, totalPages, table, oldTarget, page);
      SyncIndexesOfUpdate(file, totalPages, table, storedValues, page, slot, page, slot, oldValuesPtr);
      ReleaseLongValues(file, totalPages, table, oldRow, changedFlags);
      scope.Commit();
      return true;
    }

    bool inserted = false;
    if (IsStorageTable(table) && oldSpace >= 4) {
      int32_t newPage = 0;
      int16_t newSlot = 0;
      inserted = InsertRecordImpl(file, totalPages, table, values, newPage, newSlot, true, dp::kSlotOverflow,
                                  &newRow);
      buf = ReadPage(file, totalPages, page);
      buf[s] = static_cast<uint8_t>(newSlot & 0xFF);
      buf[s + 1] = static_cast<uint8_t>(newPage);
      buf[s + 2] = static_cast<uint8_t>(newPage >> 8);
      buf[s + 3] = static_cast<uint8_t>(newPage >> 16);
      SetSlotWord(buf, slot, static_cast<uint16_t>(dp::kSlotPointer | s));
      storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
      outPage = page;
      outSlot = slot;
    } else {
      SetSlotWord(buf, slot, static_cast<uint16_t>(dp::kSlotDeleted | s));
      storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
      inserted = InsertRecordImpl(file, totalPages, table, values, outPage, outSlot, true, 0, &newRow);
      if (inserted && file.hints.rowMoves.listening)
        file.hints.rowMoves.moves.push_back({{page, slot}, {outPage, outSlot}});
    }
    RemoveOverflowCopy(file, totalPages, table, oldTarget, page);
    if (inserted) {
      SyncIndexesOfUpdate(file, totalPages, table, storedValues, outPage, outSlot, page, slot, oldValuesPtr);
      ReleaseLongValues(file, totalPages, table, oldRow, changedFlags);
    }
    scope.Commit();
    return inserted;
  } catch (...) {
    saved.Restore(table);
    scope.Rollback(totalPages);
    throw;
  }
}

bool RecordWriter::DeleteRecord(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table, int32_t page,
                                int16_t slot, GatheredIndexRemovals* gathered,
                                const std::vector<rt::Variant>* decodedOld) {
  constexpr char16_t kSource[] = u"RecordWriter.DeleteRecord";
  auto invalidSlot = [&] { rt::Raise(rt::OnBase(3312), kSource, u"Invalid slot index for deletion."); };
  if (page <= 0) invalidSlot();
  if (page >= totalPages) return false;
  const storage::PageRef image = storage::CatalogReader::ReadPage(file, totalPages, page);
  Bytes buf = *image;
  if (buf[0] != storage::page::kTypeData) return false;
  storage::RaiseIfDamaged(table, kSource);
  // A page laid out as this writer leaves it is read once for its checks,
  // the row's bounds and its removal; the image a delete left is known to be
  // laid out so.
  const bool held = file.hints.rowsClosedUp == image;
  const RebuiltPageLayout layout = held ? HeldPageLayout(buf, slot) : ReadRebuiltPageLayout(buf, slot);
  if (!layout.holds) RefuseDamagedPage(buf, page, kSource);
  const int32_t n = SlotCount(buf);
  if (slot < 0 || slot >= n) invalidSlot();

  const SavedDescriptor saved(table);
  WriteScope scope(file, totalPages);
  try {
    const uint16_t w = SlotWord(buf, slot);
    const int32_t s = w & dp::kSlotOffsetMask;
    const int32_t e = layout.holds ? layout.end : GetRowEnd(buf, n, slot, s);
    if (IsRowSlotEmpty(w, e - s)) {
      scope.Commit();
      return false;
    }
    int32_t keyPage = page;
    int16_t keySlot = slot;
    PointerTarget other;
    const uint16_t flags = w & dp::kSlotDeleted;
    if (flags == dp::kSlotPointer) {
      other = PointerOf(buf, n, slot);
    } else if (flags == dp::kSlotOverflow) {
      int32_t pointerPage = 0;
      int16_t pointerRow = -1;
      if (FindRowPointerSlot(file, totalPages, table.TdefPage, page, slot, pointerPage, pointerRow)) {
        keyPage = pointerPage;
        keySlot = pointerRow;
        other = {pointerPage, pointerRow};
      }
    }

    // A pointer slot's row lies on another page; any other row is on this one.
    const Bytes oldRow = flags == dp::kSlotPointer ? ReadRowSlot(file, totalPages, page, slot)
                         : e > s                   ? Bytes(buf.begin() + s, buf.begin() + e)
                                                   : Bytes();
    // The removed row's values let the index upkeep find its entries by key.
    std::optional<std::vector<rt::Variant>> oldValues;
    const bool asDecoded = decodedOld && flags == 0 && !oldRow.empty();
    if (!oldRow.empty() && !asDecoded) {
      rt::ErrState ignored;
      rt::Step(ignored, [&] { oldValues = RowDecoder::CrackJet4Row(file, totalPages, oldRow, table); });
    }
    const std::vector<rt::Variant>* oldValuesPtr = asDecoded ? decodedOld : oldValues ? &*oldValues : nullptr;
    const uint64_t changesBefore = file.changes;
    ReleaseLongValues(file, totalPages, table, oldRow, nullptr);
    const bool inPlace = file.changes == changesBefore && layout.holds;
    if (inPlace) {
      RemoveRowInPlace(buf, layout);
    } else {
      if (file.changes != changesBefore) buf = ReadPage(file, totalPages, page);  // the release wrote pages
      RemovePageRow(buf, table, slot);
    }
    // The image written is the page's: kept as laid out when closed up in place.
    storage::PageRef written = std::make_shared<const Bytes>(std::move(buf));
    storage::PageWriter::WritePageBytes(file, totalPages, page, written);
    file.hints.rowsClosedUp = inPlace ? std::move(written) : nullptr;

    if (other.row >= 0 && other.page >= 1 && other.page < totalPages && !(other.page == page && other.row == slot)) {
      RemoveRowFromPage(file, totalPages, table, other.page, static_cast<int16_t>(other.row));
    }

    if (gathered) {
      if (const storage::PageRef stored = ReadTdef(file, totalPages, table.TdefPage)) {
        const int32_t storedCount = storage::Le32(stored->data() + storage::tdef::kRowCount);
        table.RowCount = std::max(storedCount - (gathered->removed + 1), 0);
        ++gathered->removed;
        if (asDecoded) oldValues = *decodedOld;
        const bool twoPlaces = keyPage != page || keySlot != slot;
        gathered->rows.push_back({keyPage, keySlot, twoPlaces ? oldValues : std::move(oldValues)});
        if (twoPlaces) gathered->rows.push_back({page, slot, std::move(oldValues)});
      }
    } else if (const storage::PageRef stored = ReadTdef(file, totalPages, table.TdefPage)) {
      Bytes tdef = *stored;
      int32_t storedCount = storage::Le32(tdef.data() + storage::tdef::kRowCount);
      table.RowCount = storedCount > 0 ? storedCount - 1 : 0;
      storage::PutLe32(tdef.data() + storage::tdef::kRowCount, static_cast<uint32_t>(table.RowCount));
      SyncIndexes(file, totalPages, table, tdef, kIndexDelete, nullptr, 0, 0, keyPage, keySlot, oldValuesPtr);
      if (keyPage != page || keySlot != slot) {
        SyncIndexes(file, totalPages, table, tdef, kIndexDelete, nullptr, 0, 0, page, slot, oldValuesPtr);
      }
      storage::PageWriter::WritePageBytes(file, totalPages, table.TdefPage, std::move(tdef));
    }
    scope.Commit();
    return true;
  } catch (...) {
    saved.Restore(table);
    scope.Rollback(totalPages);
    throw;
  }
}

void RecordWriter::RemoveGatheredIndexEntries(storage::FileEngine& file, int32_t& totalPages, TableDescriptor& table,
                                              GatheredIndexRemovals& gathered) {
  if (gathered.removed == 0) return;
  if (const storage::PageRef stored = ReadTdef(file, totalPages, table.TdefPage)) {
    Bytes tdef = *stored;
    const int32_t storedCount = storage::Le32(tdef.data() + storage::tdef::kRowCount);
    table.RowCount = std::max(storedCount - gathered.removed, 0);
    storage::PutLe32(tdef.data() + storage::tdef::kRowCount, static_cast<uint32_t>(table.RowCount));
    std::vector<idx::RecordWriter::RemovedRow> rows;
    rows.reserve(gathered.rows.size());
    for (const GatheredIndexRemovals::Row& r : gathered.rows)
      rows.push_back({r.page, r.slot, r.values ? &*r.values : nullptr});
    idx::RemoveRowsFromTableIndexes(file, totalPages, table, tdef, rows);
    storage::PageWriter::WritePageBytes(file, totalPages, table.TdefPage, std::move(tdef));
  }
  gathered.rows.clear();
  gathered.removed = 0;
}

bool FindRowPointerSlot(storage::FileEngine& file, int32_t totalPages, int32_t tdefPage, int32_t targetPage,
                        int16_t targetRow, int32_t& outPage, int16_t& outRow) {
  outPage = 0;
  outRow = -1;
  if (targetRow < 0 || tdefPage <= 0 || targetPage <= 0) return false;
  for (int32_t p : storage::FindAllDataPages(file, totalPages, tdefPage)) {
    if (p < 1 || p >= totalPages) continue;
    Bytes buf = ReadPage(file, totalPages, p);
    if (buf[0] != storage::page::kTypeData) continue;
    const int32_t n = SlotCount(buf);
    for (int32_t i = 0; i < n; ++i) {
      PointerTarget t = PointerOf(buf, n, i);
      if (t.row >= 0 && t.page == targetPage && t.row == targetRow) {
        outPage = p;
        outRow = static_cast<int16_t>(i);
        return true;
      }
    }
  }
  return false;
}

void RemoveRowFromPage(storage::FileEngine& file, int32_t& totalPages, const TableDescriptor& table, int32_t page,
                       int16_t row) {
  if (row < 0 || page <= 0 || page >= totalPages) return;
  Bytes buf = ReadPage(file, totalPages, page);
  if (buf[0] != storage::page::kTypeData || row >= SlotCount(buf)) return;
  if ((SlotWord(buf, row) & dp::kSlotDeleted) == dp::kSlotDeleted) return;
  RefuseDamagedPage(buf, page, u"RecordWriter.RemoveRowFromPage");
  RemovePageRow(buf, table, row);
  storage::PageWriter::WritePageBytes(file, totalPages, page, buf);
}

}  // namespace rows
