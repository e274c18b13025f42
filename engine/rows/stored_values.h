// Stored forms of single column values: text (compressed or UTF-16), GUIDs,
// NUMERIC values and the fixed-width scalars. The row packer and decoder, the
// long-value code and the index key encoding share these routines.
//
// Readers take a byte array and an offset and return Null when fewer bytes
// than the value's width remain; they never read outside the array.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "engine/storage/bytes.h"

namespace rows {

using storage::Bytes;

// ---- Text ------------------------------------------------------------------

// Compressed form (FF FE, then one byte per character) when compress is set and
// every code unit is 1..255; otherwise UTF-16LE without a marker. The empty
// text is FF FE when compressed, else the single byte 00.
Bytes TextToStoredBytes(std::u16string_view text, bool compress);
// Reads either form; the compressed form may switch between one-byte and
// two-byte mode at every 00 byte.
std::u16string DecodeStoredText(const Bytes& bytes);
std::u16string DecodeStoredText(const uint8_t* data, size_t size);
// The same text written over out, whose storage is reused.
void DecodeStoredTextInto(const uint8_t* data, size_t size, std::u16string& out);
// False for stored text no writer makes: an odd number of bytes of 2-byte
// units (but the one zero byte of an empty text), or a compressed text whose
// 2-byte part is cut short. A row whose
// column boundaries moved (damage) shows it.
bool IsWholeStoredText(const uint8_t* data, size_t size);
// length / 2 UTF-16LE code units from start; "" for a length of 1 or less.
// Units outside the array are not read.
std::u16string DecodeUcs2Bytes(const Bytes& bytes, int32_t start, int32_t length);

// ---- GUID ------------------------------------------------------------------

// "{8-4-4-4-12}" text (braces, hyphens and surrounding blanks optional) to the
// 16 stored bytes: the first three groups little-endian, the rest in text
// order. A text that is not 32 hexadecimal digits gives 16 zeros (groups that
// do not parse stay 0); no error.
std::array<uint8_t, 16> GuidTextToBytes(std::u16string_view text);
// The same, but nullopt unless all 32 digits parse.
std::optional<std::array<uint8_t, 16>> TryGuidTextToBytes(std::u16string_view text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; Null when fewer than 16
// bytes remain from offset.
rt::Variant GuidBytesToText(const Bytes& bytes, int32_t offset);

// ---- NUMERIC ---------------------------------------------------------------

struct NumericWords {
  uint8_t sign = 0;  // 0x80 negative
  int32_t low = 0, middle = 0, high = 0;
};
// The value as Decimal, times 10^scale, rounded half away from zero, split
// into three 32-bit words. Not numeric raises 13; a product beyond the
// Decimal range raises 6.
NumericWords EncodeNumericWords(const rt::Variant& value, int32_t scale);
// A whole number 0..4294967295 to the signed 32-bit value of the same bits.
int32_t UnsignedWordToLong(const rt::Decimal& value);
// 16 bytes: the 16-byte form (scale in byte 2); 17 or more: the 17-byte form
// with the given scale (0 unless within 0..28). Null below 16 bytes.
rt::Variant DecodeNumericValue(const Bytes& bytes, int32_t offset, int32_t scale);
// Writes the 17-byte form (sign, zero word, high, middle, low) at out[0..16].
void PutNumeric17(uint8_t* out, const NumericWords& w);
// Writes the 16-byte form (sign, 0, scale, 0, high, middle, low) at out[0..15].
void PutNumeric16(uint8_t* out, const NumericWords& w, uint8_t scale);

// ---- Fixed-width scalars -----------------------------------------------------

rt::Variant ReadDateValue(const Bytes& bytes, int32_t offset);
rt::Variant ReadSingleValue(const Bytes& bytes, int32_t offset);
rt::Variant ReadDoubleValue(const Bytes& bytes, int32_t offset);
rt::Variant ReadCurrencyValue(const Bytes& bytes, int32_t offset);
rt::Variant ReadBigIntValue(const Bytes& bytes, int32_t offset);

}  // namespace rows
