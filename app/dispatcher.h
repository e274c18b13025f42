// The method dispatcher: one request frame in, one response frame out.
//
// The table holds the 75 methods of the protocol in a fixed order. Handlers
// of the later subsystems plug in by name through RegisterMethodHandler
// before the core starts serving; a method of the table whose handler is not
// registered answers the error envelope NOT_IMPLEMENTED (category INTERNAL,
// native code 0, source "QuorindaleCore." + the handler's name). A method
// outside the table gets the JSON-RPC error -32601, and a frame that is not
// well-formed JSON the error -32700 with the id a tolerant scan finds in it.
// db.getCapabilities is answered here and the diag.* handlers are built in.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/json_reader.h"

namespace app {

// Handler calling convention: the request id, the operation id, the parsed
// request (its text is request.Text()) and the dispatcher's start tick
// (sys::TickMs). A handler reads its parameters with the readers of
// json_reader.h, passes its own access guards, and writes exactly one
// response with SendResult or SendError, ElapsedMs(startTick) as duration.
// An error it lets escape becomes an INTERNAL_ERROR envelope.
using MethodHandler = std::function<void(const std::u16string& requestId, const std::u16string& operationId,
                                         const JsonDoc& request, uint64_t startTick)>;

struct MethodEntry {
  std::u16string_view method;       // "db.open"
  std::u16string_view handlerName;  // "HandleDbOpen"; empty for db.getCapabilities
  bool replacesOpenDatabase;        // may close or replace CoreDb
};

// The 75 methods in the order they are compared.
std::span<const MethodEntry> MethodTable();

// Plugs a handler into the table. The method name is compared as the
// dispatcher compares it. False for a name outside the table and for
// db.getCapabilities. An empty handler restores the not-built answer.
bool RegisterMethodHandler(std::u16string_view method, MethodHandler handler);

// The data of the db.getCapabilities answer.
inline constexpr std::u16string_view kCapabilitiesData =
    u"{\"readOnlyDefault\":true,\"keysetPagination\":true,\"offsetPagination\":true,"
    u"\"optimisticConcurrency\":true,\"atomicApplyChanges\":true,\"defaultPageSize\":200,"
    u"\"maxPageSize\":5000,\"dateFormat\":\"naive-iso8601\"}";

// Serves one request. The method name is matched ignoring case, character
// width and kana type. While a request to the host is outstanding, methods
// that close or replace the open database (db.open, db.close, db.compact,
// db.smartCompact, db.splitDatabase) are refused with HOST_REQUEST_PENDING
// (category STATE), so that the waiting code keeps its database.
void HandleNormalFrame(const JsonDoc& request);
void HandleNormalFrame(std::u16string_view requestText);

}  // namespace app
