// Helpers of the host tests: frames on a raw connection with bounded waits,
// a private LOCALAPPDATA per run, and reading the crash log.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "sys/clock.h"
#include "sys/env.h"
#include "sys/fs.h"
#include "sys/socket.h"

namespace app::test {

// A frame is a four-byte length, lowest byte first, followed by the payload. A payload of 300
// bytes (0x012C) starts with 2C 01 00 00. Header and payload go out in a single write.
inline void WriteFrameTo(sys::LocalConnection& c, const std::string& payload) {
  uint32_t n = static_cast<uint32_t>(payload.size());
  std::string bytes{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 24)};
  bytes += payload;
  c.WriteAll(bytes.data(), bytes.size());
}

// Collects exactly n bytes over as many reads as it takes. The time limit covers all n bytes
// together, and it is looked at only when a read brings nothing.
inline bool ReadBytesFrom(sys::LocalConnection& c, std::string& out, size_t n, uint32_t timeoutMs) {
  out.assign(n, '\0');
  size_t got = 0;
  uint64_t start = sys::TickMs();
  while (got < n) {
    size_t r = 0;
    try {
      r = c.ReadSome(out.data() + got, n - got);
    } catch (...) {
      return false;
    }
    got += r;
    if (r == 0) {
      // A peer that hung up may have left bytes behind, so the read gives up only once those are
      // used up too.
      if (c.IsHungUp() && c.Available() == 0) return false;
      if (sys::TickMs() - start > timeoutMs) return false;
      c.WaitReadable(20);
    }
  }
  return true;
}

// Header and payload each get the full timeout, so a call can last about twice timeoutMs.
inline bool ReadFrameFrom(sys::LocalConnection& c, std::string& payload, uint32_t timeoutMs) {
  std::string header;
  if (!ReadBytesFrom(c, header, 4, timeoutMs)) return false;
  // Each byte passes through uint8_t because a plain char may be signed: 0xC8 would widen to a
  // negative number and fill the higher bytes with ones.
  uint32_t n = static_cast<uint8_t>(header[0]) | (static_cast<uint8_t>(header[1]) << 8) |
               (static_cast<uint8_t>(header[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(header[3])) << 24);
  return ReadBytesFrom(c, payload, n, timeoutMs);
}

inline void UseFreshLocalAppData() {
  // mkdtemp writes the chosen name over the six X characters, so it needs this writable buffer.
  std::string tmpl = sys::TempFolder() + "/qd_host_test_XXXXXX";
  if (char* dir = ::mkdtemp(tmpl.data())) {
    ::setenv("LOCALAPPDATA", dir, 1);
    // The host makes the log folder before the core starts.
    sys::CreateFolders(sys::JoinPath(dir, "QuorindaleStudio/logs"));
  }
}

inline std::string CrashLogPath() {
  return sys::JoinPath(sys::GetEnv("LOCALAPPDATA").value_or(""), "QuorindaleStudio/logs/crash.log");
}

inline std::string ReadCrashLog() {
  std::ifstream in(CrashLogPath(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace app::test
