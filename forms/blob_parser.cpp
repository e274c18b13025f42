/*
 * Splits a Blob's item stream into objects and passes them on for mapping. ParseFormBlob prepares
 * colours, lists and type names, WalkLayoutBlob collects property records in the current object
 * until a tag finishes it, and FinishParsedLayout decides whether the result counts as a form. The
 * BlobParse tables are shared with the mapping, which both fills and reads them, so the order of
 * objects in the stream matters.
 */
#include "forms/blob_parser.h"

#include <memory>

namespace forms {

namespace {

// At this depth an opening tag is no longer followed; its bytes are tried as a record or skipped.
inline constexpr size_t kMaxOpenParents = 32;

// What children still need of their parent after the current object has been overwritten. pending
// counts the children not yet ended, the one being read included.
struct OpenParent {
  int32_t kind = 0;
  int32_t pending = 0;
  int32_t slot = 0;
  std::u16string name;
};

// A section code makes a section under whatever parent. Other objects inherit the parent's slot,
// so a control inside section 2 gets slot 2, and so does a label nested in that control, which
// also receives the control's name.
void InitBlobObject(BlobObject& object, int32_t code, const OpenParent& parent) {
  object = BlobObject{};
  object.TypeCode = code;
  const int section = SectionSlotOfCode(code);
  if (section >= 0) {
    object.Kind = 1;
    object.SlotIndex = section;
  } else if (parent.kind == 0) {
    object.Kind = 2;
    object.SlotIndex = parent.slot;
  } else {
    object.Kind = 3;
    object.SlotIndex = parent.slot;
    if (parent.kind == 3) object.ParentName = parent.name;
  }
}

// A record whose data type does not suit its slot is ignored, so the slot stays unset and the
// mapping can use a default. A repeated property overwrites the earlier one.
void StoreBlobProperty(BlobObject& object, ByteView b, size_t pos, uint32_t id, uint32_t type, uint32_t n) {
  SlotClass cls;
  const int slot = PropertySlotOf(id, cls);
  if (slot < 0) return;
  switch (cls) {
    case SlotClass::Text:
      if (type != 10 && type != 12) return;
      object.TextValue[slot] = BlobUtf16Text(b, pos, n);
      object.HasValue[slot] = true;
      return;
    case SlotClass::Integer: {
      int32_t v = 0;
      if (type < 2 || type > 4 || !BlobIntBySize(b, pos, n, v)) return;
      object.IntValue[slot] = v;
      object.HasValue[slot] = true;
      return;
    }
    case SlotClass::Flag:
      if (type != 1) return;
      // The length is tested first, because with n = 0 the byte at pos is not part of this record.
      object.IntValue[slot] = n == 0 ? 0 : (b[pos] != 0 ? 1 : 0);
      object.HasValue[slot] = true;
      return;
    case SlotClass::None:
      return;
  }
}

OpenParent ParentOf(const BlobObject& object, uint32_t pending) {
  // A count of 0 is raised to 1, since the tag carries a first child's code in any case.
  return OpenParent{object.Kind, static_cast<int32_t>(pending == 0 ? 1 : pending), object.SlotIndex,
                    object.TextValue[0]};
}

}  // namespace

std::vector<std::pair<std::u16string, std::u16string>> TypeInfoNameList(ByteView typeInfo) {
  std::vector<std::pair<std::u16string, std::u16string>> list;
  for (TypeInfoEntry& e : ReadTypeInfoEntries(typeInfo)) {
    // Only the low byte counts: 0x0164 becomes 0x64, which is 100, a Label.
    std::u16string typeName = DesignControlTypeName(e.code & 255);
    if (!e.name.empty() && !typeName.empty()) list.emplace_back(std::move(e.name), std::move(typeName));
  }
  return list;
}

bool WalkLayoutBlob(ByteView blob, BlobParse& parse, FormLayout& layout, const BlobWalkRules& rules) {
  const size_t length = blob.size();
  if (length < kBlobItemsOffset) return false;
  BlobObject current;
  current.TypeCode = static_cast<int32_t>(BlobU16(blob, kBlobRootCodeOffset));
  std::vector<OpenParent> stack;
  bool inObject = true;
  bool done = false;
  size_t p = kBlobItemsOffset;
  // Call this only after IsBlobPropertyRecord has accepted p, which puts the value inside the
  // Blob. A 4-byte value moves p by 22.
  auto storeRecord = [&] {
    const uint32_t n = BlobU32(blob, p + 14);
    StoreBlobProperty(current, blob, p + kBlobRecordHeader, BlobU16(blob, p + 4), BlobU32(blob, p + 6), n);
    p += kBlobRecordHeader + n;
  };
  while (p + 4 <= length && !done) {
    // A tag word is below 4096 and can also begin a plausible record, so the order of the two
    // tests decides how such bytes are read.
    if (rules.recordsFirst && IsBlobPropertyRecord(blob, p, length, rules.maxDataType)) {
      storeRecord();
      continue;
    }
    const uint32_t v = BlobU32(blob, p);
    if (v == kTagOpenChildren && p + 8 <= length && stack.size() < kMaxOpenParents) {
      // The parent has to be mapped before InitBlobObject clears it for the first child.
      MapBlobObject(current, layout, parse);
      stack.push_back(ParentOf(current, BlobU16(blob, p + 4)));
      InitBlobObject(current, static_cast<int32_t>(BlobU16(blob, p + 6)), stack.back());
      p += 8;
    } else if (v == kTagOpenChild && p + 6 <= length && stack.size() < kMaxOpenParents) {
      MapBlobObject(current, layout, parse);
      stack.push_back(ParentOf(current, 1));
      InitBlobObject(current, static_cast<int32_t>(BlobU16(blob, p + 4)), stack.back());
      p += 6;
    } else if (v == kTagEndObject) {
      MapBlobObject(current, layout, parse);
      inObject = false;
      p += 4;
      while (!stack.empty()) {
        // With two children, the first end tag leaves 1 and the sibling's code follows. The second
        // leaves 0, so the parent is popped and in turn counted off as an ended child of its own
        // parent, without an end tag of its own.
        if (--stack.back().pending > 0) {
          if (p + 2 > length) {
            // The sibling's code is cut off, so emptying the stack ends the walk.
            stack.clear();
          } else {
            InitBlobObject(current, static_cast<int32_t>(BlobU16(blob, p)), stack.back());
            inObject = true;
            p += 2;
          }
          break;
        }
        stack.pop_back();
      }
      done = stack.empty() && !inObject;
    } else if (!rules.recordsFirst && IsBlobPropertyRecord(blob, p, length, rules.maxDataType)) {
      storeRecord();
    } else {
      // Moves at least one byte, so the walk cannot stall, then on to the next tag or plausible
      // record.
      ++p;
      while (p + 4 <= length && !IsBlobTag(BlobU32(blob, p)) &&
             !IsBlobPropertyRecord(blob, p, length, rules.maxDataType))
        ++p;
    }
  }
  // False after a final end tag, which keeps that object from being mapped twice.
  if (inObject) MapBlobObject(current, layout, parse);
  return true;
}

bool FinishParsedLayout(FormLayout& layout) {
  // Controls can lie in slot 0 without a section object for it, for instance directly under the
  // form.
  if (!layout.SectionPresent[0])
    for (int32_t i = 0; i < layout.ControlCount; ++i)
      if (layout.Controls[i].Section == 0) {
        layout.SectionPresent[0] = true;
        break;
      }
  for (bool present : layout.SectionPresent)
    if (present) return true;
  return layout.ControlCount > 0;
}

bool ParseFormBlob(ByteView blob, ByteView typeInfo, FormLayout& layout) {
  // Done before the length check, so a Blob that is too short still leaves white sections and
  // empty lists.
  for (int32_t& c : layout.SectionBackColor) c = kWhite;
  DefaultedProps& defaulted = layout.Defaulted;
  defaulted.Clear();
  if (blob.size() < kBlobItemsOffset) return false;
  // The tables hold 256 objects with 30 strings each, 7680 in all, which is a lot for a stack
  // frame.
  auto parse = std::make_unique<BlobParse>();
  parse->TypeInfoNames = TypeInfoNameList(typeInfo);
  parse->Defaulted = &defaulted;
  // The result can be ignored, as the one cause of false, a short Blob, was ruled out above.
  WalkLayoutBlob(blob, *parse, layout, BlobWalkRules{});
  return FinishParsedLayout(layout);
}

}  // namespace forms
