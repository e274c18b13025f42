// Reading a form's layout Blob (blob_format.h) into a FormLayout.
//
// The walk keeps one current object and a stack of at most 32 open parents.
// Every object is handed to the mapping (MapBlobObject) exactly once: a
// parent when its children open, a leaf at its end tag, the last object at
// the end of a truncated Blob. Bytes that are neither tags nor plausible
// property records are skipped one at a time; no read ever passes the end of
// either array.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "forms/blob_format.h"
#include "forms/form_layout.h"

namespace objects {
class Database;
}

namespace forms {

// The object being read: kind 0 the form (root), 1 a section, 2 a form-level
// object, 3 a nested object.
struct BlobObject {
  int32_t TypeCode = 0;
  int32_t Kind = 0;
  int32_t SlotIndex = 0;
  std::u16string ParentName;  // Name of the enclosing object when that is of kind 3
  std::array<bool, kBlobSlots> HasValue{};
  std::array<int32_t, kBlobSlots> IntValue{};
  std::array<std::u16string, kBlobSlots> TextValue{};
};

// The working tables of one parse.
struct BlobParse {
  std::array<BlobObject, 256> TypeDefaults{};
  std::array<bool, 256> TypeDefaultPresent{};
  std::vector<std::pair<std::u16string, std::u16string>> TypeInfoNames;  // (control name, type name)
  DefaultedProps* Defaulted = nullptr;  // where the mapping records defaulted properties
};

inline constexpr int32_t kMaxLayoutControls = 2000;

// Walks the Blob into the (freshly reset) layout and fills the process's
// defaulted-property lists. True when a section slot is present or a
// control was read.
bool ParseFormBlob(ByteView blob, ByteView typeInfo, FormLayout& layout);

// How a report Blob differs from a form Blob: records are tested before tags,
// data types go up to 20, and the defaulted-property lists are left alone.
struct BlobWalkRules {
  bool recordsFirst = false;
  uint32_t maxDataType = 12;
};
// The walk of ParseFormBlob under those rules, up to and including the
// mapping of the last open object. False for a Blob shorter than 10 bytes.
bool WalkLayoutBlob(ByteView blob, BlobParse& parse, FormLayout& layout, const BlobWalkRules& rules);
// The (name, type name) pairs of the TypeInfo stream whose type code's low
// byte names a control type.
std::vector<std::pair<std::u16string, std::u16string>> TypeInfoNameList(ByteView typeInfo);
// The closing step: Detail becomes present when a control lies in slot 0;
// true when a section is present or a control was read.
bool FinishParsedLayout(FormLayout& layout);

// ---- The mapping of one finished object ----
void MapBlobObject(const BlobObject& object, FormLayout& layout, BlobParse& parse);
void AppendDefaultedProp(std::u16string& list, std::u16string_view name);
std::u16string GuessControlType(const BlobObject& object);
int32_t DefaultControlSize(std::u16string_view typeName, std::u16string_view caption, bool wantWidth);

}  // namespace forms
