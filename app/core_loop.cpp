// The core's request loop.
//
// One thread serves everything. The loop pumps the pipe and dispatches one
// request per pass; the pump answers the four control methods on the spot
// and queues the rest, so pings and op.cancel overtake queued work and reach
// a running operation through the pumps inside long handlers and inside
// SendHostRequest. The guarantees it keeps:
//   1. Every request frame gets exactly one response frame, written whole
//      before the next frame starts (no frame ever interleaves another).
//   2. Requests are served one at a time in arrival order; only control
//      methods overtake them.
//   3. StopFlag is set by core.shutdown, by a hang-up or broken stream seen
//      in the pump, or by the host's exit, and never cleared. It is tested at
//      the top of a pass, so the request taken in the pass that pumped the
//      shutdown is still served.
//   4. Re-entry: a handler that waits for the host dispatches queued requests
//      itself; those nest on the same stack and may not close or replace the
//      open database under the waiting handler (the dispatcher refuses them).
//   5. A frame is parsed once, when the pump reads it; queues hold parsed
//      frames.
#include "app/core_loop.h"

#include <optional>
#include <string>

#include "app/core_main.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/envelopes.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/env.h"

namespace app {

void RunMainLoop() {
  CoreStateData& s = CoreState();
  while (!s.StopFlag) {
    if (HasParentExited()) {
      s.StopFlag = true;
      break;
    }
    PumpPipe();
    if (!s.RequestQueue.empty()) {
      JsonDoc request = std::move(s.RequestQueue.front());
      s.RequestQueue.pop_front();
      HandleNormalFrame(request);
    } else {
      sys::SleepMs(1);
    }
  }
}

namespace {

// Answers that no waiting request claims stay until the bound; beyond it the
// oldest go, each with a log line.
void KeepResponse(JsonDoc&& frame) {
  CoreStateData& s = CoreState();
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

void PumpPipe() {
  CoreStateData& s = CoreState();
  for (;;) {
    size_t waiting = 0;
    try {
      waiting = s.PipeHandle.Available();
    } catch (...) {
      s.StopFlag = true;
      return;
    }
    if (waiting < 4) {
      // A hang-up with no complete header left means no frame will come.
      if (s.PipeHandle.IsHungUp()) s.StopFlag = true;
      return;
    }
    std::u16string text;
    if (!ReadFrame(text, FrameTimeoutMs())) {
      s.StopFlag = true;
      return;
    }
    JsonDoc frame(std::move(text));
    if (!IsResponseFrame(frame)) {
      // The id rule (envelopes.h): a request without an id is not run.
      if (const std::u16string refusal = RequestRuleRefusal(frame); !refusal.empty()) {
        SendAnswerFrame(u"", u"", refusal, 0);
        continue;
      }
    }
    if (HandleControlFrame(frame)) continue;
    if (IsResponseFrame(frame)) {
      KeepResponse(std::move(frame));
    } else {
      s.RequestQueue.push_back(std::move(frame));
    }
  }
}

bool HandleControlFrame(const JsonDoc& frame) {
  std::u16string method = frame.Method();
  if (method.empty()) return false;
  std::u16string id = frame.Id();
  CoreStateData& s = CoreState();
  if (rt::UpperEquals(method, u"core.ping")) {
    SendResult(id, u"", u"{\"alive\":true}", 0);
  } else if (rt::UpperEquals(method, u"core.shutdown")) {
    s.StopFlag = true;
    SendResult(id, u"", u"{\"shuttingDown\":true}", 0);
  } else if (rt::UpperEquals(method, u"op.cancel")) {
    std::u16string op = JsonGetString(frame, u"operationId");
    if (!op.empty()) s.CancelId = op;
    SendResult(id, u"", u"{\"accepted\":true,\"state\":\"cancelling\"}", 0);
  } else if (rt::UpperEquals(method, u"api.getVersion")) {
    SendResult(id, JsonGetString(frame, u"operationId"), kVersionData, 0);
  } else {
    return false;
  }
  return true;
}

bool IsResponseFrame(const JsonDoc& frame) { return !frame.HasTopMember(u"method") && frame.HasTopMember(u"id"); }

}  // namespace app
