// Long values of Memo and OLE columns: writing them inline, on one
// long-value row or as a chain of rows (layout in long_value_format.h),
// reading them back, and releasing their pages when the row that references
// them is deleted or replaced.
//
// Readers never raise errors of their own and never read outside a page: a
// reference that cannot be resolved reads as empty (Memo) or as the reference
// bytes themselves (OLE), and a chain that ends early leaves zeros. Page read
// and write errors pass to the caller, which rolls its transaction back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace rows {

using storage::Bytes;

// Stores a long value and returns the reference to keep in the row: 12 + n
// bytes inline when n <= 64 or when there is no database (fileNumber or
// totalPages 0 or less), else 12 bytes naming one row (n <= 4000) or a chain.
// A value of 2^24 bytes or more does not fit the reference's length field and
// raises 3047 on the object-error base (source "WriteLongValue").
Bytes WriteLongValue(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value);
// Allocate and write the long-value storage; outRow is always 0.
void WriteLvalSinglePage(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value,
                         int32_t& outPage, int32_t& outRow);
void WriteLvalChain(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, const Bytes& value, int32_t& outPage,
                    int32_t& outRow);

// The text of a Memo value; "" when the reference is malformed or out of range.
std::u16string ReadLongValue(int16_t fileNumber, int32_t totalPages, const Bytes& reference);
// The bytes of an OLE value; the reference itself when it cannot be resolved.
Bytes ReadOleValue(int16_t fileNumber, int32_t totalPages, const Bytes& reference);
// Exactly `length` bytes gathered along the chain that the reference names
// (empty for length <= 0). The walk stops when the length is gathered, a link
// leaves the file, or a row repeats.
Bytes ReadLongValueChain(int16_t fileNumber, int32_t totalPages, const Bytes& reference, int32_t length);

// Releases the long-value storage referenced by a stored row: every Memo and
// OLE column when releaseFlags is null, else the columns whose flag is true
// and those beyond the flags' end. Inline values need nothing.
void ReleaseLongValues(int16_t fileNumber, int32_t& totalPages, const storage::TableDescriptor& table,
                       const Bytes& row, const std::vector<bool>* releaseFlags);
// Marks one long value's row deleted, or every row of its chain, and clears
// its bytes; a page left without live rows becomes a cleared released page
// (type 9) and leaves the table's long-value maps. The chain walk stops at a row it has already visited.
void FreeLongValuePages(int16_t fileNumber, int32_t& totalPages, int32_t tdefPage, int32_t page, int32_t row,
                        bool isChain);

}  // namespace rows
