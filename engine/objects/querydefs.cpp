#include "engine/objects/querydefs.h"

#include "automation/conv.h"

namespace objects {

rt::Variant QueryDef::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<QueryDef>;
  static const M table(u"Name", {
      M::Get(u"Name", [](QueryDef& q, rt::Args) -> rt::Variant { return q.Name; }),
      M::Get(u"SQL", [](QueryDef& q, rt::Args) -> rt::Variant { return q.SQL; }),
  });
  return table.Invoke(*this, name, kind, args);
}

}  // namespace objects
