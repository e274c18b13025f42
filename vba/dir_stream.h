// The decompressed dir stream of a VBA project: records of a 16-bit id, a
// 32-bit size and that many bytes of data, all little-endian.
//
// A module is found by the bytes of its MODULENAME record (id 0x0019 and the
// name's length) rather than by walking the stream from its start; only the
// records behind it, up to that module's terminator, are read. Sizes and
// offsets are signed 32-bit values: one whose top byte is 0x80 or more makes
// the lookup fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vba {

namespace dirrecord {
inline constexpr uint16_t kSysKind = 0x0001;
inline constexpr uint16_t kLcid = 0x0002;
inline constexpr uint16_t kCodePage = 0x0003;
inline constexpr uint16_t kLcidInvoke = 0x0014;
inline constexpr uint16_t kModuleName = 0x0019;
inline constexpr uint16_t kModuleStreamName = 0x001A;
inline constexpr uint16_t kModuleTerminator = 0x002B;
inline constexpr uint16_t kModuleOffset = 0x0031;
inline constexpr uint16_t kModuleStreamNameUnicode = 0x0032;
inline constexpr uint16_t kCompatVersion = 0x004A;
}  // namespace dirrecord

// Index of the first occurrence of pattern in haystack at or after start
// (a negative start counts as 0); -1 when there is none or either is empty.
int64_t FindBytePattern(std::span<const uint8_t> haystack, std::span<const uint8_t> pattern, int64_t start);

// The project's code page from the code page record among the first
// records of the stream; 0 when the stream has none.
int ReadProjectCodePage(std::span<const uint8_t> dir);

// True for the code pages whose tables the runtime holds (1252 and 1256).
bool IsSupportedCodePage(int codePage);

// Finds the module (name trimmed, compared ignoring case, width and kana)
// and sets its stream name (the trimmed name when the module has no stream
// name record) and text offset (0 without an offset record). Record bytes
// are read as text in codePage (0: the system's ANSI code page). False when
// the name is empty, the stream is 21 bytes or shorter, the module is not
// listed, or a size or offset cannot be represented.
bool ParseVbaDirStream(std::span<const uint8_t> dir, std::u16string_view moduleName, std::u16string& streamName,
                       int32_t& textOffset, int codePage = 0);

}  // namespace vba
