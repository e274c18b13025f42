// Frames on the pipe between the host and the core: a 4-byte little-endian
// payload length N (1..16777216) followed by N bytes of UTF-8 JSON text, with
// nothing between frames. A length of 0, above 16777216 or with its top bit
// set is a broken stream, and a writer never produces one.
//
// The core's frame operations work on the PipeHandle of the core's state
// they are given. Two threads
// use it: the reader (core_control.h) reads every frame after the
// handshake and answers the control methods, the serving thread writes its
// answers and requests; a frame is written whole under one lock, so no frame
// ever interleaves another.
//
// No wait of these operations outlives the host: every wait for bytes or for
// room in the pipe is cut into short slices, and between slices the host
// process is checked (HasParentExited). A read also has a deadline, so a
// host that stops in the middle of a frame, or never answers, cannot hold
// the core for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct CoreState;

inline constexpr uint32_t kMaxFrameBytes = 16777216;

// Sends one frame holding the UTF-8 form of text (a lone surrogate becomes
// U+FFFD). False, with nothing written, when the text encodes to 0 bytes or
// to more than kMaxFrameBytes; false when the pipe fails or is not open, or
// when the host process ends while the write waits for room.
bool WriteFrame(CoreState& core, std::u16string_view text);
// The same for a payload already in UTF-8.
bool WriteFrameBytes(CoreState& core, std::string_view payload);

// Reads exactly count bytes within timeoutMs. False when they have not all
// arrived by then, when the host hangs up or the connection breaks, or when
// the host process has ended.
bool ReadExact(CoreState& core, void* buffer, size_t count, uint32_t timeoutMs);

// Reads one whole frame, header and payload, within timeoutMs. False when
// the header cannot be read, the length is outside 1..kMaxFrameBytes
// (nothing of the payload is read then), or the payload does not arrive in
// time; the stream is unusable afterwards. Malformed UTF-8 arrives as
// U+FFFD.
bool ReadFrame(CoreState& core, std::u16string& text, uint32_t timeoutMs);

}  // namespace app
