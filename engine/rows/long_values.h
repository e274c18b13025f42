// Long values of Memo and OLE columns: writing them inline, on one
// long-value row or as a chain of rows (layout in long_value_format.h),
// reading them back, and releasing their pages when the row that references
// them is deleted or replaced.
//
// Readers never read outside a page, and never answer from damage: a
// reference whose storage is missing, of another kind, deleted, too short,
// looping or ending early raises 3343 (the damaged-file error), as
// CheckLongValue would describe it. Page read and write errors pass to the
// caller, which rolls its transaction back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

using storage::Bytes;

// Stores a long value and returns the reference to keep in the row: 12 + n
// bytes inline when n <= 64 or when there is no database (the engine of no
// file, or totalPages 0 or less), else 12 bytes naming one row (n <= 4000) or a chain.
// A value of 2^24 bytes or more does not fit the reference's length field and
// raises 3047 on the object-error base (source "WriteLongValue").
Bytes WriteLongValue(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value);
// Allocate and write the long-value storage; outRow is always 0.
void WriteLvalSinglePage(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value,
                         int32_t& outPage, int32_t& outRow);
void WriteLvalChain(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, const Bytes& value, int32_t& outPage,
                    int32_t& outRow);

// The text of a Memo value; "" for variable bytes shorter than a reference.
std::u16string ReadLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& reference);
// The bytes of an OLE value; variable bytes shorter than a reference are the
// value itself.
Bytes ReadOleValue(storage::FileEngine& file, int32_t totalPages, const Bytes& reference);
// Exactly `length` bytes gathered along the chain that the reference names
// (empty for length <= 0); 3343 when the chain cannot give them.
Bytes ReadLongValueChain(storage::FileEngine& file, int32_t totalPages, const Bytes& reference, int32_t length);

// True for a Memo or OLE column stored as a variable column: the columns
// whose values may live on long-value pages.
bool HoldsLongValues(const storage::ColumnDescriptor& column);
// The positions in table.Columns of the decoded columns that hold long
// values; empty for a table whose rows name no long-value page, which then
// has nothing to claim or release.
std::vector<size_t> LongValueColumnsOf(const storage::TableDescriptor& table);

// Where a stored row keeps the reference of one Memo or OLE column.
struct LongValueReference {
  size_t column = 0;  // position in table.Columns
  int32_t offset = 0; // of the reference's first byte in the row
  int32_t length = 0; // bytes of the column's variable data (12 or more)
};
// The references of the row's Memo and OLE columns that hold one (columns
// whose variable bytes are shorter than a reference hold none); empty when
// the row's variable tail cannot be read.
std::vector<LongValueReference> LongValueReferences(const storage::TableDescriptor& table, const Bytes& row);

// What is wrong with the storage a reference names (the reference bytes of
// one column): a page outside the file, a page that is no long-value page, a
// row that is missing or deleted, a chain that loops or ends before the
// value's length. Empty when the value can be read whole. Page read errors
// pass on. With rows, the long-value rows (page, row) the walk passed are
// appended: two references that share one are cross-linked.
std::string CheckLongValue(storage::FileEngine& file, int32_t totalPages, const Bytes& reference,
                           std::vector<std::pair<int32_t, int32_t>>* rows = nullptr);

// Releases the long-value storage referenced by a stored row: every Memo and
// OLE column when releaseFlags is null, else the columns whose flag is true
// and those beyond the flags' end. Inline values need nothing.
void ReleaseLongValues(storage::FileEngine& file, int32_t& totalPages, const storage::TableDescriptor& table,
                       const Bytes& row, const std::vector<bool>* releaseFlags);
// Marks one long value's row deleted, or every row of its chain, and clears
// its bytes; a page left without live rows becomes a cleared released page
// (type 9) and leaves the table's long-value maps. The chain walk stops at a row it has already visited.
void FreeLongValuePages(storage::FileEngine& file, int32_t& totalPages, int32_t tdefPage, int32_t page, int32_t row,
                        bool isChain);

}  // namespace rows
