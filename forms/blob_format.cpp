/*
 * Decodes the small pieces that Blobs and TypeInfo streams are made of: numbers, text, record
 * headers, and the codes that stand for slots and control types. The functions keep no state and
 * work on a view and a position. The number readers expect their bytes to lie inside the view; for
 * a property record, IsBlobPropertyRecord establishes that before the value is read.
 */
#include "forms/blob_format.h"

#include "automation/text.h"

namespace forms {

uint32_t BlobU16(ByteView b, size_t p) { return static_cast<uint32_t>(b[p]) | (static_cast<uint32_t>(b[p + 1]) << 8); }

uint32_t BlobU32(ByteView b, size_t p) {
  // The saturated value fails the limits on the first word and the second length in
  // IsBlobPropertyRecord.
  if (b[p + 3] & 0x80) return 2147483647u;
  return BlobU16(b, p) | (BlobU16(b, p + 2) << 16);
}

bool BlobIntBySize(ByteView b, size_t p, uint32_t n, int32_t& value) {
  switch (n) {
    case 1:
      value = b[p];
      return true;
    case 2:
      // The cast extends the sign: bytes FF FF give -1, while the single byte FF above gives 255.
      value = static_cast<int16_t>(static_cast<uint16_t>(BlobU16(b, p)));
      return true;
    case 4:
      // Built from two BlobU16 reads because BlobU32 would turn a negative number into 2147483647.
      value = static_cast<int32_t>(BlobU16(b, p) | (BlobU16(b, p + 2) << 16));
      return true;
    default:
      value = 0;
      return false;
  }
}

std::u16string BlobUtf16Text(ByteView b, size_t p, uint32_t n) {
  std::u16string text;
  text.reserve(n / 2);
  for (uint32_t k = 0; k + 1 < n; k += 2) text.push_back(static_cast<char16_t>(BlobU16(b, p + k)));
  return text;
}

bool IsBlobTag(uint32_t word) { return word == kTagEndObject || word == kTagOpenChild || word == kTagOpenChildren; }

bool IsBlobDataType(uint32_t type) { return type >= 1 && type <= 12; }

bool IsBlobPropertyRecord(ByteView b, size_t p, size_t length, uint32_t maxDataType) {
  // Comes first because the reads below need the 18 header bytes.
  if (length > b.size() || p + kBlobRecordHeader > length) return false;
  if (BlobU32(b, p) >= 4096) return false;
  const uint32_t type = BlobU32(b, p + 6);
  if (type < 1 || type > maxDataType) return false;
  if (BlobU32(b, p + 10) > 1048576) return false;
  // The subtraction cannot wrap after the first check. With length 100 and p 60, a value of up to
  // 22 bytes fits.
  return BlobU32(b, p + 14) <= length - (p + kBlobRecordHeader);
}

int PropertySlotOf(uint32_t id, SlotClass& cls) {
  // The position of an id is its slot, and the mapping uses those positions as plain numbers, so
  // the order must not change. Slots 0 to 10 are text, 11 to 25 integers, 26 to 29 flags; id 150
  // is at 13, an integer.
  static constexpr uint16_t kIds[kBlobSlots] = {20,  17,  27,  91,  18,  132, 50,  49,  126, 156, 34,  54,  141, 150, 44,
                                                13,  70,  147, 28,  204, 35,  37,  586, 587, 588, 589, 19,  279, 326, 315};
  int slot = -1;
  // Shares slot 29 with id 315, so the later stored record of the two wins.
  if (id == 362) slot = 29;
  for (int i = 0; i < kBlobSlots && slot < 0; ++i)
    if (kIds[i] == id) slot = i;
  cls = slot < 0 ? SlotClass::None : slot <= 10 ? SlotClass::Text : slot <= 25 ? SlotClass::Integer : SlotClass::Flag;
  return slot;
}

int SectionSlotOfCode(int32_t code) { return code >= 152 && code <= 156 ? code - 152 : -1; }

std::u16string DesignControlTypeName(int32_t code) {
  switch (code) {
    case 100: return u"Label";
    case 101: return u"Rectangle";
    case 102: return u"Line";
    case 103: return u"Image";
    case 104: return u"CommandButton";
    case 105: return u"OptionButton";
    case 106: return u"CheckBox";
    case 107: return u"OptionGroup";
    case 108: return u"BoundObjectFrame";
    case 109: return u"TextBox";
    case 110: return u"ListBox";
    case 111: return u"ComboBox";
    case 112: return u"Subform";
    case 114: return u"ObjectFrame";
    case 118: return u"PageBreak";
    case 119: return u"CustomControl";
    case 122: return u"ToggleButton";
    case 123: return u"TabCtl";
    case 124: return u"Page";
    case 126: return u"Attachment";
    case 127: return u"EmptyCell";
    case 128: return u"WebBrowser";
    case 129: return u"NavigationControl";
    case 130: return u"NavigationButton";
    case 131: return u"Chart";
    case 132: return u"Edge";
    default: return {};
  }
}

std::vector<TypeInfoEntry> ReadTypeInfoEntries(ByteView typeInfo) {
  std::vector<TypeInfoEntry> entries;
  const size_t length = typeInfo.size();
  // 32 leading bytes, 8 bytes of entry header and at least one byte of name.
  if (length < 41) return entries;
  size_t p = 32;
  while (p + 8 <= length - 1) {
    TypeInfoEntry e;
    e.code = static_cast<uint16_t>(BlobU16(typeInfo, p));
    p += 8;
    const size_t start = p;
    while (p < length && typeInfo[p] != 0) ++p;
    e.name = rt::FromAnsi(typeInfo.subspan(start, p - start));
    // May step past the end after an unterminated name; the loop condition then stops the loop.
    p += 2;  // the zero byte and the byte after it
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace forms
