// The core's request loop.
//
// One thread serves the requests; the control channel's reader thread
// (core_control.h) reads the stream, answers the four control methods on the
// spot and keeps the rest, which this loop takes when it pumps. So pings and
// op.cancel overtake queued work and reach a running operation whatever it
// is doing: the cancel raises the stop signal the work looks at. The
// guarantees it keeps:
//   1. Every request frame gets exactly one response frame, written whole
//      before the next frame starts (no frame ever interleaves another).
//   2. Requests are served one at a time in arrival order; only control
//      methods overtake them.
//   3. StopFlag is set when the pump reaches the place of core.shutdown or of
//      the stream's end (a hang-up, a broken stream), or on the host's exit,
//      and never cleared. It is tested at the top of a pass, so a request that
//      arrived before the shutdown and is taken in the pass that pumped it is
//      still served; a request being served when the shutdown came is
//      stopped.
//   4. Re-entry: a handler that waits for the host dispatches queued requests
//      itself; those nest on the same stack and may not close or replace the
//      open database under the waiting handler (the dispatcher refuses them).
//   5. A frame is parsed once, when it is read; queues hold parsed frames.
#include "app/core_loop.h"

#include <optional>
#include <string>
#include <vector>

#include "app/core_control.h"
#include "app/core_main.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/envelopes.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/env.h"

namespace app {

void ServeQueuedRequest(CoreState& s) {
  if (!s.RequestQueue.empty()) {
    JsonDoc request = std::move(s.RequestQueue.front());
    s.RequestQueue.pop_front();
    HandleNormalFrame(s, request);
  } else {
    sys::SleepMs(1);
  }
}

void RunMainLoop(CoreState& s) {
  while (!s.StopFlag) {
    if (HasParentExited(s)) {
      s.StopFlag = true;
      break;
    }
    PumpPipe(s);
    ServeQueuedRequest(s);
  }
}

namespace {

// Answers that no waiting request claims stay until the bound; beyond it the
// oldest go, each with a log line.
void KeepResponse(CoreState& s, JsonDoc&& frame) {
  s.ResponseQueue.push_back(std::move(frame));
  size_t bytes = 0;
  for (const JsonDoc& kept : s.ResponseQueue) bytes += kept.Text().size() * sizeof(char16_t);
  while (s.ResponseQueue.size() > 1 &&
         (s.ResponseQueue.size() > kMaxKeptResponses || bytes > kMaxKeptResponseBytes)) {
    const JsonDoc& oldest = s.ResponseQueue.front();
    bytes -= oldest.Text().size() * sizeof(char16_t);
    AppendLog(u"WARN", u"PumpPipe", u"Dropped an unclaimed answer of the host (id " + oldest.Id() + u").");
    s.ResponseQueue.pop_front();
  }
}

}  // namespace

uint32_t FrameTimeoutMs() {
  std::optional<std::string> text = sys::GetEnv("QD_FRAME_TIMEOUT_MS");
  if (!text) return kFrameTimeoutMs;
  std::optional<double> ms = rt::TryParseNumberText(rt::Utf8ToUtf16(*text));
  if (!ms || *ms != static_cast<double>(static_cast<int64_t>(*ms)) || *ms < 1 || *ms > 3600000) return kFrameTimeoutMs;
  return static_cast<uint32_t>(*ms);
}

void PumpPipe(CoreState& s) {
  CoreControl& control = s.Control;
  if (!control.ReaderRunning()) control.ReadWaitingFrames();
  std::vector<std::optional<JsonDoc>> arrived;
  control.TakeArrived(arrived);
  for (std::optional<JsonDoc>& frame : arrived) {
    if (!frame) {
      s.StopFlag = true;
    } else if (IsResponseFrame(*frame)) {
      KeepResponse(s, std::move(*frame));
    } else {
      s.RequestQueue.push_back(std::move(*frame));
    }
  }
}

namespace {

// op.cancel names its operation by text; another kind cancels nothing and
// is refused, as the dispatcher refuses a mistyped parameter.
constexpr ParamSpec kCancelParams[] = {{u"operationId", ParamType::Text}};

}  // namespace

bool HandleControlFrame(CoreState& core, const JsonDoc& frame) {
  std::u16string method = frame.Method();
  if (method.empty()) return false;
  std::u16string id = frame.Id();
  CoreControl& control = core.Control;
  if (rt::UpperEquals(method, u"core.ping")) {
    SendResult(core, id, u"", u"{\"alive\":true}", 0);
  } else if (rt::UpperEquals(method, u"core.shutdown")) {
    control.NoteShutdown();
    SendResult(core, id, u"", u"{\"shuttingDown\":true}", 0);
  } else if (rt::UpperEquals(method, u"op.cancel")) {
    if (const auto bad = MistypedParam(frame, kCancelParams)) {
      SendAnswerFrame(core, id, u"", BuildInvalidParams(id, bad->name, bad->expectation), 0);
      return true;
    }
    control.NoteCancel(JsonGetString(frame, u"operationId"));
    SendResult(core, id, u"", u"{\"accepted\":true,\"state\":\"cancelling\"}", 0);
  } else if (rt::UpperEquals(method, u"api.getVersion")) {
    SendResult(core, id, JsonGetString(frame, u"operationId"), kVersionData, 0);
  } else {
    return false;
  }
  return true;
}

bool IsResponseFrame(const JsonDoc& frame) { return !frame.HasTopMember(u"method") && frame.HasTopMember(u"id"); }

}  // namespace app
