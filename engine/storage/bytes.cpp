/*
 * Turns page bytes into numbers and text and back. The checked readers and writers pass offset and
 * width through one range check before the header's unchecked little-endian helpers touch memory.
 * The text decoders instead stop at the buffer's end, so a name cut short comes back shorter and
 * raises nothing.
 */
#include "engine/storage/bytes.h"

#include "automation/error.h"

namespace storage {

namespace {

// For size 6 and width 2, offset 4 passes (4 + 2 = 6) and offset 5 raises.
void CheckRange(size_t size, int64_t offset, int width) {
  if (offset < 0 || offset + width > static_cast<int64_t>(size)) rt::Raise(9, u"");
}

// Windows-1252 for the bytes 0x80..0x9F; the rest map to the same code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

int32_t ReadUInt16LE(const Bytes& buffer, int64_t offset) {
  CheckRange(buffer.size(), offset, 2);
  return Le16(buffer.data() + offset);
}

void WriteUInt16LE(Bytes& buffer, int64_t offset, int32_t value) {
  CheckRange(buffer.size(), offset, 2);
  PutLe16(buffer.data() + offset, static_cast<uint32_t>(value) & 0xFFFF);
}

// The result is signed, so values from 0x80000000 up come back negative: the bytes FE FF FF FF
// read as -2.
int32_t ReadUInt32LE(const Bytes& buffer, int64_t offset) {
  CheckRange(buffer.size(), offset, 4);
  return Le32(buffer.data() + offset);
}

void WriteUInt32LE(Bytes& buffer, int64_t offset, int32_t value) {
  CheckRange(buffer.size(), offset, 4);
  PutLe32(buffer.data() + offset, static_cast<uint32_t>(value));
}

std::u16string BytesToAnsiString(const uint8_t* bytes, size_t size, int64_t start, int64_t count) {
  std::u16string out;
  if (start < 0) return out;
  for (int64_t i = start; i < start + count && i < static_cast<int64_t>(size); ++i) {
    uint8_t b = bytes[i];
    if (b == 0) break;
    out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::u16string ReadUcs2Name(const Bytes& bytes, int64_t position, int32_t byteLength) {
  std::u16string out;
  if (byteLength <= 0 || position < 0) return out;
  // Byte length 5 at position 0 gives the units at 0 and 2; at 4 the test 6 <= 5 fails, which
  // drops the odd byte.
  for (int64_t p = position; p + 2 <= position + byteLength; p += 2) {
    if (p + 2 > static_cast<int64_t>(bytes.size())) break;
    out.push_back(static_cast<char16_t>(Le16(bytes.data() + p)));
  }
  return out;
}

int16_t UInt16ToInteger(int32_t value) {
  int32_t v = value & 0xFFFF;
  return static_cast<int16_t>(v > 32767 ? v - 65536 : v);
}

int CompareKeyBytes(const uint8_t* a, int64_t lengthA, const uint8_t* b, int64_t lengthB) {
  int64_t n = lengthA < lengthB ? lengthA : lengthB;
  for (int64_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  // Reached when one key is a prefix of the other: {1, 2} sorts before {1, 2, 0}.
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

std::u16string Dec(int64_t value) {
  std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

std::u16string Hex(uint64_t value) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  // The test comes after the first digit, so 0 gives "0". For 0x1F the F is written first, then 1
  // is put in front.
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace storage
