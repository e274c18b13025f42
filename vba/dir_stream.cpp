/*
 * Answers two questions about a decompressed dir stream: which code page its project uses, and
 * under which stream name and text offset one module is stored. ReadProjectCodePage walks from the
 * first byte, while ParseVbaDirStream searches for the module's name and walks on from there.
 * Neither calls the other, so a caller hands the code page in. Both rest on the two integer
 * readers, which check no bounds: the caller must know the bytes exist. Nothing is kept between
 * calls.
 */
#include "vba/dir_stream.h"

#include <optional>

#include "automation/text.h"

namespace vba {

namespace {

uint16_t ReadUInt16(std::span<const uint8_t> b, size_t pos) { return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8)); }

// A signed 32-bit value; nullopt when its top byte is 0x80 or more (such a
// size or offset cannot be represented).
std::optional<int32_t> ReadNonNegativeInt32(std::span<const uint8_t> b, size_t pos) {
  // Tested before the shift, so the value built below fits the signed type: 10 00 00 00 gives 16.
  if (b[pos + 3] >= 0x80) return std::nullopt;
  return static_cast<int32_t>(b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (uint32_t{b[pos + 3]} << 24));
}

std::u16string RecordText(std::span<const uint8_t> bytes, int codePage) {
  // An unsupported code page, 0 included, falls back to the ANSI one instead of failing.
  return rt::FromAnsi(bytes, IsSupportedCodePage(codePage) ? codePage : rt::kAnsiCodePage);
}

}  // namespace

bool IsSupportedCodePage(int codePage) { return codePage == rt::kAnsiCodePage || codePage == rt::kArabicCodePage; }

int64_t FindBytePattern(std::span<const uint8_t> haystack, std::span<const uint8_t> pattern, int64_t start) {
  // Refusing a longer pattern also keeps the unsigned subtraction below from wrapping.
  if (haystack.empty() || pattern.empty() || pattern.size() > haystack.size()) return -1;
  if (start < 0) start = 0;
  const int64_t last = static_cast<int64_t>(haystack.size() - pattern.size());
  for (int64_t i = start; i <= last; ++i) {
    size_t k = 0;
    while (k < pattern.size() && haystack[static_cast<size_t>(i) + k] == pattern[k]) ++k;
    if (k == pattern.size()) return i;
  }
  return -1;
}

int ReadProjectCodePage(std::span<const uint8_t> dir) {
  // The code page record stands among the project's first records, behind
  // the system kind, the compatibility version and the two locale records;
  // any other record before it means the stream has none.
  size_t pos = 0;
  while (pos + 6 <= dir.size()) {
    const uint16_t id = ReadUInt16(dir, pos);
    const std::optional<int32_t> size = ReadNonNegativeInt32(dir, pos + 2);
    if (!size) return 0;
    if (id == dirrecord::kCodePage) {
      if (*size != 2 || pos + 8 > dir.size()) return 0;
      return ReadUInt16(dir, pos + 6);
    }
    if (id != dirrecord::kSysKind && id != dirrecord::kCompatVersion && id != dirrecord::kLcid &&
        id != dirrecord::kLcidInvoke)
      return 0;
    // The size is not negative, so each step moves at least 6 bytes and the loop ends. A size
    // reaching past the stream ends it too, with 0.
    pos += 6 + static_cast<size_t>(*size);
  }
  return 0;
}

bool ParseVbaDirStream(std::span<const uint8_t> dir, std::u16string_view moduleName, std::u16string& streamName,
                       int32_t& textOffset, int codePage) {
  // Cleared first so nothing from an earlier call survives. A failure further down can leave them
  // partly set: read them only after true.
  streamName.clear();
  textOffset = 0;
  const std::u16string wanted = rt::UpperCase(rt::Trim(moduleName));
  // Counted in UTF-16 units but used as a byte count, which holds for single-byte code pages.
  const size_t length = wanted.size();
  if (length == 0 || dir.size() < 21) return false;

  // A MODULENAME header for a name of that many bytes.
  const uint8_t pattern[6] = {0x19, 0x00, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>((length >> 8) & 0xFF),
                              static_cast<uint8_t>((length >> 16) & 0xFF), static_cast<uint8_t>((length >> 24) & 0xFF)};
  const int64_t lastStart = static_cast<int64_t>(dir.size()) - 1 - static_cast<int64_t>(length) - 5;
  int64_t found = -1;
  for (int64_t pos = 0; pos <= lastStart;) {
    const int64_t hit = FindBytePattern(dir, pattern, pos);
    if (hit < 0) break;
    const size_t nameStart = static_cast<size_t>(hit) + 6;
    // The header bytes may belong to another name of equal length or turn up inside other data, so
    // the name decides. The bounds test is needed because a hit can lie beyond lastStart.
    if (nameStart + length <= dir.size() && rt::TextEquals(RecordText(dir.subspan(nameStart, length), codePage), wanted)) {
      found = hit;
      break;
    }
    // One byte on, not past the header, so an overlapping hit is not missed.
    pos = hit + 1;
  }
  if (found < 0) return false;

  size_t pos = static_cast<size_t>(found) + 6 + length;
  while (pos + 6 <= dir.size()) {
    const uint16_t id = ReadUInt16(dir, pos);
    const std::optional<int32_t> size = ReadNonNegativeInt32(dir, pos + 2);
    if (!size) return false;
    const size_t dataStart = pos + 6;
    const size_t dataSize = static_cast<size_t>(*size);
    const bool inside = dataStart + dataSize <= dir.size();
    if (id == dirrecord::kModuleTerminator) break;
    switch (id) {
      case dirrecord::kModuleStreamName:
        if (*size > 0 && inside) streamName = RecordText(dir.subspan(dataStart, dataSize), codePage);
        pos = dataStart + dataSize;
        break;
      case dirrecord::kModuleStreamNameUnicode:
        pos = dataStart + dataSize;
        break;
      case dirrecord::kModuleOffset:
        if (*size >= 4 && dataStart + 4 <= dir.size()) {
          const std::optional<int32_t> offset = ReadNonNegativeInt32(dir, dataStart);
          if (!offset) return false;
          textOffset = *offset;
        }
        pos = dataStart + dataSize;
        break;
      default:
        // An implausible size means pos is probably not at a record, so the walk creeps on
        // bytewise until ids and sizes make sense again.
        if (*size <= 99999 && inside) pos = dataStart + dataSize;
        else ++pos;
        break;
    }
  }
  if (streamName.empty()) streamName = rt::Trim(moduleName);
  return true;
}

}  // namespace vba
