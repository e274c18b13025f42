/*
 * Copies the application's objects between the store table and plain files beside the database, in
 * both directions. Packing lists each sub-folder and upserts the matching files under their names
 * without the extension; unpacking walks the store's recordset once and derives a file path from
 * each record's type and name. Both find their folders through AppFolderPath, packing without
 * creating any, unpacking with. The two handlers turn an rt::Error from this work into an error
 * answer and otherwise report the counts.
 */
#include "core/app_folder.h"

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/diagnostics.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/recordset.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

namespace {

// Makes the folder when create is set and it is missing; "" when it is
// missing and create is not set.
std::u16string FolderIfPresent(const std::u16string& path, bool create) {
  const std::string p = rt::Utf16ToUtf8(path);
  if (sys::FolderExists(p)) return path;
  if (!create) return {};
  try {
    sys::CreateFolders(p);
  } catch (const sys::SysError& e) {
    app::RaiseFromErrno(e.Errno(), u"MkDir", path);
  }
  return path;
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  return rt::Utf8ToUtf16(sys::JoinPath(rt::Utf16ToUtf8(folder), rt::Utf16ToUtf8(name)));
}

}  // namespace

std::u16string AppFolderPath(app::CoreState& core, std::u16string_view subFolder, bool create) {
  const std::u16string& dbPath = core.ActivePath;
  if (dbPath.empty()) return {};
  // The suffix goes after the whole file name: Shop.accdb gives Shop.accdb.qd_app. With create
  // unset, a missing root ends the lookup here before the sub-folder is tried.
  const std::u16string root = FolderIfPresent(dbPath + u".qd_app", create);
  if (root.empty() || subFolder.empty()) return root;
  return FolderIfPresent(Join(root, subFolder), create);
}

int32_t PackFolderObjects(app::CoreState& core, std::u16string_view subFolder, std::u16string_view extension,
                          std::u16string_view type) {
  const std::u16string folder = AppFolderPath(core, subFolder, false);
  if (folder.empty()) return 0;
  std::vector<std::string> names;
  // A folder that cannot be listed counts as one without files, so the caller goes on to the next
  // kind.
  try {
    names = sys::ListFolder(rt::Utf16ToUtf8(folder));
  } catch (const sys::SysError&) {
    return 0;
  }
  int32_t count = 0;
  for (const std::string& entry : names) {
    const std::u16string name = rt::Utf8ToUtf16(entry);
    // The length test also keeps the subtraction below from wrapping: a 3-character name against
    // .json (5) would give a huge start index, and substr would throw.
    if (name.starts_with(u".") || name.size() <= extension.size()) continue;
    // For Orders.JSON, 11 characters, the last 5 are compared from index 6, and the object is then
    // stored as Orders.
    if (!rt::TextEquals(std::u16string_view(name).substr(name.size() - extension.size()), extension)) continue;
    const std::u16string path = Join(folder, name);
    if (!sys::FileExists(rt::Utf16ToUtf8(path))) continue;
    UpsertAppObject(core, type, name.substr(0, name.size() - extension.size()), app::ReadTextFileUtf8(path));
    ++count;
  }
  return count;
}

void UnpackStoreToFolder(app::CoreState& core, bool overwrite, int32_t& written, int32_t& skipped) {
  // Cleared before the early returns, so a caller without a store to read gets 0 and 0.
  written = skipped = 0;
  if (!IsDatabaseOpen(core) || core.ActivePath.empty()) return;
  std::u16string table;
  auto rs = AppStoreTableName(core, table);
  if (!rs) return;
  struct Place {
    std::u16string_view type, folder, extension;
  };
  static constexpr Place kPlaces[] = {
      {u"form", u"forms", u".json"}, {u"report", u"reports", u".json"}, {u"module", u"modules", u".bas"}};
  try {
    for (; !rs->IsEOF(); rs->MoveNext()) {
      const std::u16string type = rt::Trim(FieldText(*rs, u"ObjType"));
      const std::u16string name = SanitizeObjectName(FieldText(*rs, u"ObjName"));
      std::u16string path;
      // The configuration has one fixed file name, whatever the record's own name is; the other
      // types build theirs from the object name.
      if (rt::TextEquals(type, u"config")) {
        path = Join(AppFolderPath(core, u"", true), u"app_config.json");
      } else {
        for (const Place& p : kPlaces)
          if (rt::TextEquals(type, p.type) && !name.empty())
            path = Join(AppFolderPath(core, p.folder, true), name + std::u16string(p.extension));
      }
      // A record of another type, or a nameless form, report or module, has no path and counts
      // neither as written nor as skipped.
      if (path.empty()) continue;
      if (overwrite || !PathExists(path)) {
        WriteTextFileAtomic(path, FieldText(*rs, u"Payload"));
        ++written;
      } else {
        ++skipped;
      }
    }
  } catch (...) {
    // The recordset is closed on the failing path too, and the rethrow leaves the choice of answer
    // to the handler.
    CloseQuietly(rs);
    throw;
  }
  CloseQuietly(rs);
}

void HandleAppPackToDb(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // Looked up without create, so a pack request never makes an empty folder just by asking.
  const std::u16string root = AppFolderPath(core, u"", false);
  if (root.empty()) {
    call.Error(u"SOURCE_FOLDER_NOT_FOUND", 3078, u"APP",
               u"No legacy/Git folder (" + app::PathFileName(core.ActivePath) +
                   u".qd_app) found beside this database. All objects are already stored natively inside .accdb.");
    return;
  }
  try {
    EnsureAppStoreTable(core);
    const int32_t forms = PackFolderObjects(core, u"forms", u".json", u"Form");
    const int32_t reports = PackFolderObjects(core, u"reports", u".json", u"Report");
    const int32_t modules = PackFolderObjects(core, u"modules", u".bas", u"Module");
    bool hasConfig = false;
    const std::u16string configPath = Join(root, u"app_config.json");
    if (sys::FileExists(rt::Utf16ToUtf8(configPath))) {
      const std::u16string config = rt::Trim(app::ReadTextFileUtf8(configPath));
      // A file too short to hold a JSON object is passed over: the stored configuration stays as
      // it was and hasConfig is answered as false.
      if (config.size() >= 2) {
        UpsertAppObject(core, u"Config", u"app_config", config);
        hasConfig = true;
      }
    }
    call.Result(u"{\"packed\":true,\"tableName\":\"QD_SysAppStore\",\"forms\":" + rt::IntToText(forms) +
                u",\"reports\":" + rt::IntToText(reports) + u",\"modules\":" + rt::IntToText(modules) +
                u",\"hasConfig\":" + (hasConfig ? u"true" : u"false") + u"}");
  } catch (const rt::Error& e) {
    call.Error(u"APP_PACK_FAILED", e.number, u"APP", e.description, u"", kAppStoreTable);
  }
}

void HandleAppUnpackFromDb(const MethodCall& call) {
  app::CoreState& core = call.Core();
  if (!HasEmbeddedAppStore(core)) {
    call.Error(u"APP_STORE_NOT_EMBEDDED", 3078, u"APP",
               u"No Quorindale app objects (QD_SysAppStore) found in this database yet.", u"", kAppStoreTable);
    return;
  }
  // Existing files are replaced only on the word true; any other value keeps them and counts them
  // as skipped.
  const bool overwrite = rt::TextEquals(rt::Trim(call.Param(u"overwrite")), u"true");
  try {
    int32_t written = 0, skipped = 0;
    UnpackStoreToFolder(core, overwrite, written, skipped);
    call.Result(u"{\"unpacked\":true,\"extractedCount\":" + rt::IntToText(written) + u",\"skippedCount\":" +
                rt::IntToText(skipped) + u"}");
  } catch (const rt::Error& e) {
    call.Error(u"APP_UNPACK_FAILED", e.number, u"APP", e.description, u"", kAppStoreTable);
  }
}

}  // namespace core
