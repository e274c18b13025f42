/*
 * Converts single column values between the bytes kept in a row and the program's own types. Text,
 * GUIDs and NUMERIC values go both ways, while dates, floats, currency and big integers are only
 * read here. The offset-based value readers first ask Remaining how many bytes are left and give
 * Null when the value does not fit. Compressed text has one walker, shared by the decoder and the
 * wholeness check, so the two agree on mode switches. NUMERIC values pass through NumericWords, a
 * sign and a 96-bit magnitude, before being laid out in 16 or 17 bytes. No state is kept between
 * calls.
 */
#include "engine/rows/stored_values.h"

#include <bit>
#include <cstring>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"

// Scalars are copied byte for byte: the stored form is little-endian.
static_assert(std::endian::native == std::endian::little);

namespace rows {

namespace {

// These two bytes open a compressed text; text without them is read as 2-byte units.
constexpr uint8_t kMarker0 = 0xFF;
constexpr uint8_t kMarker1 = 0xFE;

// Bytes available from offset, 0 when the offset lies outside.
int64_t Remaining(const Bytes& b, int32_t offset) {
  // An offset equal to the size passes this test and yields 0 from the subtraction. The negative
  // check must come first, since the cast would turn -1 into a huge size.
  if (offset < 0 || static_cast<size_t>(offset) > b.size()) return 0;
  return static_cast<int64_t>(b.size()) - offset;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// U+3000 is the ideographic space, accepted around a GUID like an ordinary blank.
bool IsGuidBlank(char16_t c) { return c == u' ' || c == 0x3000; }

// Parses the GUID text into out; returns the number of groups that failed to
// parse, or -1 when the digit count is not 32.
int ParseGuid(std::u16string_view text, std::array<uint8_t, 16>& out) {
  // Cleared first, so a wrong digit count leaves 16 zeros and a bad group leaves its own byte 0.
  out.fill(0);
  size_t b = 0, e = text.size();
  while (b < e && IsGuidBlank(text[b])) ++b;
  while (e > b && IsGuidBlank(text[e - 1])) --e;
  // Braces and hyphens are dropped wherever they stand; their positions are not checked. Any other
  // character counts as a digit here and is judged in the loop below.
  std::u16string digits;
  for (size_t i = b; i < e; ++i) {
    char16_t c = text[i];
    if (c != u'{' && c != u'}' && c != u'-') digits.push_back(c);
  }
  if (digits.size() != 32) return -1;
  // Group g (0-based) of the text goes to byte kPlace[g].
  static constexpr int kPlace[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  int bad = 0;
  for (int g = 0; g < 16; ++g) {
    int hi = HexDigit(digits[2 * g]), lo = HexDigit(digits[2 * g + 1]);
    if (hi < 0 || lo < 0) {
      ++bad;
      continue;
    }
    // Reverses the bytes within each of the first three groups: the text 01234567 is stored as 67
    // 45 23 01.
    out[kPlace[g]] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return bad;
}

// Writes exactly the given number of digits, highest first, padded with zeros: 0x1A with 4 digits
// gives 001A.
void AppendHex(std::u16string& s, uint64_t v, int digits) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

uint32_t Word(const uint8_t* p) { return static_cast<uint32_t>(storage::Le32(p)); }

}  // namespace

// ---- Text --------------------------------------------------------------------

Bytes TextToStoredBytes(std::u16string_view text, bool compress) {
  // Handled apart because the uncompressed form would otherwise come out with no bytes at all.
  if (text.empty()) return compress ? Bytes{kMarker0, kMarker1} : Bytes{0};
  if (compress) {
    bool narrow = true;
    for (char16_t c : text) {
      // A zero byte would act as a mode switch when read back, and a unit above 255 does not fit
      // one byte. A single such character sends the whole text to the 2-byte form; the writer
      // never mixes modes.
      if (c < 1 || c > 255) {
        narrow = false;
        break;
      }
    }
    if (narrow) {
      Bytes out;
      out.reserve(text.size() + 2);
      out.push_back(kMarker0);
      out.push_back(kMarker1);
      for (char16_t c : text) out.push_back(static_cast<uint8_t>(c));
      return out;
    }
  }
  Bytes out(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) storage::PutLe16(out.data() + 2 * i, text[i]);
  return out;
}

namespace {

// Walks a compressed text after its marker: one code unit per byte, a zero
// byte switching to 2-byte units and back (the switch test comes first in
// both modes); each unit goes to put. False when a 2-byte unit is cut short
// at the end (it is passed over).
template <class Put>
bool WalkCompressedText(const uint8_t* data, size_t n, Put put) {
  bool wide = false;
  size_t i = 2;
  while (i < n) {
    // FF FE 41 00 42 01 gives "A", then a switch, then U+0142. Because this test also comes first
    // in wide mode, a 2-byte unit whose low byte is 00, such as U+0100, cannot be expressed there:
    // it reads as a switch back.
    if (data[i] == 0) {
      wide = !wide;
      ++i;
    } else if (!wide) {
      put(data[i]);
      ++i;
    } else if (n - i >= 2) {
      put(storage::Le16(data + i));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void DecodeStoredTextInto(const uint8_t* data, size_t n, std::u16string& out) {
  if (n >= 2 && data[0] == kMarker0 && data[1] == kMarker1) {
    // Without a mode switch every byte is one code unit.
    if (!std::memchr(data + 2, 0, n - 2)) {
      // The common case, handled without the walker. It also covers a bare marker, which gives the
      // empty text.
      out.resize(n - 2);
      for (size_t i = 2; i < n; ++i) out[i - 2] = data[i];
      return;
    }
    // At most one code unit per byte after the marker: written in place, then cut.
    out.resize(n - 2);
    char16_t* to = out.data();
    WalkCompressedText(data, n, [&](char16_t c) { *to++ = c; });
    out.resize(static_cast<size_t>(to - out.data()));
    return;
  }
  // A last odd byte is dropped: 41 00 42 gives "A", and the single 00 of an empty text gives "".
  out.resize(n / 2);
  for (size_t i = 0; i + 1 < n; i += 2) out[i / 2] = storage::Le16(data + i);
}

bool IsWholeStoredText(const uint8_t* data, size_t n) {
  // One zero byte is the empty text uncompressed (TextToStoredBytes).
  if (n < 2 || data[0] != kMarker0 || data[1] != kMarker1) return n % 2 == 0 || (n == 1 && data[0] == 0);
  // The walk runs only for its verdict, so its units are discarded. Without a zero byte there is
  // no wide part that could be cut short.
  return !std::memchr(data + 2, 0, n - 2) || WalkCompressedText(data, n, [](char16_t) {});
}

std::u16string DecodeStoredText(const uint8_t* data, size_t n) {
  std::u16string out;
  DecodeStoredTextInto(data, n, out);
  return out;
}

std::u16string DecodeStoredText(const Bytes& bytes) { return DecodeStoredText(bytes.data(), bytes.size()); }

std::u16string DecodeUcs2Bytes(const Bytes& bytes, int32_t start, int32_t length) {
  if (length <= 1 || start < 0) return {};
  std::u16string out;
  for (int64_t i = 0; i < length / 2; ++i) {
    // Computed in 64 bits, so a start near the top of the int32 range cannot overflow before the
    // bounds test.
    int64_t p = int64_t{start} + 2 * i;
    if (p + 2 > static_cast<int64_t>(bytes.size())) break;
    out.push_back(storage::Le16(bytes.data() + p));
  }
  return out;
}

// ---- GUID --------------------------------------------------------------------

std::array<uint8_t, 16> GuidTextToBytes(std::u16string_view text) {
  std::array<uint8_t, 16> out;
  // The count of bad groups is deliberately unused; TryGuidTextToBytes is the variant that reports
  // it.
  ParseGuid(text, out);
  return out;
}

std::optional<std::array<uint8_t, 16>> TryGuidTextToBytes(std::u16string_view text) {
  std::array<uint8_t, 16> out;
  if (ParseGuid(text, out) != 0) return std::nullopt;
  return out;
}

rt::Variant GuidBytesToText(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 16) return rt::Variant::Null();
  const uint8_t* p = bytes.data() + offset;
  std::u16string s = u"{";
  // The undoing of kPlace: reading the first three groups as little-endian numbers and printing
  // them highest digit first restores the text order.
  AppendHex(s, Word(p), 8);
  s.push_back(u'-');
  AppendHex(s, storage::Le16(p + 4), 4);
  s.push_back(u'-');
  AppendHex(s, storage::Le16(p + 6), 4);
  s.push_back(u'-');
  AppendHex(s, p[8], 2);
  AppendHex(s, p[9], 2);
  s.push_back(u'-');
  for (int i = 10; i < 16; ++i) AppendHex(s, p[i], 2);
  s.push_back(u'}');
  return rt::Variant(std::move(s));
}

// ---- NUMERIC -----------------------------------------------------------------

NumericWords EncodeNumericWords(const rt::Variant& value, int32_t scale) {
  NumericWords w;
  rt::Decimal d = rt::ToDecimal(value);
  // The sign is taken off first, so that adding one half and truncating rounds away from zero on
  // both sides. For -1.25 at scale 1: 1.25 x 10 + 0.5 = 13.0, stored as 13 with sign 0x80.
  if (d.negative() && !d.IsZero()) {
    w.sign = 0x80;
    d = -d;
  }
  rt::Decimal f = rt::Decimal::FromInt64(1);
  rt::Decimal ten = rt::Decimal::FromInt64(10);
  for (int32_t i = 0; i < scale; ++i) f = f * ten;
  rt::Decimal half = rt::Decimal::FromParts(false, 0, 0, 5, 1);
  rt::Decimal t = (d * f + half).Truncate();
  // t is a whole number (scale 0): its 96-bit magnitude is the three words.
  w.low = static_cast<int32_t>(t.lo());
  w.middle = static_cast<int32_t>(t.mid());
  w.high = static_cast<int32_t>(t.hi());
  return w;
}

int32_t UnsignedWordToLong(const rt::Decimal& value) {
  int64_t v = value.ToInt64();
  // Values from 2^31 up wrap to the negative number with the same bits: 4294967295 becomes -1.
  if (v >= 2147483648LL) v -= 4294967296LL;
  return static_cast<int32_t>(v);
}

// The form is chosen by how many bytes remain, not by a tag. A 16-byte value must therefore end
// the array; with even one byte after it, it would be read as the 17-byte form.
rt::Variant DecodeNumericValue(const Bytes& bytes, int32_t offset, int32_t scaleArg) {
  int64_t a = Remaining(bytes, offset);
  if (a < 16) return rt::Variant::Null();
  const uint8_t* p = bytes.data() + offset;
  uint8_t sign = p[0];
  int s = 0;
  uint32_t hi, mid, lo;
  if (a >= 17) {
    s = (scaleArg >= 0 && scaleArg <= 28) ? scaleArg : 0;
    // Two word orders occur in the 17-byte form. The words are taken low first only when the word
    // at 1 is set and the word at 13 is zero. PutNumeric17 leaves the word at 1 zero, so what it
    // writes is read high first.
    if (Word(p + 13) != 0 || Word(p + 1) == 0) {
      hi = Word(p + 5), mid = Word(p + 9), lo = Word(p + 13);
    } else {
      lo = Word(p + 1), mid = Word(p + 5), hi = Word(p + 9);
    }
  } else {
    s = p[2];
    hi = Word(p + 4), mid = Word(p + 8), lo = Word(p + 12);
  }
  if (s < 0 || s > 28) s = 0;  // no scaling outside 1..28
  bool negative = (sign & 0x80) != 0;
  bool zero = hi == 0 && mid == 0 && lo == 0;
  // A zero magnitude drops the sign, so no negative zero comes out.
  return rt::Variant(rt::Decimal::FromParts(negative && !zero, hi, mid, lo, s));
}

void PutNumeric17(uint8_t* out, const NumericWords& w) {
  // Clears bytes 1 to 4 as well, which DecodeNumericValue relies on to recognise the word order.
  std::memset(out, 0, 17);
  out[0] = w.sign;
  storage::PutLe32(out + 5, static_cast<uint32_t>(w.high));
  storage::PutLe32(out + 9, static_cast<uint32_t>(w.middle));
  storage::PutLe32(out + 13, static_cast<uint32_t>(w.low));
}

// Carries the scale in byte 2, so the reader needs none passed in; the 17-byte form leaves it to
// the column's definition.
void PutNumeric16(uint8_t* out, const NumericWords& w, uint8_t scale) {
  std::memset(out, 0, 16);
  out[0] = w.sign;
  out[2] = scale;
  storage::PutLe32(out + 4, static_cast<uint32_t>(w.high));
  storage::PutLe32(out + 8, static_cast<uint32_t>(w.middle));
  storage::PutLe32(out + 12, static_cast<uint32_t>(w.low));
}

// ---- Scalars -------------------------------------------------------------------

rt::Variant ReadDateValue(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 8) return rt::Variant::Null();
  double d;
  // Copied rather than read through a cast pointer, since offset need not be aligned for a double.
  std::memcpy(&d, bytes.data() + offset, 8);
  // Eight bytes that form no valid date, such as 1e300, also give Null.
  if (!rt::IsValidDateSerial(d)) return rt::Variant::Null();
  return rt::Variant::FromDate(d);
}

rt::Variant ReadSingleValue(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 4) return rt::Variant::Null();
  float f;
  std::memcpy(&f, bytes.data() + offset, 4);
  return rt::Variant(f);
}

rt::Variant ReadDoubleValue(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 8) return rt::Variant::Null();
  double d;
  std::memcpy(&d, bytes.data() + offset, 8);
  return rt::Variant(d);
}

rt::Variant ReadCurrencyValue(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 8) return rt::Variant::Null();
  int64_t v;
  std::memcpy(&v, bytes.data() + offset, 8);
  // Raw units are ten-thousandths: a stored -123456 means -12.3456.
  return rt::Variant(rt::Currency::FromRaw(v));
}

rt::Variant ReadBigIntValue(const Bytes& bytes, int32_t offset) {
  if (Remaining(bytes, offset) < 8) return rt::Variant::Null();
  int64_t v;
  std::memcpy(&v, bytes.data() + offset, 8);
  return rt::Variant(v);
}

}  // namespace rows
