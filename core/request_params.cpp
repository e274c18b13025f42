#include "core/request_params.h"

#include <string>

namespace core {

app::JsonDoc RequestParams(const app::JsonDoc& request) {
  // Wrapped under "params" again: the readers look among the members of a
  // top-level "params" object first, and the wrapper's own top level holds
  // nothing but that one member.
  std::u16string text = u"{\"params\":";
  std::u16string params = u"{}";
  if (request.Valid() && request.node(0).kind == app::JsonDoc::Kind::Object) {
    for (const app::JsonDoc::Member& m : request.node(0).members) {
      if (m.key != u"params") continue;
      if (request.node(m.node).kind == app::JsonDoc::Kind::Object) params = request.RawText(m.node);
      break;
    }
  }
  text += params;
  text += u"}";
  return app::JsonDoc(std::move(text));
}

}  // namespace core
