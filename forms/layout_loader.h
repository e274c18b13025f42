// The form layout loader: a form's name to its FormLayout, from the cheapest
// source to the dearest: the form's application object (the database's
// application store, else the side file beside it), the
// memory cache, the form's layout cache file, and the form's own storage
// (Blob, else TypeInfo). A complete layout read from the storage goes to both
// caches under the form's stamp, which names the database file's path,
// length and last-write time, so any write to the file makes every cached
// entry of that file unreachable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/form_layout.h"

namespace vba {
class Session;
}

namespace forms {

struct LayoutCacheEntry {
  FormLayout layout;
  std::u16string stamp;
  std::u16string note;
};

inline constexpr size_t kLayoutMemoryCacheLimit = 256;

// The loader's memory cache of complete layouts. It is the process's: an
// entry is keyed by the file's identity, the form's name and the file's size
// and modification time, so it holds what that file says for every session
// that reads it. What a session's own loads leave (the note on an
// approximate layout, the last load) is the session's (vba::LayoutLoadNote).
struct LayoutLoaderState {
  // At most 256 entries in insertion order; emptied whole when full.
  std::vector<LayoutCacheEntry> LayoutMemoryCache;
};
LayoutLoaderState& LayoutLoader();

// The form's application object first, then LoadFormLayout.
bool LoadFormLayoutByName(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                          std::u16string& errorText);
// Caches, then the storage. On false the layout is reset with the trimmed
// name and errorText says why ("No form name specified.", "No database is
// open.", or the storage reader's message).
bool LoadFormLayout(vba::Session& session, std::u16string_view formName, FormLayout& layout, std::u16string& errorText);

void ClearLayoutMemoryCache();
int32_t FindLayoutCacheEntry(std::u16string_view stamp);
void StoreLayoutInMemoryCache(std::u16string_view stamp, const FormLayout& layout, std::u16string_view note);

// The path of the classic window's open database (its Name); empty when none.
std::u16string OpenDatabasePath(vba::Session& session);
// The stamp of a form in the open database: the file's identity ("@" device
// ":" inode; the upper-cased path when it cannot be read), "|", the
// trimmed upper-cased name, "|", the file's length, "|", its last-write time
// in local time as "yyyy-mm-dd hh:nn:ss.nnnnnnnnn" (full resolution, so two
// writes within one second give two stamps). Empty when there is no path or
// the file cannot be inspected.
std::u16string FormatFileTimeStamp(vba::Session& session, std::u16string_view formName);
// LayoutNote when the form's key equals LayoutNoteKey, else empty.
std::u16string GetLayoutNote(vba::Session& session, std::u16string_view formName);

}  // namespace forms
