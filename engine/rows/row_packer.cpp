#include "engine/rows/row_packer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "automation/conv.h"
#include "automation/decimal.h"
#include "automation/error.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_decoder.h"
#include "engine/rows/row_format.h"
#include "engine/rows/stored_values.h"

namespace rows::RecordWriter {

namespace {

constexpr char16_t kSource[] = u"RecordWriter.PackJet4Row";

using storage::Bytes;
using storage::ColumnDescriptor;

[[noreturn]] void ConversionError() { rt::Raise(3421, kSource, u"Data type conversion error."); }

void RequireNumeric(const rt::Variant& v) {
  if (!rt::IsNumeric(v)) ConversionError();
}

// A column that declares its precision takes no value with more digits than
// that, its scale digits included (w is the value times 10^scale).
void RequireDeclaredPrecision(const ColumnDescriptor& c, const NumericWords& w) {
  if (c.Precision == 0 || c.Precision > 28) return;
  rt::Decimal limit = rt::Decimal::FromInt64(1);
  for (int i = 0; i < c.Precision; ++i) limit = limit * rt::Decimal::FromInt64(10);
  const rt::Decimal digits = rt::Decimal::FromParts(false, static_cast<uint32_t>(w.high),
                                                    static_cast<uint32_t>(w.middle), static_cast<uint32_t>(w.low), 0);
  if (digits >= limit) rt::Raise(3349, kSource, u"Numeric field overflow.");
}

// The stored bytes of one scalar value, at most 17, held without an
// allocation of their own.
struct ScalarImage {
  std::array<uint8_t, 17> bytes{};
  size_t length = 0;
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  size_t size() const { return length; }
};

template <class T>
ScalarImage Raw(const T& value) {
  static_assert(sizeof(T) <= 17);
  ScalarImage b;
  b.length = sizeof(T);
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

std::u16string TextOf(const rt::Variant& v) { return v.isString() ? v.str() : rt::ToText(v); }

// TextToStoredBytes of the value's text; a String is read in place.
Bytes StoredText(const rt::Variant& v, bool compressed) {
  return v.isString() ? TextToStoredBytes(v.str(), compressed) : TextToStoredBytes(rt::ToText(v), compressed);
}

// The stored bytes of a scalar column (every type with a fixed width), the
// same checks for fixed and variable placement. nullopt for the types whose
// stored form depends on placement (Binary, GUID handled by the caller) or
// that store nothing.
std::optional<ScalarImage> ScalarBytes(const ColumnDescriptor& c, const rt::Variant& v, bool fixed) {
  switch (c.Type) {
    case coltype::kByte:
      return Raw(static_cast<uint8_t>(rt::StorageWholeNumber(v, 0, 255, kSource)));
    case coltype::kInteger:
      return Raw(static_cast<int16_t>(rt::StorageWholeNumber(v, -32768, 32767, kSource)));
    case coltype::kLong:
    case coltype::kAttachment:
      return Raw(static_cast<int32_t>(rt::StorageWholeNumber(v, -2147483648LL, 2147483647LL, kSource)));
    case coltype::kBigInt:
      RequireNumeric(v);
      return Raw(rt::ToLongLong(v));
    case coltype::kCurrency:
      RequireNumeric(v);
      return Raw(rt::ToCurrency(v).raw);
    case coltype::kDouble:
      RequireNumeric(v);
      return Raw(rt::ToDouble(v));
    case coltype::kSingle:
      RequireNumeric(v);
      return Raw(rt::ToSingle(v));
    case coltype::kDateTime:
      if (rt::IsDateValue(v)) return Raw(rt::ToDate(v));
      RequireNumeric(v);
      return Raw(rt::ToDouble(v));
    case coltype::kNumeric: {
      RequireNumeric(v);
      // Packed with the column's own scale, which is what the decoder reads
      // the 17-byte form with.
      NumericWords w = EncodeNumericWords(v, c.Scale);
      RequireDeclaredPrecision(c, w);
      ScalarImage b;
      if (fixed && c.Length < 17) {
        b.length = 16;
        PutNumeric16(b.data(), w, c.Scale);
        return b;
      }
      b.length = 17;
      PutNumeric17(b.data(), w);
      return b;
    }
    case coltype::kGuid: {
      auto g = TryGuidTextToBytes(TextOf(v));
      if (!g) ConversionError();
      ScalarImage b;
      b.length = g->size();
      std::copy(g->begin(), g->end(), b.bytes.begin());
      return b;
    }
    default:
      return std::nullopt;
  }
}

// Bytes of a Binary or OLE value: a byte array as it is, other values as
// compressed text.
Bytes BinaryBytes(const rt::Variant& v) {
  if (v.isByteArray()) return v.bytes().bytes;
  return StoredText(v, true);
}

// What an update may reuse of the stored row.
struct PreviousRow {
  bool usable = false;
  int32_t n = 0;   // its column count
  int32_t P = 0;   // its mask position
  int32_t V = 0;   // its variable-column count (0 when its tail is unusable)
  int32_t eod = 0;
  std::vector<int32_t> entries;
};

PreviousRow ViewPrevious(const Bytes& prev, int32_t varColumns) {
  PreviousRow view;
  if (prev.size() < 5) return view;
  const int32_t L = static_cast<int32_t>(prev.size());
  view.n = storage::Le16(prev.data());
  view.P = L - rowfmt::MaskLength(view.n);
  if (view.P < 2) return view;
  view.usable = true;
  if (view.P >= 4) {
    int32_t V = storage::Le16(prev.data() + view.P - 2);
    if (V >= 0 && V <= varColumns && view.P - 4 - 2 * V >= 2) {
      view.V = V;
      view.eod = storage::Le16(prev.data() + view.P - 4 - 2 * V);
      view.entries.resize(V);
      for (int32_t j = 0; j < V; ++j) view.entries[j] = storage::Le16(prev.data() + view.P - 4 - 2 * j);
    }
  }
  return view;
}

bool Unchanged(const std::vector<bool>* flags, size_t i) { return flags && i < flags->size() && !(*flags)[i]; }

// The null mask of a row of these values: a Yes/No column's bit is its
// value, any other column's says it holds one.
Bytes NullMask(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values) {
  const int32_t C = std::max<int32_t>(0, table.ColumnCount);
  Bytes mask(static_cast<size_t>(rowfmt::MaskLength(C)), 0);
  for (int32_t i = 0; i < C; ++i) {
    const ColumnDescriptor& c = table.Columns[i];
    const rt::Variant& v = values[i];
    int32_t k = c.ColumnNumber;
    if (k < 0 || k >= C) k = i;
    const bool set = c.Type == coltype::kBoolean ? !rt::IsNullOrEmpty(v) && rt::ToBoolean(v) : !rt::IsNullOrEmpty(v);
    if (set) mask[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
  }
  return mask;
}

// A row holding what the whole packing below gives, made from the stored row
// with only its changed columns' bytes written over: when every changed column is a
// fixed one, the stored row is laid out as this packer lays it (column
// count, fixed area end F, variable data right after it and the tail right
// after that), the null mask stays and every Text value is the text stored.
// nullopt otherwise: the row is packed whole.
std::optional<Bytes> PatchFixedColumns(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values,
                                       const Bytes& stored, const PreviousRow& prev, const std::vector<bool>& flags,
                                       int32_t F) {
  const int32_t C = std::max<int32_t>(0, table.ColumnCount);
  const int32_t V = std::max<int32_t>(0, table.VarColumnCount);
  const int32_t M = rowfmt::MaskLength(C);
  const bool laidOut = prev.usable && prev.n == C && static_cast<int32_t>(stored.size()) == prev.P + M &&
                       (V == 0 ? prev.P == 2 + F
                               : prev.V == V && prev.entries[0] == 2 + F && prev.eod == prev.P - 4 - 2 * V &&
                                     prev.eod <= prev.P);
  if (!laidOut) return std::nullopt;
  const Bytes mask = NullMask(table, values);
  if (!std::equal(mask.begin(), mask.end(), stored.begin() + prev.P)) return std::nullopt;
  for (int32_t j = 0; j < V; ++j) {
    const int32_t start = prev.entries[j], end = j + 1 < V ? prev.entries[j + 1] : prev.eod;
    if (start < 2 + F || end < start) return std::nullopt;
    int32_t owner = -1;
    for (int32_t i = 0; i < C && owner < 0; ++i)
      if (!table.Columns[i].IsFixed && table.Columns[i].Type != coltype::kBoolean && table.Columns[i].VarIndex == j)
        owner = i;
    if (owner < 0 || rt::IsNullOrEmpty(values[owner])) {
      if (end != start) return std::nullopt;
      continue;
    }
    const ColumnDescriptor& c = table.Columns[owner];
    if (!Unchanged(&flags, static_cast<size_t>(owner))) return std::nullopt;
    if (c.Type != coltype::kText) continue;
    // The stored text read into one buffer the thread keeps: no text of its
    // own per row.
    thread_local std::u16string text;
    DecodeStoredTextInto(stored.data() + start, static_cast<size_t>(end - start), text);
    if (!values[owner].isString() || values[owner].str() != text) return std::nullopt;
  }
  Bytes row = stored;
  for (int32_t i = 0; i < C; ++i) {
    const ColumnDescriptor& c = table.Columns[i];
    if (Unchanged(&flags, static_cast<size_t>(i)) || (!c.IsFixed && rt::IsNullOrEmpty(values[i]))) continue;
    if (!c.IsFixed || c.Type == coltype::kBoolean || c.Type == coltype::kBinary || c.Length <= 0 || c.FixedOffset < 0 ||
        c.FixedOffset + c.Length > F)
      return std::nullopt;
    if (rt::IsNullOrEmpty(values[i])) continue;  // (its mask bit was clear before too)
    const std::optional<ScalarImage> bytes = ScalarBytes(c, values[i], true);
    if (!bytes || bytes->size() != static_cast<size_t>(c.Length)) return std::nullopt;
    std::memcpy(row.data() + 2 + c.FixedOffset, bytes->data(), bytes->size());
  }
  return row;
}

void CheckOffset(int64_t value) {
  if (value > 32767) rt::Raise(6, u"", u"Overflow");
}

}  // namespace

Bytes PackJet4Row(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values, storage::FileEngine& file,
                  int32_t& totalPages, const Bytes* previousRow, const std::vector<bool>* changedFlags) {
  const int32_t C = std::max<int32_t>(0, table.ColumnCount);
  const int32_t V = std::max<int32_t>(0, table.VarColumnCount);
  if (static_cast<int32_t>(values.size()) < C || static_cast<int32_t>(table.Columns.size()) < C) rt::Raise(9, u"");

  // 1. The fixed area covers every fixed column except Yes/No.
  int32_t F = 0;
  for (int32_t i = 0; i < C; ++i) {
    const ColumnDescriptor& c = table.Columns[i];
    if (c.IsFixed && c.Type != coltype::kBoolean) F = std::max<int32_t>(F, c.FixedOffset + std::max<int16_t>(c.Length, 0));
  }
  // 2. The stored row, when both update arguments are given: patched
  // before any row of its own is laid out, when that serves.
  const bool reuse = previousRow && changedFlags;
  PreviousRow prev;
  if (reuse) prev = ViewPrevious(*previousRow, V);
  if (reuse)
    if (std::optional<Bytes> patched = PatchFixedColumns(table, values, *previousRow, prev, *changedFlags, F))
      return std::move(*patched);

  // The row is built in place: column count, fixed area, variable data,
  // tail, null mask.
  const int32_t M = rowfmt::MaskLength(C);
  Bytes row;
  row.reserve(static_cast<size_t>(2 + F) + 64 + 4 * static_cast<size_t>(V) + static_cast<size_t>(M));
  row.resize(static_cast<size_t>(2 + F), 0);
  row[0] = static_cast<uint8_t>(C);
  row[1] = static_cast<uint8_t>(C >> 8);
  auto putFixed = [&](const ColumnDescriptor& c, const uint8_t* data, size_t size) {
    for (size_t b = 0; b < size; ++b) {
      int64_t at = int64_t{c.FixedOffset} + static_cast<int64_t>(b);
      if (at >= 0 && at < F) row[static_cast<size_t>(2 + at)] = data[b];  // only inside the fixed area
    }
  };

  // 5. Null mask and fixed columns.
  const Bytes mask = NullMask(table, values);
  for (int32_t i = 0; i < C; ++i) {
    const ColumnDescriptor& c = table.Columns[i];
    const rt::Variant& v = values[i];
    if (c.Type == coltype::kBoolean || rt::IsNullOrEmpty(v) || !c.IsFixed) continue;
    if (prev.usable && Unchanged(changedFlags, i) && c.FixedOffset + 2 + c.Length <= prev.P && i < prev.n &&
        c.FixedOffset >= 0 && c.Length > 0) {
      putFixed(c, previousRow->data() + c.FixedOffset + 2, static_cast<size_t>(c.Length));
      continue;
    }
    if (c.Type == coltype::kBinary) {
      if (v.isByteArray()) {
        const Bytes& b = v.bytes().bytes;
        putFixed(c, b.data(), std::min<size_t>(b.size(), std::max<int16_t>(c.Length, 0)));
      }
      continue;
    }
    if (auto bytes = ScalarBytes(c, v, true)) putFixed(c, bytes->data(), bytes->size());
  }

  // 6. Variable columns in VarIndex order, each entry the row offset where
  // its data starts.
  std::vector<int32_t> entries(V, F + 2);
  for (int32_t j = 0; j < V; ++j) {
    int64_t entry = static_cast<int64_t>(row.size());
    CheckOffset(entry);
    entries[j] = static_cast<int32_t>(entry);
    int32_t owner = -1;
    for (int32_t i = 0; i < C; ++i) {
      // A Yes/No column lives in its mask bit alone, whatever its flags say.
      if (!table.Columns[i].IsFixed && table.Columns[i].Type != coltype::kBoolean && table.Columns[i].VarIndex == j) {
        owner = i;
        break;
      }
    }
    if (owner < 0 || rt::IsNullOrEmpty(values[owner])) continue;
    const ColumnDescriptor& c = table.Columns[owner];
    const rt::Variant& v = values[owner];
    if (prev.usable && Unchanged(changedFlags, owner) && c.Type != coltype::kText && j < prev.V) {
      int32_t start = prev.entries[j];
      int32_t end = j + 1 < prev.V ? prev.entries[j + 1] : prev.eod;
      if (start >= 2 && end >= start && end <= prev.P) {
        row.insert(row.end(), previousRow->begin() + start, previousRow->begin() + end);
        continue;
      }
    }
    if (c.Type != coltype::kBinary && c.Type != coltype::kOle && c.Type != coltype::kMemo &&
        c.Type != coltype::kText) {
      if (auto scalar = ScalarBytes(c, v, false)) {
        row.insert(row.end(), scalar->data(), scalar->data() + scalar->size());
        continue;
      }
    }
    Bytes bytes;
    switch (c.Type) {
      case coltype::kBinary:
        bytes = BinaryBytes(v);
        break;
      case coltype::kOle:
        bytes = BinaryBytes(v);
        if (!bytes.empty()) bytes = WriteLongValue(file, totalPages, table.TdefPage, bytes);
        break;
      case coltype::kMemo:
        bytes = StoredText(v, false);
        if (!bytes.empty()) bytes = WriteLongValue(file, totalPages, table.TdefPage, bytes);
        break;
      default:
        bytes = StoredText(v, c.IsCompressedUnicode);
        break;
    }
    row.insert(row.end(), bytes.begin(), bytes.end());
  }

  // 7. Tail: end-of-data word, offsets (last variable column first), count.
  // 8. Size limit, checked before the tail is laid.
  const size_t tailSize = V > 0 ? 2 * static_cast<size_t>(V) + 4 : 0;
  int64_t length = static_cast<int64_t>(row.size() + tailSize) + M;
  if (V > 0) CheckOffset(static_cast<int64_t>(row.size()));
  if (length > rowfmt::kMaxRowSize) {
    rt::Raise(rt::OnBase(3047), kSource,
              u"Record is too large (" + storage::Dec(length) + u" bytes exceeds max page row size of 4080 bytes).");
  }
  if (V > 0) {
    const size_t at = row.size();
    row.resize(at + tailSize, 0);
    uint8_t* tail = row.data() + at;
    storage::PutLe16(tail, static_cast<uint32_t>(at));
    for (int32_t j = 0; j < V; ++j) storage::PutLe16(tail + 2 + 2 * (V - 1 - j), static_cast<uint32_t>(entries[j]));
    storage::PutLe16(tail + 2 * V + 2, static_cast<uint32_t>(V));
  }

  // 9. The null mask closes the row.
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

const std::vector<rt::Variant>& StoredValues(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values,
                                             std::vector<rt::Variant>& scratch) {
  for (size_t i = 0; i < table.Columns.size() && i < values.size(); ++i) {
    if (table.Columns[i].Type == coltype::kNumeric && !rt::IsNullOrEmpty(values[i])) {
      scratch = StoredValues(table, values);
      return scratch;
    }
  }
  return values;
}

std::vector<rt::Variant> StoredValues(const storage::TableDescriptor& table, const std::vector<rt::Variant>& values) {
  std::vector<rt::Variant> out = values;
  for (size_t i = 0; i < table.Columns.size() && i < out.size(); ++i) {
    const ColumnDescriptor& c = table.Columns[i];
    if (c.Type != coltype::kNumeric || rt::IsNullOrEmpty(out[i]) || !rt::IsNumeric(out[i])) continue;
    try {
      Bytes b(17);
      PutNumeric17(b.data(), EncodeNumericWords(out[i], c.Scale));
      out[i] = DecodeNumericValue(b, 0, NumericScaleArgument(c));
    } catch (const rt::Error&) {
    }
  }
  return out;
}

}  // namespace rows::RecordWriter
