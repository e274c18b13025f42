/*
 * Keeps named values for a session in a keyed list and serves them to C++ callers and to member
 * calls by name. Both ways end in the same methods, which turn the name into a key with SessionKey
 * before they touch the list. The collection is made on the first request, even when that request
 * just reads a value.
 */
#include "vba/objects/runtime_tempvars.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

rt::Variant RuntimeTempVars::Item(std::u16string_view name) const {
  auto p = values_.find(SessionKey(name));
  // A missing name and a stored Empty read alike; Count tells them apart.
  return p ? values_.at(*p) : rt::Variant();
}

void RuntimeTempVars::Add(std::u16string_view name, rt::Variant value) {
  const std::u16string key = SessionKey(name);
  values_.eraseKey(key);
  values_.push_back(std::move(value), &key);
}

void RuntimeTempVars::Remove(std::u16string_view name) { values_.eraseKey(SessionKey(name)); }

rt::Variant RuntimeTempVars::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeTempVars>;
  // Names that are not texts become texts; a Null name, and one that has no
  // text, name nothing.
  static constexpr auto nameOf = [](rt::Args a) {
    rt::ErrState ignored;
    return rt::StepOr(ignored, std::u16string(), [&] { return rt::TextOrDefault(rt::OptionalArg(a, 0), u""); });
  };
  // Takes the last argument, which fits both Add with a name and a value and an assignment to
  // Item(name), where the assigned value comes last. A call with the name alone gives Empty.
  static constexpr auto valueOf = [](rt::Args a) { return a.size() >= 2 ? a.back().value() : rt::Variant(); };
  // Both assignment forms of Item go to Add, so assigning creates the entry or replaces it and
  // moves it to the end.
  static const M table(u"Item", {
      M::Sub(u"Clear", [](RuntimeTempVars& t, rt::Args) { t.Clear(); }),
      M::PropRef(u"Item", [](RuntimeTempVars& t, rt::Args a) { return t.Item(nameOf(a)); },
                 [](RuntimeTempVars& t, rt::Args a) { t.Add(nameOf(a), valueOf(a)); },
                 [](RuntimeTempVars& t, rt::Args a) { t.Add(nameOf(a), valueOf(a)); }),
      M::Sub(u"Add", [](RuntimeTempVars& t, rt::Args a) { t.Add(nameOf(a), valueOf(a)); }),
      M::Sub(u"Remove", [](RuntimeTempVars& t, rt::Args a) { t.Remove(nameOf(a)); }),
      M::Sub(u"RemoveAll", [](RuntimeTempVars& t, rt::Args) { t.RemoveAll(); }),
      M::Get(u"Count", [](RuntimeTempVars& t, rt::Args) -> rt::Variant { return t.Count(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

std::shared_ptr<RuntimeTempVars> GetRuntimeTempVars(InterpreterSession& session) {
  // A reference, so that the new collection is stored in the session itself.
  std::shared_ptr<RuntimeTempVars>& vars = session.tempVars;
  if (!vars) vars = std::make_shared<RuntimeTempVars>();
  return vars;
}

rt::Variant GetTempVarValue(InterpreterSession& session, std::u16string_view name) {
  return GetRuntimeTempVars(session)->Item(name);
}

}  // namespace vba
