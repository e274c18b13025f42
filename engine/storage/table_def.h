// Table definitions (TDEF chains) as the row codec, the index code, the
// usage-map code and the object model read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

struct FileEngine;

struct ColumnDescriptor {
  std::u16string Name;
  int32_t Type = 0;            // column type code
  int16_t ColumnNumber = 0;    // the column's null-mask bit
  int16_t VarIndex = 0;        // entry in the variable offset table
  int16_t ColumnIndex = 0;
  bool IsFixed = false;
  bool IsAutoNumber = false;   // flag 0x04 on a Long column only
  bool IsRequired = false;     // NOT NULL: flag 0x02 clear
  bool IsCompressedUnicode = false;
  int16_t FixedOffset = 0;     // 0 for variable columns and for offsets outside 0..4095
  int16_t Length = 0;
  uint8_t Precision = 0;       // Numeric (16) only
  uint8_t Scale = 0;           // Numeric (16) only
  std::u16string TableName{};
};

struct IndexDescriptor {
  std::u16string Name;
  int16_t IndexNumber = 0;
  bool IsPrimary = false;
  bool IsUnique = false;
  int16_t ColumnCount = 0;
  std::vector<std::u16string> Columns;
  int32_t RealIndexNumber = 0;
  uint8_t IndexType = 0;       // 1 primary key, 2 foreign key, 0 other
  uint8_t RelatedTableType = 0;
  int32_t RelatedIndexNumber = -1;
  int32_t RelatedTablePage = 0;
  uint8_t CascadeUpdates = 0;
  uint8_t CascadeDeletes = 0;
  uint8_t RealIndexFlags = 0;
};

// Which layout a descriptor's columns are: a number shared by descriptors
// known to hold the same columns, in the same order, under the same names
// and table names, so that a column's place found by name against one holds
// for the others (a plan binds its column references once and checks the
// number at each run). 0: no identity; names are resolved afresh. A copy
// starts without one, since its maker may rename or add columns after; a
// maker that keeps the columns as they are says so (Keep), and the holder
// of a table's definition gives each definition it takes a new one (Renew).
class LayoutId {
 public:
  LayoutId() = default;
  LayoutId(const LayoutId&) noexcept {}
  LayoutId& operator=(const LayoutId&) noexcept {
    value_ = 0;
    return *this;
  }
  uint64_t Value() const { return value_; }
  // A number no other layout of this process has had.
  void Renew();
  // The same identity as `from` (whose columns this descriptor holds as they are).
  void Keep(const LayoutId& from) { value_ = from.value_; }
  void Clear() { value_ = 0; }

 private:
  uint64_t value_ = 0;
};

struct TableDescriptor {
  std::u16string Name;
  int32_t TdefPage = 0;
  uint8_t TableType = 0;
  int32_t RowCount = 0;
  int32_t NextAutoNumber = 0;
  int32_t FirstDataPage = 0;
  int16_t ColumnCount = 0;
  int16_t VarColumnCount = 0;
  std::vector<ColumnDescriptor> Columns;
  int16_t IndexCount = 0;
  // Definition offset 41: the columns the table's rows can have been written
  // with (0 for a table not read from a file).
  int16_t MaxColumnCount = 0;
  std::vector<IndexDescriptor> Indexes;
  int32_t UsageMap = 0;        // row pointer of the page usage map (offset 55)
  // What the definition contradicts itself in (a count that disagrees with
  // the column table, columns that share a number or a place in the row, an
  // index naming no column or no real index); empty when it holds together.
  std::u16string Damage{};
  LayoutId Layout{};  // see LayoutId: not copied with the descriptor
};

// Raises the damaged-file error (3343) with source when the table's
// definition contradicts itself: rows read or written by it would be read or
// written in the wrong layout.
void RaiseIfDamaged(const TableDescriptor& table, std::u16string_view source);

// Whether two column descriptors say the same of their column, every member alike.
bool SameColumn(const ColumnDescriptor& a, const ColumnDescriptor& b);
// Whether two descriptors hold the same columns in the same order: true at
// once for the same nonzero LayoutId, else by comparing every column.
bool SameColumns(const TableDescriptor& a, const TableDescriptor& b);

// Bytes a fixed column's value takes in the row's fixed area (a Boolean
// takes none: its value is its null-mask bit).
inline int32_t FixedColumnWidth(const ColumnDescriptor& c) {
  switch (c.Type) {
    case 1: return 0;  // Boolean
    case 2: return 1;  // Byte
    case 3: return 2;  // Integer
    case 4:            // Long
    case 18:           // attachment
    case 6: return 4;  // Single
    case 19:           // big integer
    case 5:            // Currency
    case 7:            // Double
    case 8: return 8;  // Date/Time
    case 15: return 16;  // GUID
    case 16: return c.Length >= 17 ? 17 : 16;  // Numeric
    case 9: return c.Length > 0 ? c.Length : 1;  // Binary
    default: return 1;
  }
}


namespace CatalogReader {
// Reads the chain that starts at tdefPage. Raises 3102..3105 on the
// object-error base for damaged definitions, error 6 for counts or name
// lengths above 32767; every error carries the source
// "CatalogReader.ParseTableDef".
TableDescriptor ParseTableDef(FileEngine& file, int32_t totalPages, int32_t tdefPage, const std::u16string& tableName);
}  // namespace CatalogReader

}  // namespace storage
