// The Dictionary: items under unique text keys, in insertion order.
//
// Keys are texts: a key of another kind is converted with the variant
// conversion to String (ToText), so d(1) and d("1") are one entry; a Null key
// raises 94. CompareMode 0 (the default) compares keys exactly, CompareMode 1
// without regard to case, width and kana. Reading Item of a missing key gives
// Empty and adds nothing; writing it adds the key at the end; overwriting an
// item keeps its place. Errors: Add of a key already held raises 457, Remove
// of a missing key raises 5. For Each walks the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/collection.h"
#include "automation/dispatch.h"
#include "automation/variant.h"

namespace rt {

class Dictionary : public Object {
 public:
  static constexpr int32_t kBinaryCompare = 0;
  static constexpr int32_t kTextCompare = 1;

  static std::shared_ptr<Dictionary> Make() { return std::make_shared<Dictionary>(); }

  std::u16string TypeName() const override { return u"Dictionary"; }
  Variant Invoke(std::u16string_view name, CallKind kind, Args args) override;
  bool Enumerate(std::vector<Variant>& out) const override;

  void Add(const Variant& key, Variant item);
  bool Exists(const Variant& key) const;
  Variant Item(const Variant& key) const;
  void SetItem(const Variant& key, Variant item);
  void Remove(const Variant& key);
  void RemoveAll() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // The keys as a 0-based Variant array of Strings (upper bound -1 when empty).
  Array Keys() const;

  int32_t CompareMode() const { return items_.foldsKeys() ? kTextCompare : kBinaryCompare; }
  // Only while the dictionary is empty, and only 0 or 1; else 5.
  void SetCompareMode(int32_t mode);

  // Typed shortcuts for C++ callers: the item under key, or null.
  const Variant* Find(std::u16string_view key) const;
  std::vector<std::u16string> KeyTexts() const;

 private:
  static std::u16string KeyText(const Variant& key, std::u16string_view source);

  KeyedList<Variant> items_{false};
};

}  // namespace rt
