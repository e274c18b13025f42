// One request as a core handler sees it: its parameters (the params object
// only, core/request_params.h) and the two ways to answer it, each with the
// request's id, operation id and elapsed time.
//
// Handlers register through RegisterCoreMethod, which runs the method's
// guards (core/method_guards.h) before the handler is called.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/json_reader.h"

namespace core {

class MethodCall {
 public:
  MethodCall(std::u16string_view method, const std::u16string& requestId, const std::u16string& operationId,
             const app::JsonDoc& request, uint64_t startTick);

  const std::u16string& RequestId() const { return requestId_; }
  const std::u16string& OperationId() const { return operationId_; }
  uint64_t StartTick() const { return startTick_; }
  // "QuorindaleCore." + the handler's name, the source of the handler's errors.
  const std::u16string& Source() const { return source_; }

  // The readers of app/json_reader.h over the params object.
  std::u16string Param(std::u16string_view key) const { return app::JsonGetString(params_, key); }
  bool ParamBool(std::u16string_view key, bool defaultValue) const {
    return app::JsonGetBool(params_, key, defaultValue);
  }
  // The text of an object value; "" for any other value, so that a string
  // never stands in for an object.
  std::u16string ParamObject(std::u16string_view key) const { return app::JsonGetRaw(params_, key); }
  std::u16string ParamArray(std::u16string_view key) const { return app::JsonGetArray(params_, key); }

  void Result(std::u16string_view data) const;
  void Error(std::u16string_view code, int32_t nativeCode, std::u16string_view category,
             std::u16string_view message, std::u16string_view fieldName = {},
             std::u16string_view constraintName = {}) const;

 private:
  const std::u16string& requestId_;
  const std::u16string& operationId_;
  uint64_t startTick_;
  app::JsonDoc params_;
  std::u16string source_;
};

using CoreHandler = void (*)(const MethodCall& call);

// Registers the handler of a method of the dispatcher's table behind the
// method's guards.
void RegisterCoreMethod(std::u16string_view method, CoreHandler handler);

}  // namespace core
