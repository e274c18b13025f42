// ResultRows: the rows of a finished SELECT result, held row after row in a
// few large blocks instead of one vector of Variants per row.
//
// A value takes one 16-byte cell; the characters of a text go to a text
// block beside the cells (a short text equal to one stored shortly before
// shares its characters, as the texts a join copies from the rows of its
// other side repeat), and the kinds that do not fit a cell (Decimal,
// objects, arrays) are kept as Variants on the side. A result of many rows
// is thus a handful of allocations, touches a fraction of the memory a list
// of rows does and is freed in one go. Values come back exactly as they
// were added (same kind, same payload).
//
// The store only grows: rows are added at the end and never changed, which
// is all a read-only result needs (its recordset refuses edits). A sort of
// the finished rows gives them an order (SetOrder) instead of moving them.
//
// Memory is bounded: once the blocks in memory pass a number of bytes
// (4 MiB unless set), each block that fills up goes to a scratch file of the
// store (sys/scratch_file.h), and reads of such blocks go through a small
// cache of blocks read back. The file goes with the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace sys {
class ScratchFile;
}

namespace objects {

class ResultRows {
 public:
  // Rows of `columns` values each (at least one column).
  explicit ResultRows(size_t columns);
  ~ResultRows();
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  static constexpr size_t kDefaultResidentBytes = size_t{4} << 20;
  static constexpr size_t kDefaultCachedBlocks = 8;
  // The bound of a store whose rows are to be sorted (a sort in memory is
  // cheaper than one in runs).
  static constexpr size_t kSortedResidentBytes = size_t{16} << 20;
  // Bytes of blocks kept in memory before filled blocks go to the scratch
  // file, and blocks of each kind (cells, text) the read cache holds; a store
  // read in the order it was written needs one of each. Before any Push.
  void SetMemoryBound(size_t residentBytes, size_t cachedBlocks);
  size_t ResidentLimit() const { return residentLimit_; }
  // From now on the read cache holds `blocks` blocks of each kind.
  void SetCachedBlocks(size_t blocks);
  size_t CachedBlocks() const { return cachedBlocks_; }
  // Rows whose cells all fit in the read cache but one of its blocks: a run
  // of rows that many long can be read in any order without reading a block
  // of cells twice.
  size_t RowsInCachedBlocks() const;
  // True once a block went to the scratch file.
  bool Spilled() const { return spill_ != nullptr; }

  size_t Columns() const { return columns_; }
  // Complete rows.
  size_t size() const { return values_ / columns_; }
  bool empty() const { return size() == 0; }

  // Adds the next value of the row being built; a row is complete once it
  // has Columns() values. Not after SetOrder.
  void Push(const rt::Variant& value);
  // Push of a text value.
  void PushText(std::u16string_view text);
  // Push(from.Value(row, column)) without making the value.
  void PushFrom(const ResultRows& from, size_t row, size_t column);
  // Drops the values of a row not yet complete.
  void DropPartialRow();
  // The value in column `column` of row `row` (both in range).
  rt::Variant Value(size_t row, size_t column) const;
  // The kind of that value, as Value(row, column).type() gives it (Variant
  // for an array), without making the value.
  rt::VarType Kind(size_t row, size_t column) const;
  // The characters of that value, which must be a text, without a copy; they
  // stay in place while the store lives, or when it spilled until its next
  // read.
  std::u16string_view Text(size_t row, size_t column) const;
  // From now on row r is the complete row added as order[r]: order holds
  // every complete row once. No value is added afterwards.
  void SetOrder(std::vector<uint32_t> order);

 private:
  struct Cell {
    uint16_t kind;    // the value's VarType; kSide: a Variant of side_
    uint32_t length;  // a text's length in UTF-16 units
    union {
      int64_t whole;
      double real;
      float single;
      uint64_t at;    // a text: block << 32 | offset; kSide: index in side_
    };
  };
  static_assert(sizeof(Cell) == 16);
  static constexpr uint16_t kSide = 0xFFFF;
  static constexpr size_t kCellBits = 12;  // 4096 cells (64 KB) per block
  static constexpr size_t kCellsPerBlock = size_t{1} << kCellBits;
  static constexpr size_t kTextBlockUnits = 32768;  // 64 KB of text per block

  // A short text stored recently, by a hash of its characters.
  struct RecentText {
    uint64_t at = 0;
    uint32_t length = 0;  // 0: none
  };
  static constexpr size_t kRecentBits = 10;       // 1024 slots
  static constexpr size_t kRecentMaxUnits = 64;   // longer texts are stored as they come
  static constexpr size_t kRecentFromValues = 512;  // a small result stores its texts as they come

  // The blocks that went to the scratch file, and the cache of those read
  // back (result_rows.cpp).
  struct Spill;

  Cell& NextCell();
  const Cell& CellAt(size_t row, size_t column) const;
  uint64_t StoreText(std::u16string_view text);
  void AddText(std::u16string_view text);  // a text of at most 2^32 - 1 units
  const char16_t* TextAt(uint64_t at) const;
  // Moves the filled blocks past the resident bound to the scratch file.
  void SpillFilledBlocks();
  bool CellsSpilled(size_t block) const;
  bool TextSpilled(size_t block) const;

  // The first block of cells and of text grows with the result, so that a
  // small result stays small; the later ones are made whole.
  size_t columns_;
  size_t values_ = 0;                             // cells in use
  std::vector<std::vector<Cell>> cells_;          // blocks of up to kCellsPerBlock cells
  std::vector<std::vector<char16_t>> texts_;      // text blocks; the last one is filled
  std::vector<rt::Variant> side_;                 // values that do not fit a cell
  std::unique_ptr<RecentText[]> recent_;          // see StoreText
  std::vector<uint32_t> order_;                   // see SetOrder; empty: rows as added
  size_t residentBytes_ = 0;                      // bytes of the blocks in memory
  size_t residentLimit_ = kDefaultResidentBytes;  // see SetMemoryBound
  size_t cachedBlocks_ = kDefaultCachedBlocks;
  size_t cellsChecked_ = 0;                       // blocks of cells before it: in the file or kept
  size_t textsChecked_ = 0;                       // the same for the text blocks
  std::unique_ptr<Spill> spill_;                  // null until a block goes to the file
};

}  // namespace objects
