// DBEngine, workspaces and database compaction.
//
// Compaction invariants:
//  C1  The destination is replaced only by a rename of a staging file that
//      is complete, verified and flushed; until that rename the destination
//      is untouched, after it the destination is the whole compacted copy.
//  C2  The source is only read.
//  C3  A failure at any step leaves the destination as it was and removes the
//      staging file, unless a journal beside it shows an interrupted write.
#include "engine/objects/dbengine.h"

#include <algorithm>
#include <map>

#include "automation/conv.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/restored_at_open.h"
#include "engine/rows/data_page.h"
#include "engine/storage/bytes.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/read_lock.h"
#include "engine/storage/usage_map.h"
#include "sys/fs.h"

namespace objects {

namespace {
using storage::page::kPageSize;
constexpr int32_t kCompactFloor = 52;  // pages 0..51 are never released or cut
}  // namespace

// Builds the list on first use and ties its default workspace to this engine. shared_from_this
// needs the engine to be owned by a shared_ptr, so this must not be called on a stack object. The
// workspace refers back through a weak pointer, which keeps engine and list from holding each
// other alive.
std::shared_ptr<Workspaces> DBEngine::Workspaces() {
  if (!WorkspaceList) {
    // The qualifier is needed because inside DBEngine the plain name means this method, not the
    // class.
    WorkspaceList = std::make_shared<objects::Workspaces>();
    WorkspaceList->Item(rt::Variant(int32_t{0}))
        ->SetEngine(std::static_pointer_cast<DBEngine>(shared_from_this()));
  }
  return WorkspaceList;
}

std::u16string DBEngine::Version() const { return storage::EngineVersion(); }

// Opens a file and makes it the current database. The second and fourth arguments are accepted for
// the call signature and ignored. CurrentDatabase is assigned last, so when a step throws, the
// previously current database stays current.
DatabasePtr DBEngine::OpenDatabase(const std::u16string& name, const rt::Variant&, const rt::Variant& readOnly,
                                   const rt::Variant&) {
  const std::u16string trimmed = rt::Trim(name);
  // The open reads the header and the catalog of one committed state.
  const storage::ReadSession read(trimmed);
  const storage::DatabaseHeaderInfo header = storage::PrepareDatabaseOpen(trimmed, u"DBEngine.OpenDatabase");
  // A missing or Null argument means read-write; anything else goes through the Boolean
  // conversion.
  const bool ro = !rt::IsMissing(readOnly) && !readOnly.isNull() && rt::ToBoolean(readOnly);
  auto db = std::make_shared<Database>();
  // The database takes the engine's Stop and Sql as they are now; assigning new ones to the engine
  // later does not change databases already open.
  db->Stop = Stop;
  db->Sql = Sql;
  db->OpenFromPath(trimmed, header.FormatName, header.TotalPages, ro);
  // Recorded on each open, also when nothing was restored, so a later ordinary open clears an
  // earlier true for the same path.
  NoteRestoredAtOpen(trimmed, header.RestoredFromJournal);
  CurrentDatabase = db;
  return db;
}

DatabasePtr DBEngine::CreateDatabase(const std::u16string& name, const rt::Variant&, const rt::Variant& options,
                                     bool replace) {
  std::optional<double> numeric;
  // Options that are missing or not numeric leave the value empty instead of failing, and the file
  // creation then chooses the format itself. With 64 or 128 given, the tests show the option
  // overriding the extension.
  if (!rt::IsMissing(options) && rt::IsNumeric(options)) numeric = rt::ToDouble(options);
  storage::CreateDatabaseFile(name, numeric, u"DBEngine.CreateDatabase", replace);
  // The new file goes through the ordinary open, so a created database gets the same Stop, Sql and
  // restore bookkeeping as an opened one.
  DatabasePtr db = OpenDatabase(name);
  CurrentDatabase = db;
  return db;
}

std::u16string DBEngine::VerifyAndRepairDatabase(const std::u16string& path, const rt::Variant&) {
  DatabasePtr db = OpenDatabase(path);
  if (!db) return u"";
  db->VerifyAndRepair();
}

// Returns the database that the engine-level transaction calls act on; member serves only to build
// the error source. The check is for null alone: a closed database is still returned, and its own
// method then raises the error.
DatabasePtr DBEngine::ActiveDatabase(std::u16string_view member) {
  if (!CurrentDatabase)
    rt::Raise(rt::OnBase(3034), u"DBEngine." + std::u16string(member), u"No active database for transaction.");
  return CurrentDatabase;
}

// The three transaction calls look up the current database each time. Opening another database
// between BeginTrans and CommitTrans therefore sends the commit to the newly opened one.
void DBEngine::BeginTrans() { ActiveDatabase(u"BeginTrans")->BeginTrans(); }
void DBEngine::CommitTrans() { ActiveDatabase(u"CommitTrans")->CommitTrans(); }
void DBEngine::Rollback() { ActiveDatabase(u"Rollback")->Rollback(); }

// Moves source over destination. A missing source or a system error is answered with false instead
// of an exception, so callers must check the result.
bool DBEngine::ReplaceFileAtomically(const std::u16string& source, const std::u16string& destination) {
  const std::string src = storage::PathUtf8(source), dst = storage::PathUtf8(destination);
  if (!sys::FileExists(src)) return false;
  try {
    // The replacement's bytes are durable before its name replaces the old
    // file, and the rename itself is made durable by flushing the folder.
    sys::FlushPath(src);
    // The source must be flushed before this point: a crash soon after the rename could otherwise
    // leave the new name on data that never reached the disk.
    sys::RenameFile(src, dst, true);
    sys::FlushFolder(storage::FolderOfPath(destination));
  } catch (const sys::SysError&) {
    return false;
  }
  // Success needs both signs of a finished move, the destination present and the source name gone.
  return sys::FileExists(dst) && !sys::FileExists(src);
}

// Works on a copy of the source: verifies it, releases data pages without live rows, cuts released
// pages off the end and renames the copy over the destination. Rows are never moved, so a page
// with one live row is kept whole, and a released page that has a kept page after it stays in the
// file for reuse.
bool DBEngine::CompactDatabase(const std::u16string& srcName, const std::u16string& dstName) {
  constexpr std::u16string_view kSource = u"DBEngine.CompactDatabase";
  if (rt::TextEquals(rt::Trim(srcName), rt::Trim(dstName)))
    rt::Raise(rt::OnBase(3000), kSource, u"Destination path cannot be identical to source path.");
  const std::string src = storage::PathUtf8(srcName);
  if (!sys::FileExists(src)) rt::Raise(3024, kSource, u"Could not find file '" + srcName + u"'.");
  // The staging file sits beside the destination, so the final rename stays within one folder and
  // hence one volume, where it can replace the file in a single step.
  const std::u16string staging = dstName + u".compact_tmp";
  const std::string stagingPath = storage::PathUtf8(staging);
  DatabasePtr db;
  try {
    // A staging file left by an interrupted run is removed first, so the copy starts on a free
    // name.
    if (sys::FileExists(stagingPath)) storage::WithFileErrors(kSource, [&] { sys::DeleteFile(stagingPath); });
    storage::WithFileErrors(kSource, [&] { sys::CopyFile(src, stagingPath, false); });
    db = OpenDatabase(staging);
    if (!db) return false;
    std::u16string report;
    // Any result but 0 stops the compaction, including the -1 that VerifyOnly gives for an
    // unusable page count. The raise lands in the catch below, which removes the staging file.
    if (db->VerifyOnly(report) != 0)
      rt::Raise(rt::OnBase(3390), kSource, u"Verification failed before compact replacement.");

    int32_t pages = db->TotalPages;
    storage::FileEngine& file = db->FileState();
    for (int32_t p = kCompactFloor; p < pages; ++p) {
      // Checked once per page. Only the staging copy has been written so far, so leaving here
      // costs no more than that copy.
      db->CheckStop();
      storage::Bytes page = storage::CatalogReader::ReadPageBytes(file, pages, p);
      namespace dp = storage::datapage;
      // Only data pages that belong to a table can be released. A long-value page carries a marker
      // in the four bytes where others hold their owner, so reading an owner from it below would
      // give a meaningless page number.
      if (page[storage::page::kTypeOffset] != storage::page::kTypeData ||
          std::equal(dp::kLongValueMarker, dp::kLongValueMarker + 4, page.begin() + dp::kOwnerOffset))
        continue;
      const int32_t rowCount = storage::ReadUInt16LE(page, dp::kRowCountOffset);
      // Stays true until a slot without the deleted mark turns up, so a page with a row count of 0
      // is released too. The loop also ends where the two-byte slot entries would run past the
      // page, so a damaged row count cannot cause a read outside the buffer.
      bool empty = true;
      for (int32_t s = 0; s < rowCount && dp::kRowOffsetTable + 2 * s + 1 < kPageSize; ++s)
        if ((storage::ReadUInt16LE(page, dp::kRowOffsetTable + 2 * s) & dp::kSlotDeleted) != dp::kSlotDeleted)
          empty = false;
      if (!empty) continue;
      const int32_t owner = storage::ReadUInt32LE(page, dp::kOwnerOffset);
      // Only the type byte changes; the old contents are written back with it.
      page[storage::page::kTypeOffset] = storage::page::kTypeReleased;
      storage::PageWriter::WritePageBytes(file, pages, p, page);
      // An owner outside 3..pages-1 cannot be a table of this file, so its maps are left alone and
      // only the global map is updated. A stored value above 2147483647 turns negative here and is
      // skipped as well.
      if (owner > 2 && owner < pages) storage::SetTablePageMaps(file, pages, owner, p, false);
      storage::SetGlobalPageUsage(file, pages, p, false);
    }
    // last is the number of pages to keep. With 60 pages of which 57 to 59 are released and 56 is
    // in use, it goes from 60 down to 57 and the file is cut to 57 * 4096 = 233472 bytes. With
    // nothing in use above the floor it ends at 52.
    int32_t last = pages;
    while (last > kCompactFloor) {
      const storage::Bytes page = storage::CatalogReader::ReadPageBytes(file, pages, last - 1);
      const uint8_t type = page[storage::page::kTypeOffset];
      if (type != storage::page::kTypeReleased && type != storage::page::kTypeHeader) break;
      --last;
    }
    // The pages about to be cut must not stay marked as used in the global map. This also covers
    // tail pages that were released before this run, and it has to happen while the file is still
    // open.
    for (int32_t p = last; p < pages; ++p) storage::SetGlobalPageUsage(file, pages, p, false);
    // Closing explicitly matters: CurrentDatabase still refers to this object, so dropping the
    // local pointer would not release the file before the cut and the rename.
    db->CloseFile();
    db.reset();
    // A cut that fails leaves released pages at the end: still a sound file.
    if (last < pages) storage::TruncateFileByPath(staging, static_cast<int64_t>(last) * kPageSize);
    if (!ReplaceFileAtomically(staging, dstName))
      rt::Raise(rt::OnBase(3391), kSource, u"Atomic destination replacement failed. Original destination was preserved.");
    return true;
  } catch (const rt::Error& e) {
    // Keeps the first failure while the clean-up runs. Errors from the clean-up are dropped, so
    // the caller sees the cause and not its aftermath.
    const rt::Error kept = e;
    // db is null when the failure came before the open finished, or after the file had already
    // been closed for the cut.
    if (db) rt::IgnoreAnyError(u"clean-up before the failure is rethrown", [&] { db->CloseFile(); });
    rt::IgnoreAnyError(u"clean-up before the failure is rethrown", [&] {
      if (sys::FileExists(stagingPath) && !sys::FileExists(stagingPath + ".journal")) sys::DeleteFile(stagingPath);
    });
    throw kept;
  }
}

rt::Variant DBEngine::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<DBEngine>;
  // Built on the first call and shared by all engines, so the entries capture nothing and receive
  // the engine as an argument.
  static const M table(u"", {
      M::Get(u"Workspaces",
             [](DBEngine& e, rt::Args a) -> rt::Variant {
               auto w = e.Workspaces();
               // With an index the property yields that one workspace; without one, the whole
               // collection.
               if (!a.empty() && !a[0].missing()) return rt::ObjectPtr(w->Item(a[0].value()));
               return rt::ObjectPtr(w);
             }),
      M::Method(u"FoldArabicText",
                [](DBEngine&, rt::Args a) -> rt::Variant {
                  return rt::FoldArabicText(rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.FoldArabicText")));
                }),
      M::Get(u"Version", [](DBEngine& e, rt::Args) -> rt::Variant { return e.Version(); }),
      M::Method(u"OpenDatabase",
                [](DBEngine& e, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(e.OpenDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.OpenDatabase")),
                                                      rt::OptionalArg(a, 1), rt::OptionalArg(a, 2),
                                                      rt::OptionalArg(a, 3)));
                }),
      M::Method(u"CreateDatabase",
                [](DBEngine& e, rt::Args a) -> rt::Variant {
                  // The replace argument cannot be given by name, so such callers get its default.
                  return rt::ObjectPtr(e.CreateDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.CreateDatabase")),
                                                        rt::OptionalArg(a, 1), rt::OptionalArg(a, 2)));
                }),
      M::Method(u"CompactDatabase",
                [](DBEngine& e, rt::Args a) -> rt::Variant {
                  return e.CompactDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.CompactDatabase")),
                                           rt::ToText(rt::RequiredArg(a, 1, u"DBEngine.CompactDatabase")));
                }),
      M::Method(u"VerifyAndRepairDatabase",
                [](DBEngine& e, rt::Args a) -> rt::Variant {
                  return e.VerifyAndRepairDatabase(
                      rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.VerifyAndRepairDatabase")), rt::OptionalArg(a, 1));
                }),
      M::Sub(u"BeginTrans", [](DBEngine& e, rt::Args) { e.BeginTrans(); }),
      M::Sub(u"CommitTrans", [](DBEngine& e, rt::Args) { e.CommitTrans(); }),
      M::Sub(u"Rollback", [](DBEngine& e, rt::Args) { e.Rollback(); }),
      M::Method(u"ReplaceFileAtomically",
                [](DBEngine& e, rt::Args a) -> rt::Variant {
                  return e.ReplaceFileAtomically(rt::ToText(rt::RequiredArg(a, 0, u"DBEngine.ReplaceFileAtomically")),
                                                 rt::ToText(rt::RequiredArg(a, 1, u"DBEngine.ReplaceFileAtomically")));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

// ---- Workspaces ---------------------------------------------------------------

std::shared_ptr<DBEngine> Workspace::GetEngine() {
  // Engine is a weak pointer: it is empty when no engine was set and also once the engine that was
  // set has been destroyed. Both cases fall through to the private engine.
  if (auto e = Engine.lock()) return e;
  if (!OwnEngine) OwnEngine = std::make_shared<DBEngine>();
  // OwnEngine holds the owning reference and Engine merely points at it, so later calls return at
  // the first line with the same object.
  Engine = OwnEngine;
  return OwnEngine;
}

// Mirrors DBEngine::CreateDatabase, but creation errors name the workspace as their source. The
// engine is fetched only after the file exists, so a failed creation does not bring a private
// engine into being.
DatabasePtr Workspace::CreateDatabase(const std::u16string& name, const rt::Variant&, const rt::Variant& options) {
  std::optional<double> numeric;
  if (!rt::IsMissing(options) && rt::IsNumeric(options)) numeric = rt::ToDouble(options);
  storage::CreateDatabaseFile(name, numeric, u"Workspace.CreateDatabase");
  auto engine = GetEngine();
  DatabasePtr db = engine->OpenDatabase(name);
  engine->CurrentDatabase = db;
  return db;
}

rt::Variant Workspace::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Workspace>;
  static const M table(u"Name", {
      M::Prop(u"Name", [](Workspace& w, rt::Args) -> rt::Variant { return w.Name; },
              [](Workspace& w, rt::Args a) { w.Name = rt::ToText(a.back().value()); }),
      M::Method(u"CreateDatabase",
                [](Workspace& w, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(w.CreateDatabase(rt::ToText(rt::RequiredArg(a, 0, u"Workspace.CreateDatabase")),
                                                        rt::OptionalArg(a, 1), rt::OptionalArg(a, 2)));
                }),
      M::Method(u"OpenDatabase",
                [](Workspace& w, rt::Args a) -> rt::Variant {
                  // A missing name is reported as Workspace.OpenDatabase, while a failed open
                  // still names DBEngine.OpenDatabase, because the engine does the work.
                  return rt::ObjectPtr(w.GetEngine()->OpenDatabase(
                      rt::ToText(rt::RequiredArg(a, 0, u"Workspace.OpenDatabase")), rt::OptionalArg(a, 1),
                      rt::OptionalArg(a, 2), rt::OptionalArg(a, 3)));
                }),
      M::Sub(u"BeginTrans", [](Workspace& w, rt::Args) { w.GetEngine()->BeginTrans(); }),
      M::Sub(u"CommitTrans", [](Workspace& w, rt::Args) { w.GetEngine()->CommitTrans(); }),
      M::Sub(u"Rollback", [](Workspace& w, rt::Args) { w.GetEngine()->Rollback(); }),
      M::Sub(u"SetEngine",
             [](Workspace& w, rt::Args a) {
               const rt::Variant& v = rt::RequiredArg(a, 0, u"Workspace.SetEngine");
               // A value that is no object, or an object of another class, is passed on as a null
               // engine instead of raising an error.
               w.SetEngine(v.isObject() ? std::dynamic_pointer_cast<DBEngine>(v.object()) : nullptr);
             }),
      M::Method(u"GetEngine", [](Workspace& w, rt::Args) -> rt::Variant { return rt::ObjectPtr(w.GetEngine()); }),
  });
  return table.Invoke(*this, name, kind, args);
}

// The list starts with its one workspace, stored under the key "0" so that a text lookup can find
// it. It has no engine yet; DBEngine::Workspaces sets that afterwards.
Workspaces::Workspaces() {
  auto w = std::make_shared<Workspace>();
  w->Name = u"#Default Workspace#";
  list_.AddKeyed(rt::ObjectPtr(w), u"0");
}

std::shared_ptr<Workspace> Workspaces::Item(const rt::Variant& index) const {
  // Callers count from 0 and the list from 1, so index 0 becomes ItemAt(1). The sum is done in 64
  // bits, since adding 1 to 2147483647 would overflow a 32-bit integer. Text that is not numeric
  // is looked up as a key.
  const rt::Variant& v = rt::IsNumeric(index) ? list_.ItemAt(int64_t{rt::ToLong(index)} + 1) : list_.Item(rt::ToText(index));
  return std::dynamic_pointer_cast<Workspace>(v.object());
}

rt::Variant Workspaces::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<Workspaces>;
  static const M table(u"Item", {
      M::Get(u"Count", [](Workspaces& w, rt::Args) -> rt::Variant { return w.Count(); }),
      M::Get(u"Item",
             [](Workspaces& w, rt::Args a) -> rt::Variant {
               return rt::ObjectPtr(w.Item(rt::RequiredArg(a, 0, u"Workspaces.Item")));
             }),
  });
  return table.Invoke(*this, name, kind, args);
}

namespace {
std::map<std::u16string, bool>& RestoredFiles() {
  // Allocated once and deliberately never deleted, so the map stays usable by code that runs while
  // static objects are destroyed at exit.
  static std::map<std::u16string, bool>* files = new std::map<std::u16string, bool>;
  return *files;
}
}  // namespace

void NoteRestoredAtOpen(const std::u16string& path, bool restored) { RestoredFiles()[path] = restored; }

// Tells whether the latest recorded open of this path restored it from a journal. The key is the
// exact text, and OpenDatabase records the trimmed name, so callers must ask with that same
// spelling.
bool RestoredAtOpen(const std::u16string& path) {
  // Uses find and not the index operator, so asking about a path that was never opened gives false
  // without adding an entry.
  const auto it = RestoredFiles().find(path);
  return it != RestoredFiles().end() && it->second;
}

}  // namespace objects
