#include "app/host_requests.h"

#include "app/core_loop.h"
#include "app/core_main.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/stop_check.h"
#include "automation/text.h"
#include "sys/clock.h"

namespace app {

namespace {

// Counts the waits in progress for the dispatcher's refusal of requests
// that would close or replace the open database.
struct PendingScope {
  explicit PendingScope(CoreState& core) : core_(core) { ++core_.HostRequestsPending; }
  ~PendingScope() { --core_.HostRequestsPending; }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  CoreState& core_;
};

}  // namespace

std::u16string SendHostRequest(CoreState& s, std::u16string_view method, std::u16string_view params,
                               std::u16string_view operationId) {
  ++s.HostRequestCounter;
  std::u16string id = u"s-" + rt::IntToText(s.HostRequestCounter);

  std::u16string frame = u"{\"jsonrpc\":\"2.0\",\"id\":\"";
  frame += id;
  frame += u"\",\"method\":\"";
  frame += JsonEscape(method);
  frame += u"\",\"params\":";
  frame += params.empty() ? std::u16string_view(u"{}") : params;
  frame += u",\"meta\":{\"operationId\":\"";
  frame += JsonEscape(operationId);
  frame += u"\"}}";

  std::string bytes = rt::Utf16ToUtf8(frame);
  if (bytes.size() > kMaxFrameBytes) {
    // No answer can come to a request that was never sent: end the wait now.
    AppendLog(u"ERROR", u"SendHostRequest",
              std::u16string(method) + u" of " + rt::IntToText(static_cast<int64_t>(bytes.size())) +
                  u" bytes is larger than the frame limit and was not sent.");
    return {};
  }
  PendingScope pending(s);
  WriteFrameBytes(s, bytes);
  while (!s.StopFlag) {
    if (HasParentExited(s)) {
      s.Control.NoteParentGone();
      s.StopFlag = true;
    }
    // The request this wait serves was cancelled, or the core ends: the
    // wait ends with the stop error, so no code goes on as if the host
    // had answered.
    if (s.Control.CauseNow() != StopCause::None) rt::RaiseStopped();
    if (s.StopFlag) break;
    PumpPipe(s);
    for (auto it = s.ResponseQueue.begin(); it != s.ResponseQueue.end(); ++it) {
      if (rt::UpperEquals(it->Id(), id)) {
        std::u16string answer = it->Text();
        s.ResponseQueue.erase(it);
        return answer;
      }
    }
    ServeQueuedRequest(s);
  }
  return {};
}

}  // namespace app
