/*
 * Holds form objects in one ordered list per session and lets code reach them by key, by position
 * or by member name. Invoke turns a named member call into a call of the matching method, and Add
 * files a form under the key made from the Name it reports. GetRuntimeForms makes the collection
 * when first asked for and keeps it in the session. GetFormControlValue starts from there and
 * walks from the form to its Controls, the control and its Value.
 */
#include "vba/objects/runtime_forms.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

rt::ObjectPtr RuntimeForms::Item(const rt::Variant& index) const { return KeyedEntry(forms_, index); }

void RuntimeForms::Add(const rt::ObjectPtr& form) {
  if (!form) return;
  rt::ErrState ignored;
  // Reading Name runs a member of the form, which may raise. The key is made before the list is
  // touched, so a failure there leaves the list as it was.
  rt::Step(ignored, [&] {
    const std::u16string key = SessionKey(rt::ToText(rt::CallMember(rt::Variant(form), u"Name", rt::CallKind::Get)));
    forms_.eraseKey(key);
    forms_.push_back(form, &key);
  });
}

void RuntimeForms::Remove(std::u16string_view name) { forms_.eraseKey(SessionKey(name)); }

bool RuntimeForms::IsLoaded(std::u16string_view name) const { return forms_.contains(SessionKey(name)); }

bool RuntimeForms::Enumerate(std::vector<rt::Variant>& out) const {
  for (const rt::ObjectPtr& f : forms_) out.emplace_back(f);
  return true;
}

rt::Variant RuntimeForms::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeForms>;
  // The first argument names the default member, so a call with an empty member name reaches Item.
  // The table is built once and shared, which is why each handler gets its collection as a
  // parameter.
  static const M table(u"Item", {
      M::Sub(u"Clear", [](RuntimeForms& f, rt::Args) { f.Clear(); }),
      M::Get(u"Item", [](RuntimeForms& f, rt::Args a) -> rt::Variant { return f.Item(rt::OptionalArg(a, 0)); }),
      M::Get(u"Count", [](RuntimeForms& f, rt::Args) -> rt::Variant { return f.Count(); }),
      M::Sub(u"Add",
             [](RuntimeForms& f, rt::Args a) {
               const rt::Variant& v = rt::OptionalArg(a, 0);
               if (v.isObject()) f.Add(v.object());
             }),
      M::Sub(u"Remove", [](RuntimeForms& f, rt::Args a) { f.Remove(rt::TextOrDefault(rt::OptionalArg(a, 0), u"")); }),
      M::Method(u"IsLoaded",
                [](RuntimeForms& f, rt::Args a) -> rt::Variant {
                  return f.IsLoaded(rt::TextOrDefault(rt::OptionalArg(a, 0), u""));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

std::shared_ptr<RuntimeForms> GetRuntimeForms(InterpreterSession& session) {
  // A reference to the session's own slot: with a copy, the new collection would be lost and each
  // call would make another.
  std::shared_ptr<RuntimeForms>& forms = session.forms;
  if (!forms) forms = std::make_shared<RuntimeForms>();
  return forms;
}

rt::Variant GetFormControlValue(InterpreterSession& session, std::u16string_view formName,
                                std::u16string_view controlName) {
  // The name goes in as a String, so a form name such as "1" is looked up as a name and not as
  // position 1.
  const rt::ObjectPtr form = GetRuntimeForms(session)->Item(rt::Variant(formName));
  if (!form) return {};
  const rt::Variant controls = rt::CallMember(rt::Variant(form), u"Controls", rt::CallKind::Get);
  const rt::Variant control = rt::CallMember(controls, u"Item", rt::CallKind::Get, {rt::Variant(controlName)});
  if (!control.isObject() || control.isNothing()) return {};
  return rt::CallMember(control, u"Value", rt::CallKind::Get);
}

}  // namespace vba
