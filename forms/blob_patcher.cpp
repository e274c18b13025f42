/*
 * Finds one named object in a layout Blob and changes, replaces or adds a single property record
 * in it. FindObjectPropertySpan walks the tags and records to the object's span, and PatchFormBlob
 * then searches that span for the property id. The geometry and caption functions are built on
 * PatchFormBlob. A replacement or insertion can move everything behind it, so offsets hold for one
 * patch only and each call searches the Blob again.
 */
#include "forms/blob_patcher.h"

#include <algorithm>
#include <limits>

#include "automation/text.h"

namespace forms {

namespace {

// Writes the low byte first and drops everything above 16 bits, which lets PutU32 pass its whole
// value for the lower half.
void PutU16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, v);
  PutU16(out, v >> 16);
}
// The cast to unsigned keeps the two's complement pattern: -300 becomes FFFFFED4 and is stored as
// D4 FE FF FF.
Bytes Int32Bytes(int32_t v) {
  Bytes b;
  PutU32(b, static_cast<uint32_t>(v));
  return b;
}

bool NamesMatch(std::u16string_view a, std::u16string_view b) { return rt::TextEquals(rt::Trim(a), rt::Trim(b)); }

// For a later sibling only the 4 tag bytes are counted, so its 2-byte type code falls inside the
// object's span and is stepped over there as bytes that form no record.
size_t TagLength(uint32_t tag) { return tag == kTagOpenChildren ? 8 : tag == kTagOpenChild ? 6 : 4; }

// Adds in 64 bits and clamps, so an edge cannot wrap to the other side: 7 + 2147483647 gives
// 2147483647.
int32_t ClampedSum(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The order of the tests matters: the header must fit before its fields are read, and only then
// can the subtraction in the last line not wrap. With position 20 and limit 50, a value of up to
// 12 bytes is accepted.
bool IsPropertyRecordAt(ByteView blob, size_t position, size_t limit) {
  if (limit > blob.size() || position + kBlobRecordHeader > limit) return false;
  if (!IsBlobDataType(BlobU32(blob, position + 6))) return false;
  const uint32_t n = BlobU32(blob, position + 14);
  return BlobU32(blob, position + 10) == n && n <= limit - position - kBlobRecordHeader;
}

std::u16string ReadUtf16ZText(ByteView blob, size_t start, size_t byteLength) {
  std::u16string text;
  // An odd last byte is left out: 5 bytes give at most two characters.
  for (size_t k = 0; k + 1 < byteLength; k += 2) {
    const char16_t c = static_cast<char16_t>(BlobU16(blob, start + k));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

Bytes TextToUtf16Bytes(std::u16string_view text) { return rt::Utf16LeEncode(text); }

// An object's name is known only once its Name record has been read, so the span is judged when
// the next tag ends it. Any tag ends it, also one that opens a child, so a child's records never
// count as its parent's. The first match wins, and the two out parameters are written only on
// success.
bool FindObjectPropertySpan(ByteView blob, std::u16string_view objectName, size_t& spanStart, size_t& spanEnd) {
  const size_t n = blob.size();
  if (n < kBlobRecordHeader) return false;
  size_t position = kBlobItemsOffset, savedStart = kBlobItemsOffset;
  std::u16string currentName;
  // A blank name matches nothing; otherwise it would hit the first object without a Name record.
  auto matches = [&] { return !rt::Trim(objectName).empty() && NamesMatch(currentName, objectName); };
  while (position + kBlobRecordHeader <= n) {
    const uint32_t code = BlobU32(blob, position);
    if (IsBlobTag(code)) {
      if (matches()) {
        spanStart = savedStart;
        spanEnd = position;
        return true;
      }
      position += TagLength(code);
      savedStart = position;
      currentName.clear();
    } else if (IsPropertyRecordAt(blob, position, n)) {
      const uint32_t length = BlobU32(blob, position + 14);
      if (BlobU16(blob, position + 4) == 20) currentName = ReadUtf16ZText(blob, position + kBlobRecordHeader, length);
      position += kBlobRecordHeader + length;
    } else {
      // Bytes that are neither tag nor record are passed one at a time until an item fits again.
      ++position;
    }
  }
  // The last object may have no tag that the loop still sees, since fewer than 18 bytes can follow
  // its last record. Its span ends where the walk stopped.
  if (matches()) {
    spanStart = savedStart;
    spanEnd = position;
    return true;
  }
  return false;
}

Bytes BuildPropertyRecord(uint16_t propertyId, uint32_t dataType, const Bytes& valueBytes) {
  Bytes r;
  r.reserve(kBlobRecordHeader + valueBytes.size());
  PutU32(r, 0);
  PutU16(r, propertyId);
  PutU32(r, dataType);
  PutU32(r, static_cast<uint32_t>(valueBytes.size()));
  PutU32(r, static_cast<uint32_t>(valueBytes.size()));
  r.insert(r.end(), valueBytes.begin(), valueBytes.end());
  return r;
}

// The position must be the start of a valid record, because the old length is read from its header
// to decide how much to erase.
void ReplacePropertyRecord(Bytes& blob, size_t position, uint16_t propertyId, uint32_t dataType, const Bytes& valueBytes) {
  const size_t oldSize = kBlobRecordHeader + BlobU32(blob, position + 14);
  const Bytes record = BuildPropertyRecord(propertyId, dataType, valueBytes);
  blob.erase(blob.begin() + static_cast<std::ptrdiff_t>(position),
             blob.begin() + static_cast<std::ptrdiff_t>(position + oldSize));
  blob.insert(blob.begin() + static_cast<std::ptrdiff_t>(position), record.begin(), record.end());
}

void InsertBlobBytes(Bytes& blob, size_t position, const Bytes& bytes) {
  if (bytes.empty()) return;
  blob.insert(blob.begin() + static_cast<std::ptrdiff_t>(position), bytes.begin(), bytes.end());
}

bool PatchFormBlob(Bytes& blob, std::u16string_view objectName, uint16_t propertyId, const BlobPatchValue& value) {
  size_t spanStart = 0, spanEnd = 0;
  if (blob.size() < kBlobRecordHeader || !FindObjectPropertySpan(blob, objectName, spanStart, spanEnd)) return false;
  const std::u16string* text = std::get_if<std::u16string>(&value);
  const int32_t number = text ? 0 : std::get<int32_t>(value);
  // Remembers where the object's first record begins, behind any type code, as the place for a
  // property that turns out to be missing.
  size_t firstRecord = spanEnd;
  bool haveFirst = false;
  for (size_t position = spanStart; position + kBlobRecordHeader <= spanEnd;) {
    if (IsBlobTag(BlobU32(blob, position))) break;
    if (!IsPropertyRecordAt(blob, position, spanEnd)) {
      ++position;
      continue;
    }
    const uint32_t length = BlobU32(blob, position + 14);
    if (BlobU16(blob, position + 4) == propertyId) {
      const size_t at = position + kBlobRecordHeader;
      // Text is rewritten as a whole record even when the length is unchanged, so the data type is
      // set to text too.
      if (text) {
        ReplacePropertyRecord(blob, position, propertyId, kBlobTextType, TextToUtf16Bytes(*text));
      } else if (length == 4) {
        const Bytes b = Int32Bytes(number);
        std::copy(b.begin(), b.end(), blob.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (length == 2 && number >= -32768 && number <= 32767) {
        blob[at] = static_cast<uint8_t>(number);
        blob[at + 1] = static_cast<uint8_t>(static_cast<uint32_t>(number) >> 8);
      } else {
        ReplacePropertyRecord(blob, position, propertyId, kBlobInt32Type, Int32Bytes(number));
      }
      // Stops at the first record with this id; the span's end may no longer be right after a
      // replacement.
      return true;
    }
    if (!haveFirst) {
      firstRecord = position;
      haveFirst = true;
    }
    position += kBlobRecordHeader + length;
  }
  if (!haveFirst) return false;
  // Inserting at the start of the span instead would push a later sibling's type code away from
  // its tag.
  InsertBlobBytes(blob, firstRecord,
                  text ? BuildPropertyRecord(propertyId, kBlobTextType, TextToUtf16Bytes(*text))
                       : BuildPropertyRecord(propertyId, kBlobInt32Type, Int32Bytes(number)));
  return true;
}

// The rectangle is written along with the four values because the parser can take position and
// size from the edges. Left 100 and width 1440 store a right edge of 1540. Each missing record is
// added, so a control without stored geometry gains eight.
bool PatchControlGeometry(Bytes& blob, std::u16string_view controlName, int32_t left, int32_t top, int32_t width,
                          int32_t height) {
  bool any = false;
  any |= PatchFormBlob(blob, controlName, 54, left);
  any |= PatchFormBlob(blob, controlName, 141, top);
  any |= PatchFormBlob(blob, controlName, 150, width);
  any |= PatchFormBlob(blob, controlName, 44, height);
  PatchFormBlob(blob, controlName, 586, left);
  PatchFormBlob(blob, controlName, 587, top);
  PatchFormBlob(blob, controlName, 588, ClampedSum(left, width));
  PatchFormBlob(blob, controlName, 589, ClampedSum(top, height));
  return any;
}

// An empty caption is stored as a record of length 0; the record is not removed.
bool PatchControlCaption(Bytes& blob, std::u16string_view controlName, std::u16string_view caption) {
  return PatchFormBlob(blob, controlName, 17, std::u16string(caption));
}

}  // namespace forms
