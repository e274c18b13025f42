// The response frames of the core. Every request gets exactly one: a result
// envelope, an error envelope, or (unknown method) the JSON-RPC protocol
// error. All are written without blanks, members in a fixed order, the id
// always as a JSON string.
//
//   {"jsonrpc":"2.0","id":"<id>","result":{"ok":true,"data":<data>,
//    "meta":{"durationMs":<ms>,"operationId":"<op>"}}}
//   {"jsonrpc":"2.0","id":"<id>","result":{"ok":false,"error":{"code":"..",
//    "nativeCode":<n>,"category":"..","source":"..","message":".."
//    [,"fieldName":".."][,"constraintName":".."]},"data":null,
//    "meta":{"durationMs":<ms>,"operationId":"<op>"}}}
//   {"jsonrpc":"2.0","id":"<id>","error":{"code":-32601,
//    "message":"Method not found: <method>"}}
//   {"jsonrpc":"2.0","id":"<id>","error":{"code":-32700,
//    "message":"Parse error"}}
//   {"jsonrpc":"2.0","id":"","error":{"code":-32600,
//    "message":"Invalid Request: ..."}}
//
// An answer never goes missing: one whose UTF-8 form is longer than the
// frame limit cannot travel, and the error envelope RESPONSE_TOO_LARGE
// (category INTERNAL) for the same id goes in its place, so the host that
// waits for that id gets its answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct CoreState;

class JsonDoc;

std::u16string BuildResultEnvelope(std::u16string_view requestId, std::u16string_view operationId,
                                   std::u16string_view data, int32_t durationMs);

std::u16string BuildErrorEnvelope(std::u16string_view requestId, std::u16string_view operationId,
                                  std::u16string_view code, int32_t nativeCode, std::u16string_view category,
                                  std::u16string_view source, std::u16string_view message,
                                  std::u16string_view fieldName, std::u16string_view constraintName,
                                  int32_t durationMs);

std::u16string BuildMethodNotFound(std::u16string_view requestId, std::u16string_view method);

// The JSON-RPC answer to a frame that is not well-formed JSON.
std::u16string BuildParseError(std::u16string_view requestId);

// The one rule of ids, which the core and the host window both keep: a
// request's id is a non-empty JSON string or a JSON number, and its answer
// carries it back as a string (a number as its digits). A well-formed
// request without such an id (none, "", null, true, an object) or without a
// method name is not run: it is answered with -32600 "Invalid Request" and
// an empty id. The answer for such a request, or "" for one that keeps the
// rule (or is no JSON at all, which is the parse error's matter).
std::u16string RequestRuleRefusal(const JsonDoc& request);

// The JSON-RPC answer to a request whose parameter param has a value the
// method cannot take (another kind of value, or an integer beyond its
// range): -32602 with the message "Invalid params: " + param + " must be " +
// expected + ".", the parameter named in data.param.
std::u16string BuildInvalidParams(std::u16string_view requestId, std::u16string_view param,
                                  std::u16string_view expected);

// The Send functions write on the pipe of the core they are given.

// Writes one answer frame of the request requestId (any of the texts above).
// When the answer is over the frame limit, the RESPONSE_TOO_LARGE envelope
// is written instead (and logged); when even that cannot travel (an id too
// long to echo), the crash log records the lost answer.
void SendAnswerFrame(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
                     std::u16string_view answer, int32_t durationMs);

// Writes one result envelope frame; data must be a JSON value (an empty
// text is written as null). A failed write is noticed by the next read.
void SendResult(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
                std::u16string_view data, int32_t durationMs);

// Logs the error first when its category is INTERNAL, IO, INTEGRITY,
// RUNTIME, SCHEMA or SECURITY (any case): level ERROR (INFO for the code
// NOT_IMPLEMENTED, a method this build does not have yet, which is no
// failure), source "<source> [<code>]", message "#<nativeCode> <message>".
// Then writes one error envelope frame, the category exactly as given. The
// error of the request being served that its op.cancel stopped is written as
// OPERATION_CANCELLED (native code 18, category CANCELLED; the message kept
// when it was error 18).
void SendError(CoreState& core, std::u16string_view requestId, std::u16string_view operationId,
               std::u16string_view code, int32_t nativeCode, std::u16string_view category, std::u16string_view source,
               std::u16string_view message, std::u16string_view fieldName, std::u16string_view constraintName,
               int32_t durationMs);

// Milliseconds since startTick (sys::TickMs), as a 32-bit integer.
int32_t ElapsedMs(uint64_t startTick);

}  // namespace app
