/*
 * Runs the thread that reads the host's frames and decides whether the innermost request must
 * stop. ReaderLoop alternates between watching the host process and reading; frames it does not
 * answer itself go into a queue that TakeArrived empties on the serving thread. Cancels, shutdown,
 * the stream's end and the host's exit change fields under one mutex, and each such change then
 * recomputes the stop signal. That mutex is not recursive, so the methods that lock it must be
 * called with it released.
 */
#include "app/core_control.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/core_loop.h"
#include "app/core_main.h"
#include "app/core_state.h"
#include "app/envelopes.h"
#include "app/errors.h"
#include "app/pipe_frames.h"
#include "sys/clock.h"

namespace app {

namespace {

// The reader's longest wait between two looks at the host process and at
// StopReader's request.
constexpr uint32_t kReaderSliceMs = 20;

}  // namespace

CoreControl::CoreControl(CoreState& core) : core_(core), signal_(std::make_shared<sys::StopSignal>()) {}

CoreControl::~CoreControl() { StopReader(); }

// Does nothing while a thread is joinable, because assigning to a joinable std::thread terminates
// the program. quit_ is cleared first, so a reader started after StopReader does not end at once.
void CoreControl::StartReader() {
  if (reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = false;
  }
  reader_ = std::thread([this] { ReaderLoop(); });
}

void CoreControl::StopReader() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  // Joined with the mutex released: the loop needs it to see quit_.
  reader_.join();
}

void CoreControl::ReaderLoop() {
  sys::LocalConnection& pipe = core_.PipeHandle;
  uint64_t parentGoneAt = 0;
  for (;;) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
      ended = streamEnded_;
    }
    // Looked at before the stream is read, so that a hang-up found in the same pass as the host's
    // exit is not counted as a lost stream.
    if (HasParentExited(core_)) {
      const uint64_t now = sys::TickMs();
      if (parentGoneAt == 0) {
        parentGoneAt = now;
        NoteParentGone();
      } else if (now - parentGoneAt >= kParentGoneGraceMs) {
        // The serving thread did not reach its end in time: nothing waits
        // for this process any more, and its journal is rolled back by the
        // next open.
        std::fputs("Quorindale Studio core: the host process ended; the core stops.\n", stderr);
        // With the exit seen at tick 10000, a pass at 10680 goes on and one at 10700 or later
        // comes here. _Exit runs no destructors, which must not touch the state while the serving
        // thread still uses it.
        std::_Exit(kCoreExitFailed);
      }
    }
    if (!ended) ReadWaitingFrames();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = streamEnded_;
    }
    // The loop outlives the stream, since the host process still has to be watched; it then sleeps
    // instead of waiting on the pipe.
    if (ended || parentGoneAt != 0) {
      sys::SleepMs(kReaderSliceMs);
    } else {
      try {
        pipe.WaitReadable(kReaderSliceMs);
      } catch (...) {
        LogCurrentError(u"WARN", u"CoreControl", u"Waiting for the host's stream failed; the stream ends");
        EndStream();
      }
    }
  }
}

void CoreControl::ReadWaitingFrames() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (streamEnded_) return;
  }
  sys::LocalConnection& pipe = core_.PipeHandle;
  for (;;) {
    size_t waiting = 0;
    try {
      waiting = pipe.Available();
    } catch (...) {
      LogCurrentError(u"WARN", u"CoreControl", u"Reading the host's stream failed; the stream ends");
      EndStream();
      return;
    }
    if (waiting < 4) {
      // A hang-up with no complete header left means no frame will come.
      if (pipe.IsHungUp()) EndStream();
      return;
    }
    std::u16string text;
    // The header is here but the body may not be. After a frame that fails, the start of the next
    // one is unknown, so the stream ends.
    if (!ReadFrame(core_, text, FrameTimeoutMs())) {
      EndStream();
      return;
    }
    JsonDoc frame(std::move(text));
    if (!IsResponseFrame(frame)) {
      // The id rule (envelopes.h): a request without an id is not run.
      if (const std::u16string refusal = RequestRuleRefusal(frame); !refusal.empty()) {
        SendAnswerFrame(core_, u"", u"", refusal, 0);
        continue;
      }
    }
    // Called without the mutex, because NoteShutdown and NoteCancel lock it.
    if (HandleControlFrame(core_, frame)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_.emplace_back(std::move(frame));
  }
}

void CoreControl::EndStream() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (streamEnded_) return;
  streamEnded_ = true;
  streamLost_ = !shutdownNoted_ && !parentGone_;
  arrived_.emplace_back(std::nullopt);
  // Marks the requests on the stack now; one begun later from a frame already queued starts with
  // ending false and is not stopped by this.
  for (Served& s : served_) s.ending = true;
  UpdateSignalLocked();
}

void CoreControl::NoteShutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  shutdownNoted_ = true;
  arrived_.emplace_back(std::nullopt);
  for (Served& s : served_) s.ending = true;
  UpdateSignalLocked();
}

void CoreControl::NoteCancel(std::u16string_view operationId) {
  if (operationId.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  cancelId_ = std::u16string(operationId);
  UpdateSignalLocked();
}

void CoreControl::NoteParentGone() {
  std::lock_guard<std::mutex> lock(mutex_);
  parentGone_ = true;
  UpdateSignalLocked();
}

void CoreControl::TakeArrived(std::vector<std::optional<JsonDoc>>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!arrived_.empty()) {
    out.push_back(std::move(arrived_.front()));
    arrived_.pop_front();
  }
}

void CoreControl::BeginServing(std::u16string_view requestId, std::u16string_view operationId) {
  std::lock_guard<std::mutex> lock(mutex_);
  served_.push_back(Served{std::u16string(requestId), std::u16string(operationId)});
  UpdateSignalLocked();
}

void CoreControl::EndServing() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (served_.empty()) return;
  // The cancel of an operation ends with its request, seen or not: a later
  // request that reuses the id starts afresh.
  if (!cancelId_.empty() && served_.back().operationId == cancelId_) cancelId_.clear();
  served_.pop_back();
  UpdateSignalLocked();
}

// The cancel is tested first, so a request both cancelled and ending reports Cancelled. Only the
// top counts: with x waiting under y, a cancel of x gives None until y's EndServing, then
// Cancelled.
StopCause CoreControl::CauseLocked() const {
  if (served_.empty()) return parentGone_ ? StopCause::Ending : StopCause::None;
  const Served& top = served_.back();
  if (!top.operationId.empty() && top.operationId == cancelId_) return StopCause::Cancelled;
  return top.ending || parentGone_ ? StopCause::Ending : StopCause::None;
}

void CoreControl::UpdateSignalLocked() {
  if (CauseLocked() == StopCause::None) {
    signal_->Lower();
  } else {
    signal_->Raise();
  }
}

StopCause CoreControl::CauseNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CauseLocked();
}

bool CoreControl::IsCancelled(std::u16string_view requestId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !served_.empty() && served_.back().requestId == requestId && CauseLocked() == StopCause::Cancelled;
}

bool CoreControl::StreamLost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streamLost_;
}

std::u16string CoreControl::KeptCancelId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelId_;
}

void CoreControl::Reset() {
  // Must come before the lock: StopReader locks the same mutex and joins a thread that needs it.
  StopReader();
  std::lock_guard<std::mutex> lock(mutex_);
  arrived_.clear();
  streamEnded_ = false;
  streamLost_ = false;
  shutdownNoted_ = false;
  cancelId_.clear();
  served_.clear();
  parentGone_ = false;
  signal_->Lower();
}

}  // namespace app
