// The cache of back-end databases of linked tables: one open Database per
// back-end file, keyed by the trimmed, upper-cased path.
#include <cstring>

#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_errors.h"
#include "sys/fs.h"

namespace objects {

// The marker is searched in the upper-cased copy but cut from the original, so the path keeps its
// case; this relies on both texts having the same offsets. The 9 is the length of "DATABASE=". For
// ";DATABASE=C:\a.accdb;X=1" the marker is at 1, the rest starts at 10 and ends at the next
// semicolon, giving "C:\a.accdb". Text without the marker is taken whole as the path.
std::u16string ExtractDatabasePath(const std::u16string& connect) {
  const std::u16string c = rt::Trim(connect);
  if (c.empty()) return u"";
  const std::u16string upper = rt::UpperCase(c);
  const size_t at = upper.find(u"DATABASE=");
  if (at == std::u16string::npos) return c;
  std::u16string rest = c.substr(at + 9);
  const size_t semi = rest.find(u';');
  if (semi != std::u16string::npos) rest.resize(semi);
  return rt::Trim(rest);
}

// Null means the connect text says no more than databasePath does. Any further part, such as a
// second setting after a semicolon, makes the comparison fail and the trimmed text is kept.
rt::Variant Database::GetCatalogConnectValue(const std::u16string& connect, const std::u16string& databasePath) {
  const std::u16string c = rt::Trim(connect);
  if (c.empty() || rt::UpperCase(c) == rt::UpperCase(u";DATABASE=" + databasePath) ||
      rt::UpperCase(c) == rt::UpperCase(u"DATABASE=" + databasePath))
    return rt::Variant::Null();
  return c;
}

// The path is parsed again only when Connect has changed. The reassignment also clears the held
// database, so a link pointed elsewhere cannot go on using its old back end.
const std::u16string& TableDef::BackendPath() {
  // Compared as bytes: the texts are the same object's, case and all.
  const std::u16string& held = heldBackend_.connect;
  if (held.size() != Connect.size() || std::memcmp(held.data(), Connect.data(), held.size() * sizeof(char16_t)) != 0)
    heldBackend_ = {Connect, ExtractDatabasePath(Connect), {}};
  return heldBackend_.path;
}

// The held pointer is weak, so it does not keep a back end open; once it has expired or its
// database is closed, the owner is asked again. A link without a path, or without an open owner to
// ask, gives null.
DatabasePtr TableDef::LinkedBackend(bool checkFile) {
  const std::u16string& path = BackendPath();
  if (path.empty()) return nullptr;
  if (DatabasePtr held = heldBackend_.db.lock(); held && held->IsOpen) {
    if (checkFile) held->RefreshIfFileChanged();
    return held;
  }
  const DatabasePtr db = Owner.lock();
  if (!db || !db->IsOpen) return nullptr;
  DatabasePtr backend = db->GetOrOpenBackendDatabase(path, false);
  heldBackend_.db = backend;
  return backend;
}

// Reuses an open cached back end after checking its file for changes. With forceReopen the old one
// is closed and forgotten first. A missing file raises 3024 before any engine is made, and the new
// back end is opened with this database's ReadOnly setting.
DatabasePtrT Database::GetOrOpenBackendDatabase(const std::u16string& path, bool forceReopen) {
  const std::u16string p = rt::Trim(path);
  if (p.empty()) return nullptr;
  const std::u16string key = rt::UpperCase(p);
  if (!BackendCache) BackendCache = rt::Collection::Make();
  if (!forceReopen) {
    if (const rt::Variant* v = BackendCache->Find(key); v && v->isObject()) {
      if (auto cached = std::dynamic_pointer_cast<Database>(v->object()); cached && cached->IsOpen) {
        cached->RefreshIfFileChanged();
        return cached;
      }
    }
  } else {
    ReleaseBackendHandle(p);
  }
  if (!sys::FileExists(storage::PathUtf8(p)))
    rt::Raise(rt::OnBase(3024), u"Database.GetOrOpenBackendDatabase", u"Could not find file '" + p + u"'.");
  auto engine = std::make_shared<DBEngine>(Sql);
  engine->Stop = Stop;
  DatabasePtrT backend = engine->OpenDatabase(p, rt::Variant(false), rt::Variant(ReadOnly));
  if (backend) {
    // An entry whose database was closed is passed over above but still sits under the key, so it
    // is taken out before the new one is added.
    if (BackendCache->Find(key)) BackendCache->Remove(rt::Variant(key));
    BackendCache->AddKeyed(rt::ObjectPtr(backend), key);
  }
  return backend;
}

void Database::ReleaseBackendHandle(const std::u16string& path) {
  const std::u16string key = rt::UpperCase(rt::Trim(path));
  if (key.empty() || !BackendCache) return;
  const rt::Variant* v = BackendCache->Find(key);
  if (!v) return;
  // The close comes before Remove because v points at the collection's own entry. The entry goes
  // even when the close fails.
  if (v->isObject())
    if (auto b = std::dynamic_pointer_cast<Database>(v->object()))
      rt::IgnoreErrors(u"a back end being forgotten: its close has nothing left to keep", [&] { b->CloseFile(); });
  BackendCache->Remove(rt::Variant(key));
}

void Database::ReleaseAllBackendHandles() {
  if (BackendCache) {
    std::vector<rt::Variant> all;
    BackendCache->Enumerate(all);
    for (const rt::Variant& v : all)
      if (v.isObject())
        if (auto b = std::dynamic_pointer_cast<Database>(v.object()))
          rt::IgnoreErrors(u"back ends closed with their front end: one close failing stops no other",
                           [&] { b->CloseFile(); });
  }
  BackendCache = rt::Collection::Make();
}

}  // namespace objects
