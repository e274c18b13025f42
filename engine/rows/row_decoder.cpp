#include "engine/rows/row_decoder.h"

#include <algorithm>
#include <cstring>

#include "automation/error.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_format.h"
#include "engine/rows/rows_util.h"
#include "engine/rows/stored_values.h"
#include "engine/storage/damage.h"

namespace rows {

namespace {

constexpr char16_t kSource[] = u"RowDecoder.CrackJet4Row";

// Width of a fixed column's stored value (a Boolean, whose value is its mask
// bit, never comes here).
int FixedWidth(const storage::ColumnDescriptor& c) { return storage::FixedColumnWidth(c); }

// The fixed column's stored bytes: its offset within the buffer (the row
// begins at row.base) and width. Raises 3197 when they leave the row.
int32_t FixedColumnAt(const StoredRowLayout& row, const storage::ColumnDescriptor& c, int32_t& width) {
  const int32_t p = int32_t{c.FixedOffset} + rowfmt::kFixedAreaOffset;
  width = FixedWidth(c);
  if (!(p >= 2 && p + width <= row.maskStart && p + width <= row.length)) {
    rt::Raise(3197, kSource, u"Truncated or out-of-bounds fixed column '" + c.Name + u"'.");
  }
  return row.base + p;
}

rt::Variant ReadFixed(const StoredRowLayout& row, const storage::ColumnDescriptor& c) {
  int32_t s = 0;
  const int32_t p = FixedColumnAt(row, c, s);
  const storage::Bytes& b = *row.buffer;
  switch (c.Type) {
    case coltype::kByte: return rt::Variant(b[p]);
    case coltype::kInteger: return rt::Variant(static_cast<int16_t>(U16(b, p)));
    case coltype::kLong:
    case coltype::kAttachment: return rt::Variant(storage::Le32(b.data() + p));
    case coltype::kBigInt: return ReadBigIntValue(b, p);
    case coltype::kNumeric: {
      // The reader tells the two stored widths apart by the bytes it is given.
      storage::Bytes value(b.begin() + p, b.begin() + p + s);
      return DecodeNumericValue(value, 0, NumericScaleArgument(c));
    }
    case coltype::kCurrency: return ReadCurrencyValue(b, p);
    case coltype::kSingle: return ReadSingleValue(b, p);
    case coltype::kDouble: return ReadDoubleValue(b, p);
    case coltype::kDateTime: return ReadDateValue(b, p);
    case coltype::kGuid: return GuidBytesToText(b, p);
    case coltype::kBinary: return rt::Variant::FromBytes(storage::Bytes(b.begin() + p, b.begin() + p + s));
    default: return rt::Variant::Null();
  }
}

// The bytes of a variable column: false when the row holds none for it
// (Null); offsets that run backwards or leave the row's data are damage,
// never an empty value.
bool VariableBytes(const StoredRowLayout& row, const storage::ColumnDescriptor& c, const uint8_t*& data,
                   int32_t& length) {
  const int32_t V = static_cast<int32_t>(row.offsets.size());
  const int32_t v = c.VarIndex;
  if (v < 0 || v >= V) return false;
  const int32_t start = row.offsets[v];
  const int32_t end = v + 1 < V ? row.offsets[v + 1] : row.endOfData;
  length = end - start;
  if (length < 0 || (length > 0 && (start < 2 || end > row.maskStart))) {
    storage::RaiseDamage(kSource, u"the row's offsets put column '" + c.Name + u"' outside the row");
  }
  data = row.buffer->data() + row.base + start;
  return true;
}

// A Text column's bytes as some writer made them; anything else means the
// row's offsets moved (damage).
void CheckWholeText(const uint8_t* data, int32_t length, const storage::ColumnDescriptor& c) {
  if (!IsWholeStoredText(data, static_cast<size_t>(length)))
    storage::RaiseDamage(kSource, u"the row's text in column '" + c.Name + u"' is cut short");
}

rt::Variant ReadVariable(storage::FileEngine& file, int32_t totalPages, const StoredRowLayout& row,
                         const storage::ColumnDescriptor& c) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (!VariableBytes(row, c, data, length)) return rt::Variant::Null();
  if (length == 0) {
    if (c.Type == coltype::kText || c.Type == coltype::kMemo) return rt::Variant(std::u16string());
    return rt::Variant::Null();
  }
  if (c.Type == coltype::kText) {
    CheckWholeText(data, length, c);
    return rt::Variant(DecodeStoredText(data, static_cast<size_t>(length)));
  }
  storage::Bytes b(data, data + length);
  switch (c.Type) {
    case coltype::kMemo: return rt::Variant(ReadLongValue(file, totalPages, b));
    case coltype::kBinary: return rt::Variant::FromBytes(std::move(b));
    case coltype::kOle: return rt::Variant::FromBytes(ReadOleValue(file, totalPages, b));
    case coltype::kDateTime: return ReadDateValue(b, 0);
    case coltype::kSingle: return ReadSingleValue(b, 0);
    case coltype::kDouble: return ReadDoubleValue(b, 0);
    case coltype::kCurrency: return ReadCurrencyValue(b, 0);
    case coltype::kGuid: return GuidBytesToText(b, 0);
    case coltype::kBigInt: return ReadBigIntValue(b, 0);
    case coltype::kLong:
    case coltype::kAttachment: return rt::Variant(length >= 4 ? storage::Le32(b.data()) : int32_t{0});
    case coltype::kNumeric: return DecodeNumericValue(b, 0, NumericScaleArgument(c));
    case coltype::kInteger: return rt::Variant(length >= 2 ? static_cast<int16_t>(U16(b, 0)) : int16_t{0});
    case coltype::kByte: return rt::Variant(b[0]);
    default: return rt::Variant::FromBytes(std::move(b));
  }
}

// The column's null-mask bit; false for a column the row was written without.
bool PresentBit(const StoredRowLayout& row, int32_t k) {
  return (*row.buffer)[static_cast<size_t>(row.base + row.maskStart + k / 8)] & (1u << (k % 8));
}

}  // namespace

int32_t NumericScaleArgument(const storage::ColumnDescriptor& c) {
  return (c.Precision > 0 || c.Scale > 0) ? c.Scale : -1;
}

int32_t RowDecoderReadUInt16LE(const storage::Bytes& bytes, int64_t offset) {
  if (offset < 0 || offset + 2 > static_cast<int64_t>(bytes.size())) rt::Raise(9, u"");
  return U16(bytes, offset);
}

int32_t RowDecoderReadUInt32LE(const storage::Bytes& bytes, int64_t offset) {
  if (offset < 0 || offset + 4 > static_cast<int64_t>(bytes.size())) rt::Raise(9, u"");
  return storage::Le32(bytes.data() + offset);
}

namespace {

// What the table's columns say of its rows written with n columns: whether
// a variable column is among them and, where the table still has every one
// of them (no column dropped without the rows rewritten), the offset its
// first variable column starts at, the end of the fixed part they lay out.
// Kept in the layout, so that a reader of many rows works it out once.
void LearnRowShape(const storage::TableDescriptor& table, int32_t n, StoredRowLayout& out) {
  if (out.shapeTable == &table && out.shapeColumnsAt == table.Columns.data() && out.shapeColumns == n) return;
  bool holdsVariable = false;
  int32_t present = 0;
  int32_t fixedEnd = 0;
  const size_t count = DecodedColumnCount(table);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& c = table.Columns[i];
    if (c.ColumnNumber < 0 || c.ColumnNumber >= n) continue;
    ++present;
    if (!c.IsFixed) holdsVariable = true;
    if (c.IsFixed && c.Type != coltype::kBoolean)
      fixedEnd = std::max<int32_t>(fixedEnd, c.FixedOffset + std::max<int16_t>(c.Length, 0));
  }
  out.shapeTable = &table;
  out.shapeColumnsAt = table.Columns.data();
  out.shapeColumns = n;
  out.shapeHoldsVariable = holdsVariable;
  out.shapeFirstVariable = present == n ? fixedEnd + rowfmt::kFixedAreaOffset : -1;
}

// The variable-column offsets run in order inside the row's data. Where the
// table still has every column the row was written with (no column dropped
// without the rows rewritten), the row's fixed part is the one those columns
// lay out, so the first variable column starts where it ends: an offset moved
// off it would read the neighbouring bytes as values.
void CheckVariableOffsets(const storage::TableDescriptor& table, const StoredRowLayout& out, int32_t P) {
  int32_t previous = 2;
  bool inOrder = true;
  for (int32_t offset : out.offsets) {
    inOrder = inOrder && offset >= previous;
    previous = offset;
  }
  if (!inOrder || out.endOfData < previous || out.endOfData > P)
    storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' has variable-column offsets out of order");
  const int32_t first = out.offsets.front();
  if (out.shapeFirstVariable >= 0 && first != out.shapeFirstVariable)
    storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' puts its first variable column at offset " +
                                      storage::Dec(first) + u", its fixed columns end at " +
                                      storage::Dec(out.shapeFirstVariable));
}

}  // namespace

void ReadRowLayout(const storage::Bytes& buffer, int32_t base, int32_t size, const storage::TableDescriptor& table,
                   StoredRowLayout& out) {
  out.buffer = &buffer;
  out.base = base;
  out.endOfData = 0;
  // The offsets are cleared only when the row has none, so that a reader of
  // many rows keeps the list's storage.
  bool hasOffsets = false;
  int32_t L = size;
  if (L < 2) rt::Raise(rt::OnBase(3203), kSource, u"Row buffer too short (< 2 bytes).");
  const uint8_t* row = buffer.data() + base;
  const int32_t stored = storage::Le16(row);
  if (stored > 32767) rt::Raise(6, u"", u"Overflow");
  const int32_t n = stored;
  const int32_t M = rowfmt::MaskLength(n);
  if (L < M + 2) rt::Raise(rt::OnBase(3204), kSource, u"Row truncated before null_mask.");
  // A row holds at least one column and no more than the table ever had.
  if (n < 1 || n > std::max<int32_t>(table.ColumnCount, table.MaxColumnCount))
    storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' says it holds " + storage::Dec(n) +
                                      u" columns, the table has " + storage::Dec(table.ColumnCount));
  int32_t P = L - M;
  LearnRowShape(table, n, out);

  const int32_t varColumns = table.VarColumnCount;
  if (varColumns > 0 && P - 2 >= 2) {
    auto at = [&](int32_t off) { return static_cast<int32_t>(storage::Le16(row + off)); };
    // The tail at a candidate mask position passes the end-of-data check.
    auto consistent = [&](int32_t p, int32_t& q, int32_t& v, int32_t& e) {
      const int32_t q1 = p - 2;
      if (q1 < 2) return false;
      const int32_t v1 = at(q1);
      if (v1 <= 0 || v1 > varColumns) return false;
      const int32_t e1 = q1 - 2 * v1 - 2;
      if (e1 < 2 || at(e1) != e1) return false;
      q = q1, v = v1, e = e1;
      return true;
    };
    int32_t Q = P - 2;
    int32_t V = at(Q);
    int32_t E = Q - 2 * V - 2;
    int32_t q = 0, v = 0, e = 0;
    if (!consistent(P, q, v, e)) {
      // The slot may carry zero bytes after the row's true end: look for the
      // last position at which the tail is consistent, stepping back over zeros.
      bool found = false;
      for (int32_t i = L - 1; i >= M + 6 && !found; --i) {
        if (row[i] != 0) break;
        if (consistent(i - M, q, v, e)) {
          L = i, P = i - M, Q = q, V = v, E = e;
          found = true;
        }
      }
      // A row that holds a variable column holds the table of their
      // offsets: one that cannot be (no count, a count above the row's own
      // columns, a table that does not fit the row) is damage, never a row
      // of Nulls. A count above the table's variable columns alone is a row
      // of columns since dropped.
      const bool tail = !found && out.shapeHoldsVariable;
      if (tail && !(V >= 1 && V <= n && E >= 2))
        storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' has a variable-column table that does not hold together");
      // A count the table's columns allow and an end-of-data word that is
      // not its own offset: the word, and so the last column's end, moved.
      if (tail && V <= varColumns && E + 2 <= L && at(E) != E)
        storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' has an end-of-data word of " +
                                          storage::Dec(at(E)) + u" at offset " + storage::Dec(E));
    } else {
      Q = q, V = v, E = e;
    }
    if (E >= 0 && E < L) {
      out.endOfData = at(E);
      if (V >= 1 && V <= varColumns) {
        out.offsets.resize(static_cast<size_t>(V));
        for (int32_t j = 0; j < V; ++j) out.offsets[static_cast<size_t>(j)] = at(Q - 2 - 2 * j);
        hasOffsets = true;
      }
    }
  }
  if (!hasOffsets) out.offsets.clear();
  else CheckVariableOffsets(table, out, P);
  // Mask bits past the row's own columns are zero in every row written: one
  // set means the column count changed (the row's later columns would read
  // as Null).
  if (n % 8 != 0 && (row[P + M - 1] >> (n % 8)) != 0)
    storage::RaiseDamage(kSource, u"a row of table '" + table.Name + u"' says it holds " + storage::Dec(n) +
                                      u" columns, its null mask has bits for more");
  out.length = L;
  out.storedColumns = n;
  out.maskStart = P;
}

size_t DecodedColumnCount(const storage::TableDescriptor& table) {
  return std::min<size_t>(table.Columns.size(), table.ColumnCount > 0 ? static_cast<size_t>(table.ColumnCount) : 0);
}

rt::Variant DecodeStoredColumn(storage::FileEngine& file, int32_t totalPages, const StoredRowLayout& row,
                               const storage::ColumnDescriptor& c) {
  const int32_t k = c.ColumnNumber;
  if (k < 0 || k >= row.storedColumns) return rt::Variant::Null();
  const bool bit = PresentBit(row, k);
  if (c.Type == coltype::kBoolean) return rt::Variant(bit);
  if (!bit) return rt::Variant::Null();
  if (c.IsFixed) return ReadFixed(row, c);
  return ReadVariable(file, totalPages, row, c);
}

bool DecodeStoredTextColumn(const StoredRowLayout& row, const storage::ColumnDescriptor& c, std::u16string& text) {
  const int32_t k = c.ColumnNumber;
  if (c.Type != coltype::kText || c.IsFixed || k < 0 || k >= row.storedColumns || !PresentBit(row, k)) return false;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (!VariableBytes(row, c, data, length)) return false;
  if (length == 0) {
    text.clear();
  } else {
    CheckWholeText(data, length, c);
    DecodeStoredTextInto(data, static_cast<size_t>(length), text);
  }
  return true;
}

bool DecodeStoredNumberColumn(const StoredRowLayout& row, const storage::ColumnDescriptor& c, double& number) {
  const int32_t k = c.ColumnNumber;
  if (!c.IsFixed || k < 0 || k >= row.storedColumns) return false;
  int32_t width = 0;
  switch (c.Type) {
    case coltype::kByte: width = 1; break;
    case coltype::kInteger: width = 2; break;
    case coltype::kLong:
    case coltype::kAttachment: width = 4; break;
    case coltype::kDouble: width = 8; break;
    default: return false;
  }
  if (FixedWidth(c) != width || !PresentBit(row, k)) return false;
  const int32_t p = int32_t{c.FixedOffset} + rowfmt::kFixedAreaOffset;
  if (!(p >= 2 && p + width <= row.maskStart && p + width <= row.length)) return false;
  const uint8_t* at = row.buffer->data() + row.base + p;
  switch (c.Type) {
    case coltype::kByte: number = at[0]; break;
    case coltype::kInteger: number = static_cast<int16_t>(storage::Le16(at)); break;
    case coltype::kLong:
    case coltype::kAttachment: number = static_cast<int32_t>(storage::Le32(at)); break;
    default: std::memcpy(&number, at, 8); break;
  }
  return true;
}

void CheckFixedColumns(const StoredRowLayout& row, const storage::TableDescriptor& table) {
  const size_t count = DecodedColumnCount(table);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& c = table.Columns[i];
    const int32_t k = c.ColumnNumber;
    if (!c.IsFixed || c.Type == coltype::kBoolean || k < 0 || k >= row.storedColumns || !PresentBit(row, k)) continue;
    int32_t width = 0;
    (void)FixedColumnAt(row, c, width);
  }
}

FixedColumnsSpan FixedColumnsSpanOf(const storage::TableDescriptor& table) {
  FixedColumnsSpan span;
  bool any = false;
  const size_t count = DecodedColumnCount(table);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& c = table.Columns[i];
    if (!c.IsFixed || c.Type == coltype::kBoolean) continue;
    const int32_t p = int32_t{c.FixedOffset} + rowfmt::kFixedAreaOffset;
    const int32_t end = p + FixedWidth(c);
    span.low = any ? std::min(span.low, p) : p;
    span.high = any ? std::max(span.high, end) : end;
    any = true;
  }
  return span;
}

std::vector<rt::Variant> RowDecoder::CrackJet4Row(storage::FileEngine& file, int32_t totalPages, const storage::Bytes& row,
                                                  const storage::TableDescriptor& table) {
  StoredRowLayout layout;
  ReadRowLayout(row, 0, static_cast<int32_t>(row.size()), table, layout);
  const size_t count = DecodedColumnCount(table);
  std::vector<rt::Variant> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = DecodeStoredColumn(file, totalPages, layout, table.Columns[i]);
  return values;
}

}  // namespace rows
