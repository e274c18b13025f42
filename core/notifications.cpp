/*
 * Builds JSON-RPC notification texts and hands each one to app::WriteFrame. Events whose params
 * are all strings share one builder, while the data change event is put together by hand because
 * its seq is a bare JSON number. That event also raises DataChangeSeq in the core state; the
 * others leave the state's own fields as they are.
 */
#include "core/notifications.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "app/core_state.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"

namespace core {

namespace {

// {"jsonrpc":"2.0","method":<method>,"params":{<key>:<escaped value>,...}}
void EmitNotification(app::CoreState& core, std::u16string_view method,
                      std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> params) {
  // The method and the keys go in unescaped, so they must be plain literals as in the calls below;
  // the values alone pass through JsonEscape.
  std::u16string frame = u"{\"jsonrpc\":\"2.0\",\"method\":\"";
  frame += method;
  frame += u"\",\"params\":{";
  bool first = true;
  for (const auto& [key, value] : params) {
    // The comma goes in front of a pair, so one pair gives no comma, two give one, and an empty
    // list leaves "params":{}.
    if (!first) frame += u',';
    first = false;
    frame += u'"';
    frame += key;
    frame += u"\":\"";
    frame += app::JsonEscape(value);
    frame += u'"';
  }
  frame += u"}}";
  app::WriteFrame(core, frame);
}

}  // namespace

void EmitSchemaChanged(app::CoreState& core, std::u16string_view tableName, std::u16string_view kind) {
  EmitNotification(core, u"schema.changed", {{u"dbId", core.DbId}, {u"tableName", tableName}, {u"kind", kind}});
}

void EmitAppChanged(app::CoreState& core, std::u16string_view objectType, std::u16string_view name,
                    std::u16string_view kind) {
  EmitNotification(core, u"app.changed", {{u"dbId", core.DbId},
                                    {u"objectType", objectType},
                                    {u"name", name},
                                    {u"kind", kind}});
}

void EmitDataChanged(app::CoreState& core, std::u16string_view tableName, std::u16string_view kind,
                     std::u16string_view operationId) {
  app::CoreState& s = core;
  // Raised before the text is built, so a counter at 0 sends seq 1. It is not lowered when the
  // frame is dropped, which leaves a gap in the numbers.
  ++s.DataChangeSeq;
  std::u16string frame = u"{\"jsonrpc\":\"2.0\",\"method\":\"data.changed\",\"params\":{\"dbId\":\"";
  frame += app::JsonEscape(s.DbId);
  frame += u"\",\"tableName\":\"";
  frame += app::JsonEscape(tableName);
  frame += u"\",\"kind\":\"";
  frame += app::JsonEscape(kind);
  frame += u"\",\"seq\":";
  frame += rt::IntToText(s.DataChangeSeq);
  frame += u",\"originOperationId\":\"";
  frame += app::JsonEscape(operationId);
  frame += u"\"}}";
  app::WriteFrame(core, frame);
}

// The id comes from the caller, not from core.DbId, so the frame does not depend on what the state
// holds by then.
void EmitDbClosed(app::CoreState& core, std::u16string_view dbId) {
  EmitNotification(core, u"db.closed", {{u"dbId", dbId}, {u"reason", u"CLOSED"}});
}

}  // namespace core
