// The Forms collection of interpreted code: the registry of the runtime
// form objects its session opened, keyed by the form name trimmed and
// lower-cased. One per interpreter session (GetRuntimeForms: the session's). No
// operation raises: missing entries give Nothing or no effect.
//
// Forms are held as objects reached by member name (their Name, Controls,
// and the controls' Value), so any form object with those members serves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/collection.h"
#include "automation/dispatch.h"

namespace vba {

struct InterpreterSession;

// The entry of a list keyed by trimmed, lower-cased names: a String index is
// a name, another index that reads as a number n the 0-based position n;
// anything else, or nothing there, gives null. Never raises.
template <class P>
P KeyedEntry(const rt::KeyedList<P>& list, const rt::Variant& index) {
  rt::ErrState ignored;
  return rt::StepOr(ignored, P(), [&]() -> P {
    if (index.isString()) {
      const auto p = list.find(rt::LowerCase(rt::Trim(index.str())));
      return p ? list.at(*p) : nullptr;
    }
    if (!rt::IsNumeric(index) || index.isEmpty()) return nullptr;
    const int32_t n = rt::ToLong(index);
    return (n >= 0 && static_cast<size_t>(n) < list.size()) ? list.at(static_cast<size_t>(n)) : nullptr;
  });
}

class RuntimeForms : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"RuntimeForms"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  bool Enumerate(std::vector<rt::Variant>& out) const override;

  void Clear() { forms_.clear(); }
  // A String index is a name; another index that reads as a number n is the
  // 0-based position n; anything else, or nothing there, gives null.
  rt::ObjectPtr Item(const rt::Variant& index) const;
  int32_t Count() const { return static_cast<int32_t>(forms_.size()); }
  // Files the form under its Name, replacing (and moving to the end) any form
  // of that name; null is ignored.
  void Add(const rt::ObjectPtr& form);
  void Remove(std::u16string_view name);
  bool IsLoaded(std::u16string_view name) const;

 private:
  rt::KeyedList<rt::ObjectPtr> forms_{false};  // keys already trimmed and lower-cased
};

// The session's Forms collection, made on the first call.
std::shared_ptr<RuntimeForms> GetRuntimeForms(InterpreterSession& session);

// The Value of the control controlName of the session's open form formName (names as
// they stand, brackets included); Empty when the form or the control is not
// there.
rt::Variant GetFormControlValue(InterpreterSession& session, std::u16string_view formName,
                                std::u16string_view controlName);

}  // namespace vba
