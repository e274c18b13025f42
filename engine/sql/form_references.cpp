/*
 * Reduces each reference text to one key and keeps the values in a map under such keys. Storing
 * writes a value under its full key and, where that holds "!", its short key too. Resolving reads
 * just the key of the text it is given, while the unresolved check accepts either key.
 */
#include "engine/sql/form_references.h"

#include "automation/text.h"

namespace sql {
namespace {

std::u16string ShortKey(const std::u16string& key) {
  const size_t bang = key.rfind(u'!');
  return bang == std::u16string::npos ? std::u16string() : key.substr(bang + 1);
}

}  // namespace

std::u16string NormalizeFormReference(std::u16string_view reference) {
  std::u16string s;
  for (char16_t c : rt::Trim(reference))
    if (c != u'[' && c != u']') s.push_back(c);
  // Upper-casing first makes the replacements blind to case; it maps one
  // code unit to one, so positions are kept.
  s = rt::UpperCase(s);
  // Matches anywhere, even inside a longer word: PLATFORM.NAME becomes PLATFORM!NAME. Other dots
  // stay, as in FORMS!ORDERS.CUSTOMERID.
  rt::ReplaceAll(s, u"PARENT.", u"PARENT!");
  rt::ReplaceAll(s, u"FORMS.", u"FORMS!");
  rt::ReplaceAll(s, u"FORM.", u"FORM!");
  // Blanks that stood inside brackets can now be at the ends: "[ ]" leaves one blank, hence an
  // empty key.
  return rt::Trim(s);
}

const rt::Variant* ReferenceStore::Find(const std::u16string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void ReferenceStore::SetReferenceValue(std::u16string_view reference, const rt::Variant& value) {
  const std::u16string key = NormalizeFormReference(reference);
  ++generation_;
  values_[key] = value;
  // References ending in the same name share this entry, so the latest one stored wins.
  if (key.find(u'!') != std::u16string::npos) values_[ShortKey(key)] = value;
}

void ReferenceStore::ClearReferenceValues() {
  ++generation_;
  values_.clear();
}

rt::Variant ReferenceStore::ResolveFormReference(std::u16string_view reference, bool& found) const {
  found = false;
  if (const rt::Variant* v = Find(NormalizeFormReference(reference))) {
    found = true;
    return *v;
  }
  return {};
}

bool ReferenceStore::IsUnresolvedParameterReference(std::u16string_view expression) const {
  const std::u16string key = NormalizeFormReference(expression);
  if (key.empty()) return false;
  if (Find(key)) return false;
  if (key.find(u'!') != std::u16string::npos && Find(ShortKey(key))) return false;
  for (std::u16string_view prefix : {u"FORMS!", u"PARENT!", u"FORM!", u"TEMPVARS!"})
    if (std::u16string_view(key).starts_with(prefix)) return true;
  return false;
}

}  // namespace sql
