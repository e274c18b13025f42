// Patching single property records of one named object inside a form's
// layout Blob (blob_format.h), every other byte kept as stored, so that
// everything the designer does not know about survives a save.
//
// An object is found by its Name record (id 20); its span runs from the
// first byte after the tag that began it (for a later sibling, its 2-byte
// type code comes first) to the next tag. A property is patched in place when
// its record holds a value of the same size, replaced when the size changes,
// and added as the object's first property record when it is missing.
//
// Numbers are written as two's complement, as the reader reads them: a
// 4-byte record takes any 32-bit value, a 2-byte record a value of -32768 to
// 32767 (a value outside that range replaces it with a 4-byte record of data
// type 4). Texts are written as their UTF-16LE code units without a
// terminator, so a patched caption reads back exactly as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "forms/blob_format.h"

namespace forms {

using BlobPatchValue = std::variant<std::u16string, int32_t>;

// Left, Top, Width and Height (ids 54, 141, 150, 44), then the layout
// rectangle (586 to 589: left, top, right edge, bottom edge); true when one
// of the first four was patched.
bool PatchControlGeometry(Bytes& blob, std::u16string_view controlName, int32_t left, int32_t top, int32_t width,
                          int32_t height);
bool PatchControlCaption(Bytes& blob, std::u16string_view controlName, std::u16string_view caption);
// True when the property was replaced or added; false (the Blob unchanged)
// when no object carries the name or the Blob is shorter than 18 bytes.
bool PatchFormBlob(Bytes& blob, std::u16string_view objectName, uint16_t propertyId, const BlobPatchValue& value);

bool FindObjectPropertySpan(ByteView blob, std::u16string_view objectName, size_t& spanStart, size_t& spanEnd);
void ReplacePropertyRecord(Bytes& blob, size_t position, uint16_t propertyId, uint32_t dataType, const Bytes& valueBytes);
Bytes BuildPropertyRecord(uint16_t propertyId, uint32_t dataType, const Bytes& valueBytes);
void InsertBlobBytes(Bytes& blob, size_t position, const Bytes& bytes);
// The patcher's record test: header and value inside limit, data type 1 to
// 12, both length words equal.
bool IsPropertyRecordAt(ByteView blob, size_t position, size_t limit);
// UTF-16LE code units up to the first zero unit or the end.
std::u16string ReadUtf16ZText(ByteView blob, size_t start, size_t byteLength);
Bytes TextToUtf16Bytes(std::u16string_view text);

}  // namespace forms
