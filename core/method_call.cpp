/*
 * Ties a handler's answers to its request: the constructor sets aside the parameters and the error
 * source, and Result and Error add the request's ids and the time elapsed since its start tick.
 */
#include "core/method_call.h"

#include "app/envelopes.h"
#include "core/method_table.h"
#include "core/request_params.h"

namespace core {

// Both ids are kept as references, so the caller's strings must outlive this object; a temporary
// string passed here would dangle.
MethodCall::MethodCall(app::CoreState& core, std::u16string_view method, const std::u16string& requestId,
                       const std::u16string& operationId, const app::JsonDoc& request, uint64_t startTick)
    : core_(core),
      requestId_(requestId),
      operationId_(operationId),
      startTick_(startTick),
      params_(RequestParams(request)),
      source_(MethodSource(method)) {}

void MethodCall::Result(std::u16string_view data) const {
  app::SendResult(core_, requestId_, operationId_, data, app::ElapsedMs(startTick_));
}

void MethodCall::Error(std::u16string_view code, int32_t nativeCode, std::u16string_view category,
                       std::u16string_view message, std::u16string_view fieldName,
                       std::u16string_view constraintName) const {
  app::SendError(core_, requestId_, operationId_, code, nativeCode, category, source_, message, fieldName,
                 constraintName, app::ElapsedMs(startTick_));
}

bool MethodCall::ParamBool(std::u16string_view key, bool defaultValue) const {
  // The match is exact, so "True" or "1" gives the default.
  const std::u16string v = app::JsonGetString(params_, key);
  if (v == u"true") return true;
  if (v == u"false") return false;
  return defaultValue;
}

}  // namespace core
