// Calls by member name on the recordsets and fields the form runtime is
// handed: the window reaches them late bound, so a recordset of any class
// (an engine recordset, a test's stand-in) answers the same calls.
#pragma once

#include <string_view>

#include "automation/dispatch.h"

namespace classic::late {

inline rt::Variant Get(const rt::Variant& target, std::u16string_view name) {
  return rt::CallMember(target, name, rt::CallKind::Get);
}
inline void Call(const rt::Variant& target, std::u16string_view name) {
  rt::CallMember(target, name, rt::CallKind::Method);
}
inline bool Flag(const rt::Variant& target, std::u16string_view name) { return rt::ToBoolean(Get(target, name)); }
// Fields(key).Value of a recordset; key is a field name or a 0-based ordinal.
inline rt::Variant FieldValue(const rt::Variant& recordset, const rt::Variant& key) {
  const rt::Variant field = rt::CallMember(recordset, u"Fields", rt::CallKind::Get, {key});
  return rt::CallMember(field, u"Value", rt::CallKind::Get);
}
inline bool IsSet(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

}  // namespace classic::late
