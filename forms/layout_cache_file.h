// Layout cache files: one file per form and database under the program's
// cache folder, <cache folder>/layoutcache/<CRC of the upper-cased database
// path in 8 hex digits>/<safe form name>.layout, holding the layout cache
// text (layout_text.h) in ANSI. A file is accepted only when it carries the
// form's current stamp and a layout read from a Blob, so a stale file is
// never used; files of old versions are left on disk.
//
// Nothing here reports an error: a read that fails is a miss, a write that
// fails leaves the old file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/blob_format.h"
#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace forms {

// True on a hit: the layout with LayoutSource "Cache" and the defaulted lists
// of the file; note is always emptied. On false the layout is untouched.
bool ReadLayoutCache(vba::Session& session, std::u16string_view formName, std::u16string_view stamp, FormLayout& layout,
                     std::u16string& note);
// Writes the file of a layout tagged "Blob" or "SaveAsText"; other layouts
// are never written.
void WriteLayoutCache(vba::Session& session, std::u16string_view formName, std::u16string_view stamp,
                      const FormLayout& layout);
// Removes the form's cache file (and a temporary one left by an
// interrupted write).
void RemoveLayoutCache(vba::Session& session, std::u16string_view formName);

// The full path, empty without an open database or when the folders could
// not be created.
std::u16string LayoutCacheFilePath(vba::Session& session, std::u16string_view formName, bool createFolders);
// "<8 hex digits>/<safe form name>.layout".
std::u16string LayoutCacheFileName(std::u16string_view databasePath, std::u16string_view formName);
// CRC-32 (reflected EDB88320, as zlib) of the text's UTF-16LE bytes.
int32_t TextCrc32(std::u16string_view value);

std::u16string ReadLayoutFileText(std::u16string_view path);
// UTF-16LE after the mark FF FE, else the ANSI code page.
std::u16string DecodeTextBytes(ByteView bytes);

// The layout's defaulted-property lists as one text (the form's list, then
// an LF and each of its controls' lists) and back into the layout.
std::u16string JoinDefaultedProps(const FormLayout& layout);
void RestoreDefaultedProps(std::u16string_view text, FormLayout& layout);

}  // namespace forms
