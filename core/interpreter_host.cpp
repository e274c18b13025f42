#include "core/interpreter_host.h"

#include <string>

#include "app/host_requests.h"
#include "app/json_reader.h"
#include "automation/error.h"
#include "automation/stop_check.h"
#include "vba/exec/run_limits.h"

namespace core {

namespace {

// The members of the answer's result object (a scalar result as the member
// "result"); nothing for no answer or an error answer.
vba::HostAnswer ReadHostAnswer(const std::u16string& frame) {
  vba::HostAnswer answer;
  if (frame.empty()) return answer;
  const std::u16string result = app::JsonGetRaw(frame, u"result");
  if (result.empty()) {
    const std::u16string scalar = app::JsonGetString(frame, u"result");
    if (!scalar.empty()) answer.emplace_back(u"result", scalar);
    return answer;
  }
  for (const std::u16string& entry : app::JsonParseFlatObject(result)) {
    std::u16string key, value;
    bool isString = false;
    app::SplitFlatObjectEntry(entry, key, value, isString);
    if (!isString && value == u"null") value.clear();
    answer.emplace_back(std::move(key), std::move(value));
  }
  return answer;
}

}  // namespace

vba::HostRequestSender HostRequestSenderFor(app::CoreState& core, vba::RunLimits& limits) {
  return [&core, &limits](std::u16string_view method, std::u16string_view params, std::u16string_view operationId) {
    try {
      return ReadHostAnswer(app::SendHostRequest(core, method, params, operationId));
    } catch (const rt::Error& e) {
      // A wait the request's cancel ended ends the run too, whatever
      // On Error the code has in force.
      if (rt::IsError(e, rt::kStoppedError)) limits.RequestCancel();
      throw;
    }
  };
}

}  // namespace core
