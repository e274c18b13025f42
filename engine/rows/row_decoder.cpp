#include "engine/rows/row_decoder.h"

#include <algorithm>

#include "automation/error.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_format.h"
#include "engine/rows/stored_values.h"

namespace rows {

namespace {

constexpr char16_t kSource[] = u"RowDecoder.CrackJet4Row";

// Reads whose bounds the caller has checked.
int32_t U16(const storage::Bytes& b, int64_t off) { return storage::Le16(b.data() + off); }

// Width of a fixed column's stored value.
int FixedWidth(const storage::ColumnDescriptor& c) {
  switch (c.Type) {
    case coltype::kByte: return 1;
    case coltype::kInteger: return 2;
    case coltype::kLong:
    case coltype::kAttachment:
    case coltype::kSingle: return 4;
    case coltype::kBigInt:
    case coltype::kCurrency:
    case coltype::kDouble:
    case coltype::kDateTime: return 8;
    case coltype::kGuid: return 16;
    case coltype::kNumeric: return c.Length >= 17 ? 17 : 16;
    case coltype::kBinary: return c.Length > 0 ? c.Length : 1;
    default: return 1;
  }
}

// The tail at a candidate mask position passes the end-of-data check.
struct Tail {
  int32_t P = 0, Q = 0, V = 0, E = 0;
};

bool TailConsistent(const storage::Bytes& row, int32_t P, int32_t varColumns, Tail& t) {
  int32_t Q = P - 2;
  if (Q < 2) return false;
  int32_t V = U16(row, Q);
  if (V <= 0 || V > varColumns) return false;
  int32_t E = Q - 2 * V - 2;
  if (E < 2 || U16(row, E) != E) return false;
  t = Tail{P, Q, V, E};
  return true;
}

rt::Variant ReadFixed(const storage::Bytes& row, const storage::ColumnDescriptor& c, int32_t P, int32_t L) {
  int32_t p = int32_t{c.FixedOffset} + rowfmt::kFixedAreaOffset;
  int32_t s = FixedWidth(c);
  if (!(p >= 2 && p + s <= P && p + s <= L)) {
    rt::Raise(3197, kSource, u"Truncated or out-of-bounds fixed column '" + c.Name + u"'.");
  }
  switch (c.Type) {
    case coltype::kByte: return rt::Variant(row[p]);
    case coltype::kInteger: return rt::Variant(static_cast<int16_t>(U16(row, p)));
    case coltype::kLong:
    case coltype::kAttachment: return rt::Variant(storage::Le32(row.data() + p));
    case coltype::kBigInt: return ReadBigIntValue(row, p);
    case coltype::kNumeric: {
      storage::Bytes b(row.begin() + p, row.begin() + p + s);
      return DecodeNumericValue(b, 0, NumericScaleArgument(c));
    }
    case coltype::kCurrency: return ReadCurrencyValue(row, p);
    case coltype::kSingle: return ReadSingleValue(row, p);
    case coltype::kDouble: return ReadDoubleValue(row, p);
    case coltype::kDateTime: return ReadDateValue(row, p);
    case coltype::kGuid: return GuidBytesToText(row, p);
    case coltype::kBinary: return rt::Variant::FromBytes(storage::Bytes(row.begin() + p, row.begin() + p + s));
    default: return rt::Variant::Null();
  }
}

rt::Variant ReadVariable(int16_t fileNumber, int32_t totalPages, const storage::Bytes& row,
                         const storage::ColumnDescriptor& c, const std::vector<int32_t>& offsets, int32_t eod,
                         int32_t P) {
  int32_t V = static_cast<int32_t>(offsets.size());
  int32_t v = c.VarIndex;
  if (v < 0 || v >= V) return rt::Variant::Null();
  int32_t start = offsets[v];
  int32_t end = v + 1 < V ? offsets[v + 1] : eod;
  int32_t length = end - start;
  if (length <= 0 || start < 2 || end > P) {
    if (c.Type == coltype::kText || c.Type == coltype::kMemo) return rt::Variant(std::u16string());
    return rt::Variant::Null();
  }
  storage::Bytes b(row.begin() + start, row.begin() + end);
  switch (c.Type) {
    case coltype::kText: return rt::Variant(DecodeStoredText(b));
    case coltype::kMemo: return rt::Variant(ReadLongValue(fileNumber, totalPages, b));
    case coltype::kBinary: return rt::Variant::FromBytes(std::move(b));
    case coltype::kOle: return rt::Variant::FromBytes(ReadOleValue(fileNumber, totalPages, b));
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

std::vector<rt::Variant> RowDecoder::CrackJet4Row(int16_t fileNumber, int32_t totalPages, const storage::Bytes& row,
                                                  const storage::TableDescriptor& table) {
  int32_t L = static_cast<int32_t>(row.size());
  if (L < 2) rt::Raise(rt::OnBase(3203), kSource, u"Row buffer too short (< 2 bytes).");
  int32_t stored = U16(row, 0);
  if (stored > 32767) rt::Raise(6, u"", u"Overflow");
  int32_t n = stored;
  int32_t M = rowfmt::MaskLength(n);
  if (L < M + 2) rt::Raise(rt::OnBase(3204), kSource, u"Row truncated before null_mask.");
  int32_t P = L - M;

  std::vector<int32_t> offsets;
  int32_t eod = 0;
  const int32_t varColumns = table.VarColumnCount;
  if (varColumns > 0 && P - 2 >= 2) {
    Tail t;
    int32_t Q = P - 2;
    int32_t V = U16(row, Q);
    int32_t E = Q - 2 * V - 2;
    if (!TailConsistent(row, P, varColumns, t)) {
      // The slot may carry zero bytes after the row's true end: look for the
      // last position at which the tail is consistent, stepping back over zeros.
      for (int32_t i = L - 1; i >= M + 6; --i) {
        if (row[i] != 0) break;
        if (TailConsistent(row, i - M, varColumns, t)) {
          L = i, P = t.P, Q = t.Q, V = t.V, E = t.E;
          break;
        }
      }
    } else {
      Q = t.Q, V = t.V, E = t.E;
    }
    if (E >= 0 && E < L) {
      eod = U16(row, E);
      if (V >= 1 && V <= varColumns) {
        offsets.resize(V);
        for (int32_t j = 0; j < V; ++j) offsets[j] = U16(row, Q - 2 - 2 * j);
      }
    }
  }

  const size_t count = std::min<size_t>(table.Columns.size(), table.ColumnCount > 0 ? table.ColumnCount : 0);
  std::vector<rt::Variant> values(count);
  for (size_t i = 0; i < count; ++i) {
    const storage::ColumnDescriptor& c = table.Columns[i];
    int32_t k = c.ColumnNumber;
    if (k < 0 || k >= n) {
      values[i] = rt::Variant::Null();
      continue;
    }
    bool bit = (row[P + k / 8] & (1u << (k % 8))) != 0;
    if (c.Type == coltype::kBoolean) {
      values[i] = rt::Variant(bit);
    } else if (!bit) {
      values[i] = rt::Variant::Null();
    } else if (c.IsFixed) {
      values[i] = ReadFixed(row, c, P, L);
    } else {
      values[i] = ReadVariable(fileNumber, totalPages, row, c, offsets, eod, P);
    }
  }
  return values;
}

}  // namespace rows
