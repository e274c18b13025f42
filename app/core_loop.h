// The core's request loop: main loop, pump and the control methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/json_reader.h"
#include "app/version.h"

namespace app {

struct CoreState;

// Serves until StopFlag is set: each pass watches the host process, pumps
// the pipe and dispatches at most one queued request (or pauses 1 ms).
void RunMainLoop(CoreState& core);

// Dispatches the oldest queued request, or pauses 1 ms when none waits: one
// pass of the main loop, and of a wait for the host's answer.
void ServeQueuedRequest(CoreState& core);

// Sorts every frame that has arrived (read by the control channel's reader,
// or read now when no reader runs): answers to the core's own requests go to
// ResponseQueue, everything else to RequestQueue; control methods were
// answered as they were read. The place of core.shutdown or of the stream's
// end (a hang-up, a broken stream, a bad frame header) sets StopFlag.
void PumpPipe(CoreState& core);

// How long the pump waits for the rest of a frame once its header has come:
// kFrameTimeoutMs, or the whole number of milliseconds (1 to 3600000) in
// QD_FRAME_TIMEOUT_MS. Tests that send frames of many megabytes set it high,
// so that a busy machine does not end the core in the middle of one.
inline constexpr uint32_t kFrameTimeoutMs = 1000;
uint32_t FrameTimeoutMs();

// The answers of the host that the pump keeps for requests of the core that
// wait for them; beyond either bound the oldest is dropped with a log line.
inline constexpr size_t kMaxKeptResponses = 64;
inline constexpr size_t kMaxKeptResponseBytes = size_t{32} << 20;

// Answers core.ping, core.shutdown, op.cancel and api.getVersion (any case);
// false for every other frame.
bool HandleControlFrame(CoreState& core, const JsonDoc& frame);

// True for an answer: the top-level object has an "id" and no "method".
bool IsResponseFrame(const JsonDoc& frame);

// The data of the api.getVersion answer.
inline constexpr std::u16string_view kVersionData =
    u"{\"protocol\":\"qd-bridge/1\",\"apiVersion\":1,\"engine\":\"Quorindale Native\",\"coreBuild\":\"" QD_VERSION
    u"\"}";

}  // namespace app
