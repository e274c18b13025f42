// Values that criteria and saved queries take from outside the database:
// controls of open forms ("[Forms]![Orders]![CustomerID]"), the parent or
// current form, TempVars, and any bracketed parameter name. The engine keeps
// no link to forms: the host stores each value here under a normalised key
// and the evaluators look it up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace sql {

// The key of a reference text: trimmed, every "[" and "]" removed, then,
// case ignored, every "PARENT." turned into "PARENT!", "Forms." into
// "FORMS!" and "Form." into "FORM!", trimmed again and upper-cased.
// "[Forms]![Orders]![Customer ID]" gives "FORMS!ORDERS!CUSTOMER ID".
std::u16string NormalizeFormReference(std::u16string_view reference);

// One database's store of reference values; starts empty.
class ReferenceStore {
 public:
  // Stores value under the normalised reference and, when that holds "!",
  // also under its short key (the part after the last "!"), replacing what
  // either key held.
  void SetReferenceValue(std::u16string_view reference, const rt::Variant& value);
  void ClearReferenceValues();
  // The value stored under the normalised reference (found True), or Empty
  // (found False).
  rt::Variant ResolveFormReference(std::u16string_view reference, bool& found) const;
  // True for a form, parent-form, current-form or TempVars reference whose
  // value is stored neither under its key nor under its short key.
  bool IsUnresolvedParameterReference(std::u16string_view expression) const;
  // Counts the changes of the store: what was compiled from its values
  // holds while the count stays the same.
  uint64_t Generation() const { return generation_; }

 private:
  const rt::Variant* Find(const std::u16string& key) const;

  std::map<std::u16string, rt::Variant> values_;  // by normalised (upper-cased) key
  uint64_t generation_ = 0;
};

}  // namespace sql
