// Byte buffers and the little helpers every page reader and writer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

using Bytes = std::vector<uint8_t>;

// One page image handed out by reference: the page cache and a
// transaction's pending pages share it, and it is never changed once made (a
// write makes a new one), so a holder may keep it as long as it likes.
using PageRef = std::shared_ptr<const Bytes>;

// Little-endian access to a page buffer. An offset whose bytes fall outside
// the buffer raises error 9 (subscript out of range).
int32_t ReadUInt16LE(const Bytes& buffer, int64_t offset);
void WriteUInt16LE(Bytes& buffer, int64_t offset, int32_t value);
int32_t ReadUInt32LE(const Bytes& buffer, int64_t offset);
void WriteUInt32LE(Bytes& buffer, int64_t offset, int32_t value);

// Unchecked forms for callers that have checked the bounds themselves.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// At most count bytes from start, each turned into one character through the
// ANSI code page (Windows-1252); stops before the first zero byte.
std::u16string BytesToAnsiString(const uint8_t* bytes, size_t size, int64_t start, int64_t count);
inline std::u16string BytesToAnsiString(const Bytes& bytes, int64_t start, int64_t count) {
  return BytesToAnsiString(bytes.data(), bytes.size(), start, count);
}

// One character per 2-byte unit at position, position + 2, ... up to
// position + byteLength - 2; an odd last byte is ignored; "" when
// byteLength <= 0. Units outside the buffer are not read.
std::u16string ReadUcs2Name(const Bytes& bytes, int64_t position, int32_t byteLength);

// Low 16 bits as a signed value: above 32767 becomes value - 65536.
int16_t UInt16ToInteger(int32_t value);

// Unsigned comparison over the shorter length, then the shorter one first.
int CompareKeyBytes(const uint8_t* a, int64_t lengthA, const uint8_t* b, int64_t lengthB);
inline int CompareKeyBytes(const Bytes& a, int64_t lengthA, const Bytes& b, int64_t lengthB) {
  return CompareKeyBytes(a.data(), lengthA, b.data(), lengthB);
}

// Decimal text of a number, no separators ("-12", "544768").
std::u16string Dec(int64_t value);
// Upper-case hexadecimal without leading zeros ("A", "1F").
std::u16string Hex(uint64_t value);

// ASCII text to UTF-16 (for literals built from char constants).
std::u16string Ascii(std::string_view s);

}  // namespace storage
