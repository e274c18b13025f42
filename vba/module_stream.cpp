/*
 * Converts module source between text and the compressed, code-page-encoded bytes of a module
 * stream. Reading decompresses, drops trailing zero bytes, decodes and trims; recovery does the
 * same after searching for the start of the compressed data. Writing normalizes line ends,
 * encodes, decodes again as a check, and only then compresses. A codePage of 0 means that none is
 * recorded, and reader and writer must then arrive at the same page independently.
 */
#include "vba/module_stream.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/text.h"
#include "vba/dir_stream.h"

namespace vba {

namespace {

bool AllAscii(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0x80; });
}

// The page the bytes are read in.
int ReadingCodePage(std::span<const uint8_t> bytes, int codePage) {
  if (IsSupportedCodePage(codePage)) return codePage;
  // Bytes below 0x80 can be read even when the recorded page is unsupported; otherwise the bytes
  // themselves decide the page.
  if (codePage != 0 && AllAscii(bytes)) return rt::kAnsiCodePage;
  return rt::ChooseModuleCodePage(bytes);
}

std::u16string HexCode(char16_t c) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out = u"U+";
  // Takes four bits at a time from the top, so 0x20AC gives U+20AC and small codes keep their
  // leading zeros.
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
  return out;
}

// Decompressed module bytes as the text a reader gets.
std::u16string DecompressedToText(Bytes bytes, int codePage) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  if (bytes.empty()) return {};
  return rt::Trim(NormalizeLineEnds(ModuleBytesToText(bytes, static_cast<int64_t>(bytes.size()), codePage)));
}

}  // namespace

std::u16string NormalizeLineEnds(std::u16string_view text) {
  return rt::LineEndsAsCrLf(text);
}

std::u16string ModuleBytesToText(std::span<const uint8_t> bytes, int64_t count, int codePage) {
  if (count <= 0) return {};
  // A count beyond the buffer is cut to its size.
  const auto part = bytes.first(std::min<size_t>(bytes.size(), static_cast<size_t>(count)));
  return rt::FromAnsi(part, ReadingCodePage(part, codePage));
}

std::optional<Bytes> ModuleTextToBytes(std::u16string_view text, std::u16string& error, int codePage) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  if (codePage != 0 && !IsSupportedCodePage(codePage) && !ascii) {
    error = u"Module text cannot be stored: the project's code page " + rt::IntToText(codePage) +
            u" is not supported.";
    return std::nullopt;
  }
  int page = codePage;
  // Text that gets here with an unsupported page is pure ASCII; with no page recorded, an Arabic
  // character selects the Arabic page.
  if (!IsSupportedCodePage(page)) page = rt::HasArabicBlockChar(text) ? rt::kArabicCodePage : rt::kAnsiCodePage;
  Bytes out;
  out.reserve(text.size());
  for (char16_t c : text) {
    const int b = rt::CharToAnsi(c, page);
    if (b < 0) {
      error = u"Module text cannot be stored in code page " + rt::IntToText(page) + u": the character " + HexCode(c) +
              u" is not in it.";
      return std::nullopt;
    }
    out.push_back(static_cast<uint8_t>(b));
  }
  // Without a code page record the reader decides by the bytes: refuse what
  // it would read as another page.
  if (ModuleBytesToText(out, static_cast<int64_t>(out.size()), codePage) != text) {
    error = u"Module text cannot be stored: it would not read back unchanged in code page " + rt::IntToText(page) +
            u".";
    return std::nullopt;
  }
  return out;
}

std::u16string DecodeModuleStream(std::span<const uint8_t> stream, int64_t textOffset, int codePage) {
  return DecompressedToText(DecompressVbaContainer(stream, textOffset), codePage);
}

std::u16string RecoverModuleText(std::span<const uint8_t> stream, int64_t textOffset, int codePage) {
  const size_t n = stream.size();
  if (n < 3) return {};
  int64_t start = -1;
  // Looks for the 0x01 signature at the given offset, then at byte 4, then at byte 0; start is the
  // byte behind it, where the first chunk begins.
  if (textOffset >= 0 && static_cast<uint64_t>(textOffset) < n && stream[static_cast<size_t>(textOffset)] == 0x01) {
    start = textOffset + 1;
  } else if (n >= 5 && stream[4] == 0x01) {
    start = 5;
  } else if (stream[0] == 0x01) {
    start = 1;
  } else {
    static constexpr uint8_t kAttribut[] = {'A', 't', 't', 'r', 'i', 'b', 'u', 't'};
    // A chunk opens with a two-byte header and a flag byte, and eight literal letters fit under
    // one flag byte. Letters found at 20 therefore put the signature at 16 and the chunk at 17.
    for (size_t i = 4; i + 8 <= n; ++i) {
      if (stream[i - 4] == 0x01 && std::equal(std::begin(kAttribut), std::end(kAttribut), stream.begin() + i)) {
        start = static_cast<int64_t>(i) - 3;
        break;
      }
    }
  }
  if (start < 0) return {};
  return DecompressedToText(DecompressVbaChunks(stream, start), codePage);
}

std::optional<Bytes> EncodeModuleText(std::u16string_view source, const std::optional<Bytes>& oldStream,
                                      int64_t textOffset, std::u16string& error, int codePage) {
  std::u16string text = NormalizeLineEnds(source);
  // Empty source also gets a line break, so the stored text has at least one.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, u"\r\n") != 0) text += u"\r\n";
  const std::optional<Bytes> bytes = ModuleTextToBytes(text, error, codePage);
  if (!bytes) return std::nullopt;
  const Bytes compressed = CompressVbaContainer(*bytes);
  size_t prefix = 0;
  // The space before textOffset is filled with zeros, not copied from the old stream. With offset
  // 800 and an old stream of 1000 bytes the container starts at 800; with no old stream, or one
  // shorter than the offset, it starts at 0.
  if (oldStream && !oldStream->empty() && textOffset > 0 && oldStream->size() >= static_cast<uint64_t>(textOffset))
    prefix = static_cast<size_t>(textOffset);
  Bytes out(prefix, 0);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

}  // namespace vba
