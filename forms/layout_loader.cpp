/*
 * Finds a form's layout by trying its sources in turn and remembers what the slow ones returned.
 * One stamp, built from the database file's state and the form's name, is the key to both the
 * memory cache and the cache file, so a changed file simply stops matching. A hit in the cache
 * file is copied into memory, and a storage result enters both caches only if the storage reader
 * marks it cacheable. The cache is shared by the process, while the note and the last load are
 * recorded in the session.
 */
#include "forms/layout_loader.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "forms/app_store_layout.h"
#include "forms/layout_cache_file.h"
#include "forms/stored_layout.h"
#include "sys/error.h"
#include "sys/file_times.h"
#include "sys/fs.h"
#include "vba/session.h"

namespace forms {

namespace {

// Pads on the left and never cuts: 7 at width 2 gives "07", and 5000000 at width 9 gives
// "005000000".
std::u16string Digits(int64_t v, int width) {
  std::u16string s = rt::IntToText(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

// The caller trims the name first. Letter case is ignored in the name but counts in the path.
std::u16string NoteKey(vba::Session& session, std::u16string_view trimmedName) {
  return OpenDatabasePath(session) + u"|" + rt::UpperCase(trimmedName);
}

// Records the layout as the loader's last load; passes ok on.
bool NoteLastLoad(vba::Session& session, bool ok, std::u16string_view formName, const FormLayout& layout) {
  // A failed load leaves the record of the previous successful one in place.
  if (ok) {
    vba::LayoutLoadNote& s = session.layoutLoad;
    s.LastLoadKey = NoteKey(session, rt::Trim(formName));
    s.LastLoadRecordSource = layout.RecordSource;
  }
  return ok;
}

}  // namespace

// The state is created on the first call and never destroyed, so the reference stays valid until
// the process ends. References to its entries do not: a store may clear or reallocate the vector.
LayoutLoaderState& LayoutLoader() {
  static LayoutLoaderState* state = new LayoutLoaderState;
  return *state;
}

std::u16string OpenDatabasePath(vba::Session& session) {
  const objects::DatabasePtr db = session.Database();
  return db ? db->Name : std::u16string();
}

std::u16string FormatFileTimeStamp(vba::Session& session, std::u16string_view formName) {
  const std::u16string path = OpenDatabasePath(session);
  if (path.empty()) return {};
  sys::FileTimes t;
  try {
    t = sys::FileTimesOf(rt::Utf16ToUtf8(path));
  } catch (const sys::SysError&) {
    // An empty stamp makes LoadFormLayout bypass both caches and read the storage.
    return {};
  }
  // Built from whole seconds, which is why the fraction is added separately from modifiedNsec
  // below.
  const sys::LocalTime lt = sys::LocalTimeOf(t.modifiedSec);
  // The file by its identity: two spellings of one file share the key, two
  // files whose paths differ only in letter case do not.
  const std::optional<sys::FileIdentity> id = sys::IdentityOf(rt::Utf16ToUtf8(path));
  const std::u16string file = id ? u"@" + rt::IntToText(static_cast<int64_t>(id->dev)) + u":" +
                                       rt::IntToText(static_cast<int64_t>(id->ino))
                                 : rt::UpperCase(path);
  return file + u"|" + rt::UpperCase(rt::Trim(formName)) + u"|" +
         rt::IntToText(static_cast<int64_t>(t.size)) + u"|" + Digits(lt.year, 4) + u"-" + Digits(lt.month, 2) + u"-" +
         Digits(lt.day, 2) + u" " + Digits(lt.hour, 2) + u":" + Digits(lt.minute, 2) + u":" + Digits(lt.second, 2) +
         u"." + Digits(t.modifiedNsec, 9);
}

std::u16string GetLayoutNote(vba::Session& session, std::u16string_view formName) {
  // The session keeps one note, so loading a second form through LoadFormLayout makes the first
  // form's note unavailable.
  const vba::LayoutLoadNote& s = session.layoutLoad;
  return NoteKey(session, rt::Trim(formName)) == s.LayoutNoteKey ? s.LayoutNote : std::u16string();
}

void ClearLayoutMemoryCache() { LayoutLoader().LayoutMemoryCache.clear(); }

// A linear search with exact comparison. The index holds only until the next store or clear.
int32_t FindLayoutCacheEntry(std::u16string_view stamp) {
  const auto& cache = LayoutLoader().LayoutMemoryCache;
  for (size_t i = 0; i < cache.size(); ++i)
    if (cache[i].stamp == stamp) return static_cast<int32_t>(i);
  return -1;
}

void StoreLayoutInMemoryCache(std::u16string_view stamp, const FormLayout& layout, std::u16string_view note) {
  auto& cache = LayoutLoader().LayoutMemoryCache;
  int32_t i = FindLayoutCacheEntry(stamp);
  if (i < 0) {
    // Only a new stamp can empty the cache; replacing an entry does not. The arguments must not
    // refer into the cache, since clearing or growing it would invalidate them before they are
    // copied.
    if (cache.size() >= kLayoutMemoryCacheLimit) cache.clear();
    i = static_cast<int32_t>(cache.size());
    cache.emplace_back();
  }
  LayoutCacheEntry& e = cache[i];
  e.layout = layout;
  e.stamp = std::u16string(stamp);
  e.note = std::u16string(note);
}

bool LoadFormLayoutByName(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                          std::u16string& errorText) {
  const objects::DatabasePtr db = session.Database();
  // If this fails, LoadFormLayout clears errorText and resets the layout, so nothing of the
  // attempt remains.
  if (LoadFormFromAppStore(db.get(), formName, u"Form", layout, errorText))
    return NoteLastLoad(session, true, formName, layout);
  return LoadFormLayout(session, formName, layout, errorText);
}

bool LoadFormLayout(vba::Session& session, std::u16string_view formName, FormLayout& layout,
                    std::u16string& errorText) {
  errorText.clear();
  const std::u16string name = rt::Trim(formName);
  ResetFormLayout(layout, name);
  vba::LayoutLoadNote& loaded = session.layoutLoad;
  // The note and its key are set before the checks, so a load that fails early cannot show an
  // older note as this form's.
  loaded.LayoutNote.clear();
  loaded.LayoutNoteKey = NoteKey(session, name);
  if (name.empty()) {
    errorText = u"No form name specified.";
    return false;
  }
  if (!session.Database()) {
    errorText = u"No database is open.";
    return false;
  }
  const std::u16string stamp = FormatFileTimeStamp(session, name);
  if (!stamp.empty()) {
    const int32_t i = FindLayoutCacheEntry(stamp);
    if (i >= 0) {
      const LayoutCacheEntry& e = LayoutLoader().LayoutMemoryCache[i];
      // Copied out, so the caller may change its layout without touching the cached one.
      layout = e.layout;
      loaded.LayoutNote = e.note;
      return NoteLastLoad(session, true, name, layout);
    }
    std::u16string note;
    if (ReadLayoutCache(session, name, stamp, layout, note)) {
      loaded.LayoutNote = note;
      // The memory copy carries the source tag "Cache", not the "Blob" that the file names.
      StoreLayoutInMemoryCache(stamp, layout, loaded.LayoutNote);
      return NoteLastLoad(session, true, name, layout);
    }
    ResetFormLayout(layout, name);
  }
  bool cacheable = false;
  const bool ok = LoadLayoutFromStorage(session, name, layout, errorText, cacheable);
  // A result that is good but not cacheable still goes to the caller, and the next load reads the
  // storage again.
  if (ok && cacheable && !stamp.empty()) {
    StoreLayoutInMemoryCache(stamp, layout, loaded.LayoutNote);
    WriteLayoutCache(session, name, stamp, layout);
  }
  return NoteLastLoad(session, ok, name, layout);
}

}  // namespace forms
