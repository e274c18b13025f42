// A forward cursor over one table's stored rows, read straight from its data
// pages one row at a time.
//
// Rows come in data-page order (the usage map's), slots in slot order.
// Deleted slots and overflow rows are passed over; an overflow row is read
// through its pointer slot and answers to the pointer slot's place.
// Page read errors pass on. What contradicts the table's own structure is
// damage and raises 3343 when Next() reaches it: a definition that
// contradicts itself (at construction), a listed page of another table (a
// long-value page included), a slot table whose rows leave the page, start
// inside the slot table or share a start, a row pointer naming no moved row
// of the table, a row header or fixed columns the row's bytes cannot hold,
// two rows naming one long-value row, and at the end of a whole scan a row
// count the definition does not hold (unless a page was written meanwhile).
// Tables whose name begins with "MSys" are read leniently: their malformed
// and undecodable rows are passed over.
//
// Columns are decoded only when asked for, once per row: a caller that tests
// a condition on two columns decodes those two, and the rest only for the
// rows it keeps. Every row's header and fixed-column bounds are still checked
// by Next(), so a damaged row raises whichever columns are read.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "automation/variant.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

// The pages a cursor reads: the page images, the table's data pages and the
// file's long values.
class RowPageSource {
 public:
  virtual ~RowPageSource() = default;

  // The engine of the file the pages are of.
  virtual storage::FileEngine& Engine() = 0;
  virtual int32_t TotalPages() const = 0;
  // A page to look at for as long as the returned image is kept. Raises for
  // a page outside the file.
  virtual storage::PageRef HoldPage(int32_t page) = 0;
  // The table's data pages, in usage-map order.
  virtual std::vector<int32_t> FindAllDataPages(int32_t tdefPage) = 0;
  // True when FindAllDataPages is sure to list the page, which is then found
  // in ascending page order among the others; false when the source cannot
  // tell without the whole list.
  virtual bool ListsDataPage(int32_t tdefPage, int32_t page) {
    (void)tdefPage;
    (void)page;
    return false;
  }
  // False when Memo and OLE values are not to be read (pages in memory
  // without long-value pages): they then read as empty.
  virtual bool ReadsLongValues() const { return true; }
};

// An open database file, through the page cache. totalPages is the caller's
// count and must outlive the source.
class FilePageSource final : public RowPageSource {
 public:
  FilePageSource(storage::FileEngine& file, const int32_t& totalPages) : file_(file), total_(totalPages) {}

  storage::FileEngine& Engine() override { return file_; }
  int32_t TotalPages() const override { return total_; }
  storage::PageRef HoldPage(int32_t page) override;
  std::vector<int32_t> FindAllDataPages(int32_t tdefPage) override;
  bool ListsDataPage(int32_t tdefPage, int32_t page) override;

 private:
  storage::FileEngine& file_;  // the open file's engine
  const int32_t& total_;       // the caller's total page count
};

// A row's home slot: the data page and the slot of its (pointer) slot.
struct RowPlace {
  int32_t page = 0;
  int32_t slot = 0;
};

// How many rows a whole scan of the table meets, counted from the slot
// tables of its data pages without reading a row; -1 when a page is no data
// page of the table or its slot table does not hold together (the scan
// reports what is wrong).
int64_t CountRowSlots(RowPageSource& source, const storage::TableDescriptor& table);

// True when the table's slot tables hold `count` rows (CountRowSlots). A
// count found to agree is kept in the file's engine until the file changes
// (storage::FileEngine::changes), so asking again costs no page read.
bool SlotTablesHoldRowCount(FilePageSource& source, const storage::TableDescriptor& table, int64_t count);

class TableCursor {
 public:
  // Every row of the table. The source and the table must outlive the cursor.
  TableCursor(RowPageSource& source, const storage::TableDescriptor& table);
  // The rows of the given home slots only, in the order the full scan gives
  // them; slots that are not on a data page of the table, or that the scan
  // passes over, are left out. Other rows of the table are not read.
  TableCursor(RowPageSource& source, const storage::TableDescriptor& table,
              const std::vector<std::pair<int32_t, int32_t>>& slots);
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  // Moves to the next row; false once every row was read.
  bool Next();
  // The current row's home slot.
  RowPlace Place() const { return place_; }
  // How many values Row() gives: the table's columns, at most its ColumnCount.
  int32_t ColumnCount() const { return static_cast<int32_t>(count_); }
  // Column `column` (a position in the table's Columns) of the current row,
  // decoded on first use; Null past ColumnCount(). Long-value page errors
  // pass on.
  const rt::Variant& Value(int32_t column);
  // Value(column) when it is a text: true, its characters written over
  // `text` (whose storage is reused, so that a reader of many rows makes no
  // text of its own per row); false for any other value, which Value(column)
  // gives.
  bool ReadText(int32_t column, std::u16string& text);
  // Value(column) when it is a Byte, Integer, Long or Double a fixed column
  // holds: true, its number in `number`, read without a value made (so that
  // a condition tested on every row decodes no value); false for any other
  // value, which Value(column) gives.
  bool ReadNumber(int32_t column, double& number);
  // Value(column), moved out of the cursor (decoded again if asked for).
  rt::Variant TakeValue(int32_t column);
  // Every column of the current row, as the row decoder gives them (the
  // decoded values are moved out).
  std::vector<rt::Variant> TakeRow();

 private:
  struct PageVisit {
    int32_t page;
    std::vector<int32_t> slots;  // empty: every slot of the page
  };
  // What both public constructors begin with: the row shape of the table,
  // checked for damage, and no pages to visit yet.
  struct ShapeOnly {};
  TableCursor(RowPageSource& source, const storage::TableDescriptor& table, ShapeOnly);
  // The table's data pages by its usage map; when the map lists none, the
  // first data page the descriptor remembers as a hint (fromMap_ false).
  std::vector<int32_t> DataPages();
  void StartPage();
  bool ReadSlot(int32_t slot);
  // The page names the table's first definition page as its owner (any page
  // when the descriptor has none).
  bool OwnedByTable(const storage::Bytes& page) const;
  void DecodeAll();
  // Column `column` (below count_) of the current row, decoded from its bytes.
  rt::Variant Decode(size_t column);
  // Notes the long-value rows the current row's references name first; a
  // row named twice in one scan is damage.
  void ClaimLongValues(int32_t pageNumber, int32_t slot);
  // At the end of a whole scan: the rows met against the definition's count.
  void CheckRowCount() const;

  RowPageSource& source_;
  const storage::TableDescriptor& table_;
  size_t count_ = 0;          // decoded columns per row
  bool system_ = false;       // an "MSys" table: undecodable rows are passed over
  bool fromMap_ = true;       // the page list is the usage map's (else a hint)
  std::vector<PageVisit> visits_;  // pages to read, in order
  size_t visit_ = 0;          // the page being read: visits_[visit_ - 1]
  storage::PageRef page_;     // its image
  storage::PageRef target_;   // the page an overflow row is read from
  int32_t slotCount_ = 0;     // slots on page_
  std::vector<int32_t> ends_; // each slot's row end on page_
  size_t next_ = 0;           // the next slot (or index into the visit's slots) to read
  RowPlace place_;
  StoredRowLayout layout_;    // the current row
  std::vector<rt::Variant> values_;
  std::vector<uint32_t> decoded_;  // row_ where values_ holds the current row's value
  uint32_t row_ = 0;              // the current row's stamp
  FixedColumnsSpan fixed_;        // the table's fixed columns
  std::vector<size_t> longValueColumns_;  // Memo and OLE columns (not fixed)
  std::unordered_set<uint32_t> claimed_;  // long-value rows named so far (page << 8 | row)
  storage::PageRef tdefImage_;    // a whole scan's definition page when it began
  uint64_t writesAtStart_ = 0;    // the page writes made when it began
  int64_t rowsMet_ = 0;           // rows Next() gave
  const rt::Variant null_ = rt::Variant::Null();
};

}  // namespace rows
