/*
 * Moves length-prefixed UTF-8 frames over the core's pipe. A frame is a four-byte length, lowest
 * byte first, followed by that many bytes of payload. Writing holds the shared write mutex,
 * reading works against a deadline, and both wait in short slices so that the exit of the host
 * process is noticed. Pipe exceptions during these transfers become a false result.
 */
#include "app/pipe_frames.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/core_main.h"
#include "app/core_state.h"
#include "automation/text.h"
#include "sys/clock.h"

namespace app {

namespace {

// Longest single wait of the frame operations between two looks at the host
// process.
constexpr uint32_t kWaitSliceMs = 20;

// Reads count bytes, giving up at the tick deadline.
bool ReadUntil(CoreState& core, unsigned char* out, size_t count, uint64_t deadline) {
  sys::LocalConnection& pipe = core.PipeHandle;
  if (!pipe.IsOpen()) return false;
  size_t got = 0;
  try {
    // Bytes already waiting are taken before the deadline is looked at, so even a timeout of 0 can
    // succeed.
    while (got < count) {
      size_t n = pipe.ReadSome(out + got, count - got);
      if (n > 0) {
        got += n;
        continue;
      }
      if (pipe.IsHungUp()) {
        // Bytes written just before the hang-up may have arrived meanwhile.
        n = pipe.ReadSome(out + got, count - got);
        if (n == 0) return false;
        got += n;
        continue;
      }
      uint64_t now = sys::TickMs();
      if (now >= deadline || HasParentExited(core)) return false;
      // With 7 ms left the wait is 7 ms, not 20. The check above guarantees now < deadline, so the
      // unsigned subtraction cannot wrap.
      pipe.WaitReadable(static_cast<uint32_t>(std::min<uint64_t>(kWaitSliceMs, deadline - now)));
    }
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

bool WriteFrame(CoreState& core, std::u16string_view text) { return WriteFrameBytes(core, rt::Utf16ToUtf8(text)); }

bool WriteFrameBytes(CoreState& core, std::string_view payload) {
  sys::LocalConnection& pipe = core.PipeHandle;
  if (payload.empty() || payload.size() > kMaxFrameBytes || !pipe.IsOpen()) return false;
  uint32_t n = static_cast<uint32_t>(payload.size());
  // Held across header and payload, so frames of two threads never interleave.
  std::lock_guard<std::recursive_mutex> lock(core.Control.WriteMutex());
  const auto hostStillRunning = [&core] { return !HasParentExited(core); };
  // A payload of 300 bytes gives 44, 1, 0, 0.
  unsigned char header[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  try {
    return pipe.WriteAllWhile(header, sizeof header, kWaitSliceMs, hostStillRunning) &&
           pipe.WriteAllWhile(payload.data(), payload.size(), kWaitSliceMs, hostStillRunning);
  } catch (...) {
    return false;
  }
}

bool ReadExact(CoreState& core, void* buffer, size_t count, uint32_t timeoutMs) {
  return ReadUntil(core, static_cast<unsigned char*>(buffer), count, sys::TickMs() + timeoutMs);
}

bool ReadFrame(CoreState& core, std::u16string& text, uint32_t timeoutMs) {
  // One deadline covers both reads: time spent on the header is lost to the payload.
  const uint64_t deadline = sys::TickMs() + timeoutMs;
  unsigned char header[4];
  if (!ReadUntil(core, header, sizeof header, deadline)) return false;
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                                   (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24));
  // Refused before the buffer is allocated. A length with its top bit set turns negative in the
  // cast and fails here too.
  if (n <= 0 || static_cast<uint32_t>(n) > kMaxFrameBytes) return false;
  std::string payload(static_cast<size_t>(n), '\0');
  if (!ReadUntil(core, reinterpret_cast<unsigned char*>(payload.data()), payload.size(), deadline)) return false;
  text = rt::Utf8ToUtf16(payload);
  return true;
}

}  // namespace app
