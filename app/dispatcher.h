// The method dispatcher: one request frame in, one response frame out.
//
// The dispatcher serves the table of methods its core's state holds
// (CoreState::Methods; the core's one table is core/method_table.cpp). Each
// entry names its method, its handler and the parameters it reads with
// their kinds. Before a handler runs, every parameter of the entry that the
// request gives is held to its kind (ParamType): a value of another kind
// answers the JSON-RPC error -32602 naming the parameter, and the handler
// is not called. A method of the table without a handler answers the error
// envelope NOT_IMPLEMENTED (category INTERNAL, native code 0, source
// "QuorindaleCore." + the handler's name). A method outside the table gets
// the JSON-RPC error -32601, and a frame that is not well-formed JSON the
// error -32700 with the id a tolerant scan finds in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_reader.h"

namespace app {

struct CoreState;

// Handler calling convention: the core whose request it is, the request id, the operation id, the parsed
// request (its text is request.Text()) and the dispatcher's start tick
// (sys::TickMs). A handler reads its parameters with the readers of
// json_reader.h and writes exactly one response on the core's pipe with
// SendResult or SendError, ElapsedMs(startTick) as duration. An error it lets escape
// becomes an INTERNAL_ERROR envelope.
using MethodHandler = std::function<void(CoreState& core, const std::u16string& requestId,
                                         const std::u16string& operationId,
                                         const JsonDoc& request, uint64_t startTick)>;

// The kind of value a parameter takes. A JSON null stands for a parameter
// left out, whatever its kind.
enum class ParamType : uint8_t {
  Text,          // a JSON string
  Boolean,       // true or false, or the strings "true" and "false"
  Integer,       // a JSON number within the signed 32-bit range once rounded
  Object,        // a JSON object
  Array,         // a JSON array
  TextArray,     // a JSON array of strings
  ValueObject,   // a JSON object of column values: strings, numbers, booleans, nulls
  SourceFile,    // a string: the path of a file the method reads
  TargetFile,    // a string: the path of a file the method writes
  TargetFolder,  // a string: the path of a folder the method writes into
};

// The word the protocol page uses for the kind ("text", "boolean", ...).
std::u16string_view ParamTypeName(ParamType type);

struct ParamSpec {
  std::u16string_view name;
  ParamType type;
  // Required, or else what leaving the parameter out means (its default,
  // as the protocol page states it; empty when there is nothing to say).
  bool required = false;
  std::u16string_view defaultValue = {};
};

struct MethodEntry {
  std::u16string_view method;       // "db.open"
  std::u16string_view handlerName;  // "HandleDbOpen"
  bool replacesOpenDatabase;        // may close or replace CoreDb
  std::span<const ParamSpec> params;
  MethodHandler handler;            // empty: the method is not built
};

// A parameter whose value has another kind than its entry gives it: the
// name the answer uses ("fields.Body" or "tables[2]" for a wrong element)
// and what the value there must be.
struct ParamMismatch {
  std::u16string name;
  std::u16string_view expectation;
};

// The first parameter of the list whose value in the request's params has
// another kind than the list gives it (an Integer also out of range, an
// element of another kind than its array or object takes); empty when every
// given parameter fits.
std::optional<ParamMismatch> MistypedParam(const JsonDoc& request, std::span<const ParamSpec> params);

// What a value of the kind must be, as the -32602 answer says it.
std::u16string_view ParamTypeExpectation(ParamType type);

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
void HandleNormalFrame(CoreState& core, const JsonDoc& request);
void HandleNormalFrame(CoreState& core, std::u16string_view requestText);

}  // namespace app
