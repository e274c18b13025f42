// A module stream of a VBA project: a performance cache of any length, then,
// from the module's text offset on, its source text as a compressed
// container (vba_compression.h) in the project's code page.
//
// Code pages. The project's code page record (dir_stream.h) decides when the
// dir stream has one; without it the bytes themselves decide, by a test that
// keeps Western accented source Western (rt::ChooseModuleCodePage). Writing
// uses the same page and refuses a text that the page cannot hold, or that
// would not read back as written, instead of storing "?" for it.
//
// Texts as read are trimmed (blanks and ideographic blanks) and every line
// ends in CR LF; texts as written end in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vba/vba_compression.h"

namespace vba {

// Every CR LF, lone CR and lone LF becomes CR LF.
std::u16string NormalizeLineEnds(std::u16string_view text);

// The first count bytes as text in the project's code page (0: unknown, the
// bytes decide). A code page without tables here decodes plain ASCII bytes
// as themselves and anything else as the bytes decide.
std::u16string ModuleBytesToText(std::span<const uint8_t> bytes, int64_t count, int codePage = 0);

// The text as bytes of the project's code page (0: Arabic 1256 when a
// character lies in U+0600..U+06FF, else 1252). nullopt, with the reason in
// error, for a character the page cannot hold, a text that would read back
// differently, or a page without tables here (unless the text is ASCII).
std::optional<Bytes> ModuleTextToBytes(std::u16string_view text, std::u16string& error, int codePage = 0);

// The module text of a stream: the container at textOffset decompressed,
// trailing zero bytes (the padding of a raw last chunk) dropped, converted,
// line ends made CR LF, trimmed. Empty when nothing decompresses.
std::u16string DecodeModuleStream(std::span<const uint8_t> stream, int64_t textOffset, int codePage = 0);

// A tolerant re-read for a stream whose text offset does not lead to the
// source: the compressed data is searched for (behind a 0x01 at the offset,
// at position 5 or 1, or in front of the first "Attribut" literal run).
std::u16string RecoverModuleText(std::span<const uint8_t> stream, int64_t textOffset, int codePage = 0);

// The new module stream for a source text: line ends made CR LF with a final
// CR LF, encoded, compressed, behind textOffset zero bytes when the old
// stream is at least that long (else no prefix). nullopt, with the reason,
// when the text cannot be encoded.
std::optional<Bytes> EncodeModuleText(std::u16string_view source, const std::optional<Bytes>& oldStream,
                                      int64_t textOffset, std::u16string& error, int codePage = 0);

}  // namespace vba
