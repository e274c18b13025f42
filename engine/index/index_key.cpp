#include "engine/index/index_key.h"

#include <algorithm>

#include <bit>
#include <cstring>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/text_key.h"
#include "engine/rows/stored_values.h"

namespace idx {

namespace {

constexpr uint8_t kFlagAscending = 0x7F;
constexpr uint8_t kFlagDescending = 0x80;
constexpr uint8_t kNullAscending = 0x00;
constexpr uint8_t kNullDescending = 0xFF;

[[noreturn]] void Overflow() { rt::Raise(6, u""); }

void PutBigEndian(Bytes& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Two's complement big-endian with the sign bit inverted, so that unsigned
// byte order is numeric order.
void PutSignFlipped(Bytes& out, int64_t v, int width) {
  const int bits = 8 * width;
  uint64_t u = static_cast<uint64_t>(v);
  if (bits < 64) u &= (uint64_t{1} << bits) - 1;
  u ^= uint64_t{1} << (bits - 1);
  PutBigEndian(out, u, width);
}

// IEEE bits big-endian: the sign bit set for positive values, every bit
// complemented for negative ones.
void PutOrderedFloat(Bytes& out, uint64_t bits, int width) {
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  bits = (bits & sign) ? (~bits & mask) : (bits | sign);
  PutBigEndian(out, bits, width);
}

double KeyNumber(const rt::Variant& v) { return rt::IndexKeyNumber(v); }

int64_t RoundedInRange(double x, int64_t lo, int64_t hi) {
  const double r = rt::RoundHalfEven(x);
  if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) Overflow();
  return static_cast<int64_t>(r);
}

std::u16string KeyText(const rt::Variant& v) {
  if (v.isArray() || v.isObject()) return {};
  return rt::CStr(v);
}

void BinarySegment(Bytes& out, const rt::Variant& v) {
  Bytes bytes;
  if (v.isByteArray()) {
    bytes = v.bytes().bytes;
  } else {
    bytes = rows::TextToStoredBytes(rt::CStr(v), false);
  }
  const size_t n = bytes.size();
  if (n == 0) {
    out.insert(out.end(), 9, uint8_t{0});
    return;
  }
  for (size_t start = 0; start < n; start += 8) {
    const size_t remaining = n - start;
    if (remaining > 8) {
      out.insert(out.end(), bytes.begin() + start, bytes.begin() + start + 8);
      out.push_back(9);
    } else {
      out.insert(out.end(), bytes.begin() + start, bytes.end());
      out.insert(out.end(), 8 - remaining, uint8_t{0});
      out.push_back(static_cast<uint8_t>(remaining));
    }
  }
}

}  // namespace

int32_t KeyColumnPosition(const storage::TableDescriptor& table, int32_t columnNumber) {
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (table.Columns[i].ColumnNumber == columnNumber) return static_cast<int32_t>(i);
  }
  if (columnNumber >= 0 && columnNumber < table.ColumnCount) return columnNumber;
  return -1;
}

namespace {

// Appends the value segment of one non-Null value to out.
// The part of a value a text key is made of: a text trimmed where it lies
// (other values through their text form, made into converted), at most
// kMaxKeyTextLength characters.
std::u16string_view KeyedText(const rt::Variant& value, std::u16string& converted) {
  if (!value.isString()) converted = KeyText(value);
  std::u16string_view text = rt::RTrimmedView(value.isString() ? std::u16string_view(value.str()) : converted);
  if (text.size() > kMaxKeyTextLength) text = text.substr(0, kMaxKeyTextLength);
  return text;
}

void AppendIndexColumnKey(const TextKeyState& keys, int32_t columnType, const rt::Variant& value, Bytes& out) {
  switch (columnType) {
    case 1:    // Yes/No
    case 2: {  // Byte
      const int32_t n = rt::RoundToLong(KeyNumber(value));
      out.push_back(static_cast<uint8_t>(n & 0xFF));
      break;
    }
    case 3:
      PutSignFlipped(out, RoundedInRange(KeyNumber(value), -32768, 32767), 2);
      break;
    case 4:
    case 18:
      PutSignFlipped(out, rt::RoundToLong(KeyNumber(value)), 4);
      break;
    case 19: {
      // Whole-number kinds keep every bit; others go through the number.
      int64_t n;
      if (value.type() == rt::VarType::LongLong && !value.isArray()) {
        n = value.longLong();
      } else {
        n = rt::RoundToLongLong(KeyNumber(value));
      }
      PutSignFlipped(out, n, 8);
      break;
    }
    case 5: {
      // A Currency value is keyed by its stored integer exactly.
      int64_t raw;
      if (value.type() == rt::VarType::Currency && !value.isArray()) {
        raw = value.currency().raw;
      } else {
        raw = rt::Currency::FromDouble(KeyNumber(value)).raw;
      }
      PutSignFlipped(out, raw, 8);
      break;
    }
    case 6: {
      // The range is checked after rounding to a Single, as the row stores
      // it: the largest Single written in full (3.4028235E+38) is kept.
      PutOrderedFloat(out, std::bit_cast<uint32_t>(rt::CSng(KeyNumber(value))), 4);
      break;
    }
    case 7:
    case 8:
      PutOrderedFloat(out, std::bit_cast<uint64_t>(KeyNumber(value)), 8);
      break;
    case 15: {
      const auto g = rows::GuidTextToBytes(KeyText(value));
      out.insert(out.end(), g.begin(), g.end());
      break;
    }
    case 9:
      BinarySegment(out, value);
      break;
    default: {
      std::u16string converted;
      AppendTextKey(KeyedText(value, converted), keys, out);
      break;
    }
  }
}

// Appends a present key column: its flag, then its segment, complemented
// when descending. Errors of the segment pass on (out is then the caller's to
// drop).
void AppendPresentKeyColumn(const TextKeyState& keys, int32_t columnType, const rt::Variant& value, bool descending,
                            Bytes& out) {
  const size_t flag = out.size();
  out.push_back(descending ? kFlagDescending : kFlagAscending);
  AppendIndexColumnKey(keys, columnType, value, out);
  if (descending) {
    for (size_t i = flag + 1; i < out.size(); ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
  }
}

constexpr size_t kKeyCapacity = 64;  // room that most keys fit without growing

}  // namespace

Bytes EncodeIndexColumnKey(const TextKeyState& keys, int32_t columnType, const rt::Variant& value) {
  Bytes out;
  AppendIndexColumnKey(keys, columnType, value, out);
  return out;
}

Bytes EncodeIndexColumnKey(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending) {
  Bytes out;
  out.reserve(kKeyCapacity);
  EncodeIndexColumnKeyInto(keys, value, columnType, descending, out);
  return out;
}

bool EncodeIndexColumnKeyInto(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending,
                              Bytes& out) {
  out.clear();
  if (rt::IsNullOrEmpty(value)) {
    out.push_back(descending ? kNullDescending : kNullAscending);
    return true;
  }
  try {
    AppendPresentKeyColumn(keys, columnType, value, descending, out);
  } catch (const rt::Error&) {
    out.clear();
    return false;  // a value that cannot be keyed: no key
  }
  return true;
}

bool IsIndexColumnKey(const TextKeyState& keys, const rt::Variant& value, int32_t columnType, bool descending,
                      const Bytes& keyPart, Bytes& scratch) {
  if (columnType == 4 && value.type() == rt::VarType::Long && !value.isArray()) {
    // The flag, then the four bytes big-endian with the sign bit turned
    // (every bit turned when descending), as PutSignFlipped writes them.
    if (keyPart.size() != 5 || keyPart[0] != (descending ? kFlagDescending : kFlagAscending)) return false;
    uint32_t u = static_cast<uint32_t>(value.long_()) ^ 0x80000000u;
    if (descending) u = ~u;
    return keyPart[1] == static_cast<uint8_t>(u >> 24) && keyPart[2] == static_cast<uint8_t>(u >> 16) &&
           keyPart[3] == static_cast<uint8_t>(u >> 8) && keyPart[4] == static_cast<uint8_t>(u);
  }
  // Text and Memo columns; other types key their own way.
  if ((columnType == 10 || columnType == 12) && !descending && value.isString() && !keyPart.empty() &&
      keyPart[0] == kFlagAscending) {
    std::u16string none;
    if (const std::optional<bool> is =
            TextKeyIs(KeyedText(value, none), keys, std::span<const uint8_t>(keyPart).subspan(1)))
      return *is;
  }
  return EncodeIndexColumnKeyInto(keys, value, columnType, descending, scratch) && scratch == keyPart;
}

bool EncodeIndexKey(const TextKeyState& keys, const storage::TableDescriptor& table, std::span<const rt::Variant> rowValues,
                    std::span<const int16_t> keyColumnNumbers, std::span<const uint8_t> ascendingFlags,
                    int32_t keyColumnCount, uint8_t indexFlags, int32_t dataPage, int16_t rowNumber, Bytes& key) {
  Bytes out;
  out.reserve(kKeyCapacity);
  bool allNull = true;
  for (int32_t k = 0; k < keyColumnCount; ++k) {
    if (static_cast<size_t>(k) >= keyColumnNumbers.size() || static_cast<size_t>(k) >= ascendingFlags.size()) {
      rt::Raise(9, u"");
    }
    const int32_t position = KeyColumnPosition(table, keyColumnNumbers[k]);
    if (position < 0) return false;
    if (static_cast<size_t>(position) >= rowValues.size() || static_cast<size_t>(position) >= table.Columns.size()) {
      rt::Raise(9, u"");
    }
    const rt::Variant& v = rowValues[position];
    const bool ascending = ascendingFlags[k] != 0;
    if (rt::IsNullOrEmpty(v)) {
      out.push_back(ascending ? kNullAscending : kNullDescending);
      continue;
    }
    allNull = false;
    AppendPresentKeyColumn(keys, table.Columns[position].Type, v, !ascending, out);
  }
  if (allNull && (indexFlags & kIndexFlagIgnoreNulls) != 0) return false;
  const auto page = static_cast<uint32_t>(dataPage);
  out.push_back(static_cast<uint8_t>(page >> 16));
  out.push_back(static_cast<uint8_t>(page >> 8));
  out.push_back(static_cast<uint8_t>(page));
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(rowNumber) & 0xFF));
  key = std::move(out);
  return true;
}

int32_t CompareIndexKeys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t m = std::min(a.size(), b.size());
  const int c = m == 0 ? 0 : std::memcmp(a.data(), b.data(), m);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace idx
