// One request as a core handler sees it: the core it came to (its state:
// the pipe, the open database, security and protected runtime), its
// parameters (the params object only, core/request_params.h) and the two
// ways to answer it, each with the request's id, operation id and elapsed
// time. A handler reaches the core's state through its call alone.
//
// Handlers are listed in the core's method table (core/method_table.h),
// which runs the method's guards and path checks before the handler is
// called; by then every parameter the table lists has the kind it gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/json_reader.h"

namespace app {
struct CoreState;
}  // namespace app

namespace core {

class MethodCall {
 public:
  MethodCall(app::CoreState& core, std::u16string_view method, const std::u16string& requestId,
             const std::u16string& operationId, const app::JsonDoc& request, uint64_t startTick);

  // The core serving the request; it outlives the call.
  app::CoreState& Core() const { return core_; }

  const std::u16string& RequestId() const { return requestId_; }
  const std::u16string& OperationId() const { return operationId_; }
  uint64_t StartTick() const { return startTick_; }
  // "QuorindaleCore." + the handler's name, the source of the handler's errors.
  const std::u16string& Source() const { return source_; }

  // The readers of app/json_reader.h over the params object.
  std::u16string Param(std::u16string_view key) const { return app::JsonGetString(params_, key); }
  // A boolean parameter: true or "true", false or "false"; anything else
  // (left out, null) the default.
  bool ParamBool(std::u16string_view key, bool defaultValue) const;
  // The text of an object value; "" for any other value, so that a string
  // never stands in for an object.
  std::u16string ParamObject(std::u16string_view key) const { return app::JsonGetRaw(params_, key); }
  std::u16string ParamArray(std::u16string_view key) const { return app::JsonGetArray(params_, key); }
  // The params object alone, as a document whose top-level "params" it is.
  const app::JsonDoc& Params() const { return params_; }

  void Result(std::u16string_view data) const;
  void Error(std::u16string_view code, int32_t nativeCode, std::u16string_view category,
             std::u16string_view message, std::u16string_view fieldName = {},
             std::u16string_view constraintName = {}) const;

 private:
  app::CoreState& core_;
  const std::u16string& requestId_;
  const std::u16string& operationId_;
  uint64_t startTick_;
  app::JsonDoc params_;
  std::u16string source_;
};

using CoreHandler = void (*)(const MethodCall& call);

}  // namespace core
