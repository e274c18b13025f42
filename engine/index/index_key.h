// Index keys: the bytes of a row's key columns in index order followed by the
// row's address, built so that unsigned byte order is index order.
//
//   per key column: flag (7F present ascending, 80 present descending,
//                   00 Null ascending, FF Null descending), then the column's
//                   value segment, each byte complemented when descending
//   then:           data page (3 bytes, big-endian), row number (1 byte)
//
// Integers inside keys are big-endian with the sign bit inverted; floating
// values are complemented when negative; texts are text sort keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/table_def.h"

namespace idx {
struct TextKeyState;
}

namespace idx {

using storage::Bytes;

// Index flag bit: a row whose key columns are all Null gets no entry.
inline constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
// A text key holds at most this many characters of the (trimmed) text.
inline constexpr size_t kMaxKeyTextLength = 255;
// A real index has at most this many key columns.
inline constexpr int kMaxKeyColumns = 10;

// The key of one row for one real index; text segments use the file's text
// key tables. rowValues holds one value per entry of table.Columns. False (and key untouched) when a key column names no
// column of the table, or when every key column is Null and indexFlags has
// bit 0x02. Raises 6 "Overflow" for a number too large for its column and
// 9 "Subscript out of range" when rowValues is shorter than a column's
// position.
bool EncodeIndexKey(const TextKeyState& keys, const storage::TableDescriptor& table, std::span<const rt::Variant> rowValues,
                    std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                    int32_t keyColumnCount, uint8_t indexFlags, int32_t dataPage, int16_t rowNumber, Bytes& key);

// The value segment of one non-Null value for a column type code (before the
// descending complement). Raises 6 "Overflow" as EncodeIndexKey does.
Bytes EncodeIndexColumnKey(const TextKeyState& keys, int32_t columnType, const rt::Variant& value);

// The key bytes of one index column as a keyed lookup seeks them: the flag
// byte and the segment, complemented when descending; the Null flag alone for
// Null or Empty. Empty when the value cannot be encoded (it never raises).
Bytes EncodeIndexColumnKey(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending);
// The same key written into out (its room kept), for callers that key many
// values; false, out left empty, when the value cannot be encoded.
bool EncodeIndexColumnKeyInto(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending,
                              Bytes& out);
// Whether keyPart is the key EncodeIndexColumnKey makes of the value: a text
// of printable ASCII in an ascending column is compared as its key would be
// made, a Long of a Long column in place, any other value keyed into
// scratch first.
bool IsIndexColumnKey(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending,
                      const Bytes& keyPart, Bytes& scratch);

// Unsigned byte order, the shorter key first when one is a prefix of the
// other. -1, 0 or 1.
int32_t CompareIndexKeys(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Position in table.Columns of a key column number: the first column with
// that ColumnNumber, else the number itself when it lies in
// 0..ColumnCount-1, else -1.
int32_t KeyColumnPosition(const storage::TableDescriptor& table, int32_t columnNumber);

}  // namespace idx
