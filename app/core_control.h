// The core's control channel: the one reader of the host's stream, and what
// tells the request being served that it must stop.
//
// After the handshake a reader thread reads every frame as it arrives. It
// answers the control methods at once (core.ping, core.shutdown, op.cancel,
// api.getVersion), whatever the core's one serving thread is doing, and
// keeps every other frame in arrival order for that thread, which takes them
// when it pumps (PumpPipe). Without the thread (tests of the transport) the
// pump reads the stream itself through the same code.
//
// The requests being served form a stack: a handler that waits for the host
// serves the requests that arrive meanwhile on top of its own. The stop
// signal is up exactly while the innermost of them must stop:
//   1. an op.cancel named its operation id (before it started or while it
//      runs; the cancel is kept until a request of that id ends);
//   2. core.shutdown came, or the stream ended, while it was being served;
//   3. the host process ended (then for every request from there on).
// The engine, the interpreter, imports, exports, compaction and the wait for
// a host answer look at the signal between steps (rt::CheckStop) and stop
// with error 18; an error answer of a request stopped by its cancel becomes
// OPERATION_CANCELLED (SendError). A request that finished before its cancel
// came answers as it finished.
//
// When the host process ends, the core stops what it serves and ends; should
// the serving thread not reach its end within kParentGoneGraceMs, the
// reader ends the process (exit code 1): the open transaction's journal then
// stays beside the file and the next open rolls it back.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/json_reader.h"
#include "automation/stop_check.h"
#include "sys/stop_signal.h"

namespace app {

// How long the serving thread has, after the host process ended, to stop
// and close the database before the reader ends the process.
inline constexpr uint32_t kParentGoneGraceMs = 700;

// Why the innermost request being served must stop.
enum class StopCause : uint8_t { None, Cancelled, Ending };

struct CoreState;

class CoreControl {
 public:
  // core: the state whose pipe the reader reads and answers on; it holds
  // this control channel and outlives it.
  explicit CoreControl(CoreState& core);
  ~CoreControl();
  CoreControl(const CoreControl&) = delete;
  CoreControl& operator=(const CoreControl&) = delete;

  // ---- the reader ----
  // Starts the reader thread on the core's PipeHandle; from then on only it
  // reads the pipe. Stopped by StopReader (and the destructor).
  void StartReader();
  void StopReader();
  bool ReaderRunning() const { return reader_.joinable(); }

  // Reads every complete frame waiting now: control methods are answered,
  // the rest kept for TakeArrived. A hang-up, a broken stream, a bad header
  // or a frame not complete in time ends the stream (kept as its end mark);
  // nothing is read after that. The reader thread's step, or the pump's
  // when no thread runs.
  void ReadWaitingFrames();

  // The effects of the control methods that HandleControlFrame answers.
  void NoteShutdown();
  void NoteCancel(std::u16string_view operationId);

  // ---- the serving thread ----
  // Moves what arrived since the last call to out, in arrival order; an
  // empty entry marks where core.shutdown came or the stream ended.
  void TakeArrived(std::vector<std::optional<JsonDoc>>& out);

  // The request with these ids is served until the matching EndServing.
  void BeginServing(std::u16string_view requestId, std::u16string_view operationId);
  void EndServing();

  // Why the innermost request being served must stop.
  StopCause CauseNow() const;
  // True when requestId is the innermost request being served and an
  // op.cancel of its operation stops it.
  bool IsCancelled(std::u16string_view requestId) const;
  // The operation named by the last op.cancel that no request of that id
  // has ended since; "" when none.
  std::u16string KeptCancelId() const;
  // True when the stream ended (a hang-up, a broken stream, a bad frame)
  // before core.shutdown came or the host process was seen to end.
  bool StreamLost() const;

  // Held while a frame is written, so that the two threads' frames never
  // interleave; a request whose answer and notification must reach the host
  // with nothing between them holds it across both writes.
  std::recursive_mutex& WriteMutex() { return writeMutex_; }

  // The signal the work of the innermost request looks at (never null).
  const std::shared_ptr<sys::StopSignal>& Signal() const { return signal_; }

  // Notes that the host process ended (the reader does so as it sees it).
  void NoteParentGone();

  // Back to the state of a core that has not read anything (no reader may
  // run): the stream open, nothing kept, nothing served, the signal down.
  void Reset();

 private:
  struct Served {
    std::u16string requestId, operationId;
    bool ending = false;  // core.shutdown or the stream's end came while it ran
  };

  void ReaderLoop();
  void EndStream();
  // Raises or lowers the signal for the stack's top; mutex_ is held.
  void UpdateSignalLocked();
  StopCause CauseLocked() const;

  CoreState& core_;                            // the state holding this channel
  mutable std::mutex mutex_;                   // guards everything below it
  std::deque<std::optional<JsonDoc>> arrived_;  // frames for the serving thread
  bool streamEnded_ = false;                   // the end mark was kept; nothing more is read
  bool streamLost_ = false;                    // it ended before a shutdown or the host's exit
  bool shutdownNoted_ = false;
  std::u16string cancelId_;
  std::vector<Served> served_;
  bool parentGone_ = false;
  bool quit_ = false;                          // StopReader asked the thread to end
  std::shared_ptr<sys::StopSignal> signal_;
  std::recursive_mutex writeMutex_;
  std::thread reader_;
};

// Raises error 18 when the request being served must stop (for the core's
// own loops: imports, exports).
inline void CheckRequestStop(const CoreControl& control) { rt::CheckStop(control.Signal().get()); }

}  // namespace app
