// Frames on the pipe between the host and the core: a 4-byte little-endian
// payload length N (1..16777216) followed by N bytes of UTF-8 JSON text, with
// nothing between frames. A length of 0, above 16777216 or with its top bit
// set is a broken stream, and a writer never produces one.
//
// The core's frame operations work on CoreState().PipeHandle and take no
// lock: the core has one thread and writes every frame completely before the
// next one starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr uint32_t kMaxFrameBytes = 16777216;

// Sends one frame holding the UTF-8 form of text (a lone surrogate becomes
// U+FFFD). False, with nothing written, when the text encodes to 0 bytes or
// to more than kMaxFrameBytes; false when the pipe fails or is not open.
bool WriteFrame(std::u16string_view text);

// Reads exactly count bytes. The pipe blocks like the host's named pipe: a
// silent writer is waited for without a limit, and the read ends early only
// when the host hangs up or the connection breaks (false). timeoutMs bounds
// a run of empty reads, which a connected pipe never returns.
bool ReadExact(void* buffer, size_t count, uint32_t timeoutMs);

// Reads one frame. False when the header cannot be read, the length is
// outside 1..kMaxFrameBytes (nothing of the payload is read then), or the
// payload does not arrive; the stream is unusable afterwards. Malformed UTF-8
// arrives as U+FFFD.
bool ReadFrame(std::u16string& text, uint32_t timeoutMs);

}  // namespace app
