#include "app/pipe_frames.h"

#include <string>

#include "app/core_state.h"
#include "automation/text.h"
#include "sys/clock.h"

namespace app {

bool WriteFrame(std::u16string_view text) {
  sys::LocalConnection& pipe = CoreState().PipeHandle;
  std::string payload = rt::Utf16ToUtf8(text);
  if (payload.empty() || payload.size() > kMaxFrameBytes || !pipe.IsOpen()) return false;
  uint32_t n = static_cast<uint32_t>(payload.size());
  unsigned char header[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  try {
    pipe.WriteAll(header, sizeof header);
    pipe.WriteAll(payload.data(), payload.size());
  } catch (...) {
    return false;
  }
  return true;
}

bool ReadExact(void* buffer, size_t count, uint32_t timeoutMs) {
  sys::LocalConnection& pipe = CoreState().PipeHandle;
  if (!pipe.IsOpen()) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  uint64_t emptySince = 0;
  try {
    while (got < count) {
      size_t n = pipe.ReadSome(out + got, count - got);
      if (n > 0) {
        got += n;
        emptySince = 0;
        continue;
      }
      if (pipe.IsHungUp()) {
        // Bytes written just before the hang-up may have arrived meanwhile.
        n = pipe.ReadSome(out + got, count - got);
        if (n == 0) return false;
        got += n;
        continue;
      }
      if (pipe.WaitReadable(1000)) {
        // Readable yet empty without a hang-up: the rare empty read that
        // the time-out bounds.
        if (pipe.Available() == 0 && !pipe.IsHungUp()) {
          if (emptySince == 0) emptySince = sys::TickMs();
          if (sys::TickMs() - emptySince >= timeoutMs) return false;
          sys::SleepMs(1);
        }
      }
    }
  } catch (...) {
    return false;
  }
  return true;
}

bool ReadFrame(std::u16string& text, uint32_t timeoutMs) {
  unsigned char header[4];
  if (!ReadExact(header, sizeof header, timeoutMs)) return false;
  int32_t n = static_cast<int32_t>(static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                                   (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24));
  if (n <= 0 || static_cast<uint32_t>(n) > kMaxFrameBytes) return false;
  std::string payload(static_cast<size_t>(n), '\0');
  if (!ReadExact(payload.data(), payload.size(), timeoutMs)) return false;
  text = rt::Utf8ToUtf16(payload);
  return true;
}

}  // namespace app
