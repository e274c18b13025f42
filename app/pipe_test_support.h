// Test helpers: the host's end of a pipe, frames written and read with
// bounded waits, and the strict parse every frame of the core must pass.
#pragma once

#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/process_test_support.h"
#include "sys/clock.h"
#include "sys/fs.h"
#include "sys/socket.h"

namespace app::test {

// The core binary of the build the test belongs to.
inline std::string CoreBinary() { return StudioBinary(); }

inline bool IsStrictJson(const std::string& text) {
  static thread_local simdjson::dom::parser parser;  // tests may drive several cores from threads
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  return parser.parse(padded).get(root) == simdjson::SUCCESS;
}

// A member of a JSON text by JSON pointer: strings as their text, other
// values as compact JSON, "<missing>" when absent or the text is not JSON.
inline std::string JsonPointer(const std::string& json, const char* pointer) {
  static thread_local simdjson::dom::parser parser;  // tests may drive several cores from threads
  simdjson::padded_string padded(json);
  simdjson::dom::element root, v;
  if (parser.parse(padded).get(root) || root.at_pointer(pointer).get(v)) return "<missing>";
  if (v.is_string()) return std::string(v.get_string().value());
  return simdjson::minify(v);
}

inline std::string FrameBytes(const std::string& payload) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                  static_cast<char>(n >> 24)};
  return out + payload;
}

inline std::string HeaderBytes(uint32_t n) {
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
}

inline void SendRaw(sys::LocalConnection& c, const std::string& bytes) { c.WriteAll(bytes.data(), bytes.size()); }
inline void SendFrame(sys::LocalConnection& c, const std::string& payload) { SendRaw(c, FrameBytes(payload)); }

// Reads exactly n bytes within timeoutMs; false on time-out or hang-up.
inline bool ReadBytes(sys::LocalConnection& c, std::string& out, size_t n, uint32_t timeoutMs) {
  out.assign(n, '\0');
  size_t got = 0;
  uint64_t start = sys::TickMs();
  while (got < n) {
    size_t r = c.ReadSome(out.data() + got, n - got);
    got += r;
    if (got == n) break;
    if (r == 0) {
      if (c.IsHungUp() && c.Available() == 0) return false;
      if (sys::TickMs() - start > timeoutMs) return false;
      c.WaitReadable(50);
    }
  }
  return true;
}

// One frame written by the core; nullopt on time-out or hang-up. Every frame
// must be strict JSON.
inline std::optional<std::string> ReadCoreFrame(sys::LocalConnection& c, uint32_t timeoutMs = 10000) {
  std::string header;
  if (!ReadBytes(c, header, 4, timeoutMs)) return std::nullopt;
  uint32_t n = static_cast<uint8_t>(header[0]) | (static_cast<uint8_t>(header[1]) << 8) |
               (static_cast<uint8_t>(header[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(header[3])) << 24);
  std::string payload;
  if (!ReadBytes(c, payload, n, timeoutMs)) return std::nullopt;
  EXPECT_TRUE(IsStrictJson(payload)) << payload;
  return payload;
}

// A connected pair: the core's end becomes core's PipeHandle, the host's end
// is returned. The core state is reset.
inline sys::LocalConnection ConnectCoreToTestHost(CoreState& core) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  core.Reset();
  core.PipeHandle = sys::LocalConnection(fds[0]);
  return sys::LocalConnection(fds[1]);
}

// A fresh folder under the temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qdapp-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace app::test
