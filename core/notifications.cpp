#include "core/notifications.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "app/core_state.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"

namespace core {

namespace {

// {"jsonrpc":"2.0","method":<method>,"params":{<key>:<escaped value>,...}}
void EmitNotification(std::u16string_view method,
                      std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> params) {
  std::u16string frame = u"{\"jsonrpc\":\"2.0\",\"method\":\"";
  frame += method;
  frame += u"\",\"params\":{";
  bool first = true;
  for (const auto& [key, value] : params) {
    if (!first) frame += u',';
    first = false;
    frame += u'"';
    frame += key;
    frame += u"\":\"";
    frame += app::JsonEscape(value);
    frame += u'"';
  }
  frame += u"}}";
  app::WriteFrame(frame);
}

}  // namespace

void EmitSchemaChanged(std::u16string_view tableName, std::u16string_view kind) {
  EmitNotification(u"schema.changed", {{u"dbId", app::CoreState().DbId}, {u"tableName", tableName}, {u"kind", kind}});
}

void EmitAppChanged(std::u16string_view objectType, std::u16string_view name, std::u16string_view kind) {
  EmitNotification(u"app.changed", {{u"dbId", app::CoreState().DbId},
                                    {u"objectType", objectType},
                                    {u"name", name},
                                    {u"kind", kind}});
}

void EmitDbClosed(std::u16string_view dbId) {
  EmitNotification(u"db.closed", {{u"dbId", dbId}, {u"reason", u"CLOSED"}});
}

}  // namespace core
