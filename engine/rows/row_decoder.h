// Decoding stored rows: one value per column of the table, in Columns order.
//
// A column number or variable index outside the row (a row written before
// the column was added) gives Null ("" for Text and Memo), as does a variable
// column of no bytes. It raises for a row too short to hold its column count
// and mask (3203/3204 on the object-error base), a fixed column whose bytes
// lie outside the row (plain 3197), a stored column count above 32767 (6),
// and variable offsets that run backwards or leave the row's data (3343,
// the file is damaged). It never reads outside the row bytes; Memo and OLE
// values are read through the long-value readers, whose page errors pass on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

// Where the parts of one stored row lie, found once so that single columns
// can be decoded without the others. The row is size bytes of buffer from
// base; the layout points into the buffer, which must outlive it.
struct StoredRowLayout {
  const storage::Bytes* buffer = nullptr;
  int32_t base = 0;           // the row's first byte in the buffer
  int32_t length = 0;         // the row's length, trailing zero padding passed over
  int32_t storedColumns = 0;  // the column count the row was written with
  int32_t maskStart = 0;      // the null mask's offset in the row
  int32_t endOfData = 0;      // the end of the variable data
  std::vector<int32_t> offsets;  // variable column starts, by VarIndex
  // What the table's columns say of rows written with `shapeColumns`
  // columns, worked out at the first such row read into this layout and
  // kept for the next rows of the same table.
  const storage::TableDescriptor* shapeTable = nullptr;
  const storage::ColumnDescriptor* shapeColumnsAt = nullptr;
  int32_t shapeColumns = -1;
  bool shapeHoldsVariable = false;  // a variable column of the table is among them
  int32_t shapeFirstVariable = -1;  // where the first variable column starts; -1: not known
};

// Reads the row's header, mask and variable-offset table; raises what
// CrackJet4Row raises for the row as a whole (3203, 3204, 6).
void ReadRowLayout(const storage::Bytes& buffer, int32_t base, int32_t size, const storage::TableDescriptor& table,
                   StoredRowLayout& out);
// How many columns CrackJet4Row gives: the table's Columns, at most ColumnCount.
size_t DecodedColumnCount(const storage::TableDescriptor& table);
// One column's value, as CrackJet4Row gives it.
rt::Variant DecodeStoredColumn(storage::FileEngine& file, int32_t totalPages, const StoredRowLayout& row,
                               const storage::ColumnDescriptor& c);
// A Text column's value when DecodeStoredColumn gives a text for it: true,
// the characters written over `text` (whose storage is reused); false for
// any other column or value, which DecodeStoredColumn then gives. Raises
// as DecodeStoredColumn does.
bool DecodeStoredTextColumn(const StoredRowLayout& row, const storage::ColumnDescriptor& c, std::u16string& text);
// A fixed Byte, Integer, Long (an attachment's too) or Double column's
// value as a number when DecodeStoredColumn gives one for it: true, the
// number in `number`, read straight from the row's bytes without a value
// made; false for any other column, a Null and bytes outside the row
// (DecodeStoredColumn then answers, raising what it raises).
bool DecodeStoredNumberColumn(const StoredRowLayout& row, const storage::ColumnDescriptor& c, double& number);
// Raises the 3197 that decoding every column would raise for a fixed column
// whose bytes lie outside the row, without decoding any value.
void CheckFixedColumns(const StoredRowLayout& row, const storage::TableDescriptor& table);
// The row offsets [low, high) that the fixed columns CheckFixedColumns looks
// at would take if all were present (low > high for a table without any): a
// row whose fixed area and length cover them passes that check, so readers
// of many rows of one table test this once per row instead.
struct FixedColumnsSpan {
  int32_t low = 1;
  int32_t high = 0;
};
FixedColumnsSpan FixedColumnsSpanOf(const storage::TableDescriptor& table);
inline bool FitsFixedColumns(const StoredRowLayout& row, const FixedColumnsSpan& span) {
  return span.low > span.high || (span.low >= 2 && span.high <= row.maskStart && span.high <= row.length);
}

namespace RowDecoder {
// The file's engine and totalPages are used only to read long values; with a total
// page count of 0 no page is read (references to pages then read as empty).
std::vector<rt::Variant> CrackJet4Row(storage::FileEngine& file, int32_t totalPages, const storage::Bytes& row,
                                      const storage::TableDescriptor& table);
}  // namespace RowDecoder

// The scale a NUMERIC column's values are read with: its Scale when its
// Precision or Scale is set, else -1 (no scaling).
int32_t NumericScaleArgument(const storage::ColumnDescriptor& c);

// Unsigned 16-bit / signed 32-bit little-endian reads; an offset whose bytes
// fall outside the array raises 9 "Subscript out of range".
int32_t RowDecoderReadUInt16LE(const storage::Bytes& bytes, int64_t offset);
int32_t RowDecoderReadUInt32LE(const storage::Bytes& bytes, int64_t offset);

}  // namespace rows
