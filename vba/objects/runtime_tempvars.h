// The TempVars collection of interpreted code: named values (objects by
// reference) keyed by the name trimmed and lower-cased, kept for the life of
// the interpreter session. One per session (GetRuntimeTempVars: the
// session's). No operation
// raises; a name that holds nothing reads as Empty.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/collection.h"
#include "automation/dispatch.h"

namespace vba {

class RuntimeTempVars : public rt::Object {
 public:
  std::u16string TypeName() const override { return u"RuntimeTempVars"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  void Clear() { values_.clear(); }
  rt::Variant Item(std::u16string_view name) const;
  // Replaces any value of that name; the new one goes to the end.
  void Add(std::u16string_view name, rt::Variant value);
  void Remove(std::u16string_view name);
  void RemoveAll() { values_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }

 private:
  rt::KeyedList<rt::Variant> values_{false};  // keys already trimmed and lower-cased
};

struct InterpreterSession;

// The session's TempVars collection, made on the first call.
std::shared_ptr<RuntimeTempVars> GetRuntimeTempVars(InterpreterSession& session);

// The value of the session's TempVar (Empty when none).
rt::Variant GetTempVarValue(InterpreterSession& session, std::u16string_view name);

}  // namespace vba
