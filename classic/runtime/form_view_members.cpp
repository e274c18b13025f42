/*
 * Turns a call by member name into a call on the renderer, converting the Variant arguments to the
 * types its methods take before any control is touched.
 */
#include "classic/runtime/form_view_members.h"

#include "automation/conv.h"

namespace classic {

namespace {

std::u16string Text(rt::Args a, size_t i) { return rt::CStr(rt::RequiredArg(a, i, u"MainForm")); }

// Anything but an array, and a byte array too, gives an empty list, so PopulateListBox still runs,
// with no items.
std::vector<std::u16string> Items(const rt::Variant& v) {
  std::vector<std::u16string> out;
  if (!v.isArray() || v.isByteArray()) return out;
  const rt::Array& arr = v.array();
  for (int32_t i = arr.lbound(); i <= arr.ubound(); ++i) {
    // The error state is new for each element, so one failure does not carry over. A failing
    // element is left out, not stored empty: with bounds 1 to 3 and a failure at 2, element 3
    // lands at index 1.
    rt::ErrState st;
    rt::Step(st, [&] { out.push_back(rt::CStr(arr.at(i))); });
  }
  return out;
}

}  // namespace

rt::Variant FormViewMembers::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<FormViewMembers>;
  // Built on the first call and shared by all instances, so handlers capture nothing and reach
  // their object through m.
  static const M table(
      u"",
      {
          M::Sub(u"SetControlText",
                 [](FormViewMembers& m, rt::Args a) { m.renderer_.SetControlText(Text(a, 0), Text(a, 1)); }),
          M::Method(
              u"GetControlText",
              [](FormViewMembers& m, rt::Args a) -> rt::Variant { return m.renderer_.GetControlText(Text(a, 0)); }),
          M::Sub(u"PopulateListBox",
                 [](FormViewMembers& m, rt::Args a) {
                   m.renderer_.PopulateListBox(Text(a, 0), Items(rt::RequiredArg(a, 1, u"MainForm")));
                 }),
          M::Sub(u"SelectListBoxItem",
                 [](FormViewMembers& m, rt::Args a) {
                   m.renderer_.SelectListBoxItem(Text(a, 0), rt::ToLong(rt::RequiredArg(a, 1, u"MainForm")));
                 }),
          M::Method(u"GetListBoxSelectedIndex",
                    [](FormViewMembers& m, rt::Args a) -> rt::Variant {
                      return m.renderer_.GetListBoxSelectedIndex(Text(a, 0));
                    }),
          M::Sub(u"SetControlFocus", [](FormViewMembers& m, rt::Args a) { m.renderer_.SetControlFocus(Text(a, 0)); }),
          M::Sub(u"SetControlEnabled",
                 [](FormViewMembers& m, rt::Args a) {
                   m.renderer_.SetControlEnabled(Text(a, 0), rt::CBool(rt::RequiredArg(a, 1, u"MainForm")));
                 }),
      });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace classic
