// The byte layout of a form's layout Blob and of its TypeInfo stream, named
// once for the reader, the patcher and the report reader.
//
// Blob: 8 bytes not interpreted, the root object's 16-bit type code at
// offset 8, then the item stream. Items are tag words (255 open children:
// word, child count, first child's type code, 8 bytes; 254 open one child:
// word, type code, 6 bytes; 253 end of object, 4 bytes, followed by the next
// sibling's type code when the parent expects one) and property records:
//
//   offset 0  u32 first word (below 4096)
//          4  u16 property id
//          6  u32 data type (1 to 12; 1 flag, 2-4 integers, 10 and 12 text)
//         10  u32 second length word (at most 1048576)
//         14  u32 value length n (fits in what follows)
//         18  n value bytes
//
// All numbers are little-endian. Every reader here takes a position that the
// caller has checked against the array's length.
//
// TypeInfo: entries from offset 32, each a 16-bit type code, six bytes not
// interpreted, the control's name as ANSI characters ended by a zero byte,
// and one more byte that is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace forms {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline constexpr size_t kBlobRecordHeader = 18;
inline constexpr size_t kBlobRootCodeOffset = 8;
inline constexpr size_t kBlobItemsOffset = 10;
inline constexpr uint32_t kTagOpenChildren = 255;
inline constexpr uint32_t kTagOpenChild = 254;
inline constexpr uint32_t kTagEndObject = 253;
inline constexpr uint32_t kBlobTextType = 10;
inline constexpr uint32_t kBlobInt32Type = 4;
inline constexpr int kBlobSlots = 30;

uint32_t BlobU16(ByteView b, size_t p);
// Four bytes; a set top bit reads as 2147483647, so no word is negative.
uint32_t BlobU32(ByteView b, size_t p);
// n = 1 unsigned byte, 2 signed 16-bit, 4 signed 32-bit; false otherwise.
bool BlobIntBySize(ByteView b, size_t p, uint32_t n, int32_t& value);
// n \ 2 UTF-16LE code units, a zero unit kept; an odd last byte ignored.
std::u16string BlobUtf16Text(ByteView b, size_t p, uint32_t n);
bool IsBlobTag(uint32_t word);
bool IsBlobDataType(uint32_t type);
// A property record whose header and value lie inside length; data types
// up to maxDataType (12 for forms; reports accept up to 20).
bool IsBlobPropertyRecord(ByteView b, size_t p, size_t length, uint32_t maxDataType = 12);

enum class SlotClass { None, Text, Integer, Flag };
// The slot 0 to 29 that keeps a property id, or -1; cls is its value class.
int PropertySlotOf(uint32_t id, SlotClass& cls);

// Section slot 0 to 4 of a section type code (152 to 156), else -1.
int SectionSlotOfCode(int32_t code);

// The control type name of a type code ("Label" for 100, ...); empty for a
// code that names no control type.
std::u16string DesignControlTypeName(int32_t code);

struct TypeInfoEntry {
  uint16_t code = 0;
  std::u16string name;
};
// The entries of a TypeInfo stream in stream order; none for a stream
// shorter than 41 bytes. A name that runs to the end of the stream ends there.
std::vector<TypeInfoEntry> ReadTypeInfoEntries(ByteView typeInfo);

}  // namespace forms
