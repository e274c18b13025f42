/*
 * Implements a keyed collection of Variants that can be used directly from C++ or by member name
 * through Invoke. Variant keys are first turned into text by KeyText, and that text is what items_
 * stores and searches. Lookups, edits and listings all work on this one list, whose comparison
 * mode can change only while it is empty.
 */
#include "automation/dictionary.h"

#include "automation/conv.h"

namespace rt {

// Since only the text is kept, a number and a string with the same text name the same entry. A
// conversion error with no source is rethrown under the calling member's name; one that already
// has a source passes through unchanged.
std::u16string Dictionary::KeyText(const Variant& key, std::u16string_view source) {
  if (key.isString()) return key.str();
  try {
    return ToText(key);
  } catch (const Error& e) {
    if (!e.source.empty()) throw;
    throw Error(e.number, std::u16string(source), e.description);
  }
}

void Dictionary::Add(const Variant& key, Variant item) {
  std::u16string k = KeyText(key, u"Dictionary.Add");
  // A refused insertion raises 457 here, whereas SetItem overwrites the entry it finds.
  if (!items_.push_back(std::move(item), &k)) Raise(457, u"Dictionary.Add");
}

bool Dictionary::Exists(const Variant& key) const { return items_.contains(KeyText(key, u"Dictionary.Exists")); }

Variant Dictionary::Item(const Variant& key) const {
  auto p = items_.find(KeyText(key, u"Dictionary.Item"));
  // Reading an absent key gives a default Variant and adds no entry.
  return p ? items_.at(*p) : Variant();
}

void Dictionary::SetItem(const Variant& key, Variant item) {
  std::u16string k = KeyText(key, u"Dictionary.Item");
  if (auto p = items_.find(k)) items_.at(*p) = std::move(item);
  else items_.push_back(std::move(item), &k);
}

void Dictionary::Remove(const Variant& key) {
  if (!items_.eraseKey(KeyText(key, u"Dictionary.Remove"))) Raise(5, u"Dictionary.Remove");
}

Array Dictionary::Keys() const {
  std::vector<Variant> keys;
  keys.reserve(items_.size());
  // Keys come back as their stored text in list order, not as the Variants originally passed in.
  for (size_t i = 0; i < items_.size(); ++i) keys.emplace_back(*items_.keyAt(i));
  return Array::FromList(std::move(keys));
}

std::vector<std::u16string> Dictionary::KeyTexts() const {
  std::vector<std::u16string> keys;
  keys.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) keys.push_back(*items_.keyAt(i));
  return keys;
}

// Takes key text directly, without KeyText. The null result separates an absent key from a stored
// empty value, which Item cannot do. The pointer refers to an element owned by items_.
const Variant* Dictionary::Find(std::u16string_view key) const {
  auto p = items_.find(key);
  return p ? &items_.at(*p) : nullptr;
}

void Dictionary::SetCompareMode(int32_t mode) {
  // Switching the mode replaces the whole list, which would lose entries, so a non-empty
  // dictionary raises 5 even when the mode asked for is already set.
  if ((mode != kBinaryCompare && mode != kTextCompare) || !items_.empty()) Raise(5, u"Dictionary.CompareMode");
  items_ = KeyedList<Variant>(mode == kTextCompare);
}

bool Dictionary::Enumerate(std::vector<Variant>& out) const {
  // Keys are appended after whatever out already holds, hence the sum.
  out.reserve(out.size() + items_.size());
  for (size_t i = 0; i < items_.size(); ++i) out.emplace_back(*items_.keyAt(i));
  return true;
}

Variant Dictionary::Invoke(std::u16string_view name, CallKind kind, Args args) {
  using M = DispatchTable<Dictionary>;
  // Built once on the first call and shared by all instances, so the handlers must take the
  // dictionary as a parameter and capture nothing.
  static const M table(u"Item", {
      M::Sub(u"Add",
             [](Dictionary& d, Args a) {
               NeedArgs(a, 2, u"Dictionary.Add");
               d.Add(RequiredArg(a, 0, u"Dictionary.Add"), a[1].value());
             }),
      M::Method(u"Exists",
                [](Dictionary& d, Args a) -> Variant { return d.Exists(RequiredArg(a, 0, u"Dictionary.Exists")); }),
      M::PropRef(
          u"Item", [](Dictionary& d, Args a) -> Variant { return d.Item(RequiredArg(a, 0, u"Dictionary.Item")); },
          [](Dictionary& d, Args a) {
            NeedArgs(a, 2, u"Dictionary.Item");
            // The key is the first argument and the assigned value the last; both assignment
            // handlers store it the same way.
            d.SetItem(RequiredArg(a, 0, u"Dictionary.Item"), a.back().value());
          },
          [](Dictionary& d, Args a) {
            NeedArgs(a, 2, u"Dictionary.Item");
            d.SetItem(RequiredArg(a, 0, u"Dictionary.Item"), a.back().value());
          }),
      M::Sub(u"Remove", [](Dictionary& d, Args a) { d.Remove(RequiredArg(a, 0, u"Dictionary.Remove")); }),
      M::Sub(u"RemoveAll", [](Dictionary& d, Args) { d.RemoveAll(); }),
      M::Get(u"Count", [](Dictionary& d, Args) -> Variant { return d.Count(); }),
      M::Method(u"Keys", [](Dictionary& d, Args) -> Variant { return d.Keys(); }),
      M::Prop(
          u"CompareMode", [](Dictionary& d, Args) -> Variant { return d.CompareMode(); },
          [](Dictionary& d, Args a) {
            NeedArgs(a, 1, u"Dictionary.CompareMode");
            d.SetCompareMode(ToLong(a.back().value()));
          }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace rt
