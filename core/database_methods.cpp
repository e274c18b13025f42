/*
 * Opens and closes the one database the core works on and keeps what belongs to it in CoreState:
 * the handle, id, path, file guard, security and protected runtime. An open first closes the
 * previous database, stores the new state, and only then checks protection and sets up security,
 * because those steps read the database from the core. CloseCoreDatabase is the common way back to
 * the closed state, for db.close, for a replacing open and for an open that fails.
 * LoadStartupProperties also serves db.getInfo, so both methods trim and default the start-up
 * values alike.
 */
#include "core/database_methods.h"

#include <mutex>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_config.h"
#include "core/app_store.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/protected_runtime.h"
#include "core/users_table.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "sys/destination.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"

namespace core {

// The request ends in one answer, and on each error after the old database was closed the core is
// left with none open.
void HandleDbOpen(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string filePath = rt::Trim(call.Param(u"filePath"));
  if (filePath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3024, u"VALIDATION", u"Missing filePath parameter.");
    return;
  }
  // Read-only is the default: only the text false, in any case, asks for writing. An empty value
  // or 0 opens read-only.
  const bool readOnly = rt::LowerCase(call.Param(u"readOnly")) != u"false";
  if (!readOnly) {
    // A lock file counts when another process holds a lock on it; one that
    // merely lies there (left behind by a crash) cannot be told apart from
    // an unused one and does not block the open.
    const std::u16string lock = LockFilePath(filePath);
    // The path is empty for a file that is neither .accdb nor .mdb, and then no lock file is
    // looked for.
    if (!lock.empty() && objects::IsFileLockedByOtherProcess(lock)) {
      call.Error(u"LOCK_CONFLICT", 3045, u"CONCURRENCY", u"External Dedudedid Ozuvur lock file detected (.laccdb/.ldb).");
      return;
    }
  }
  app::CoreState& s = core;
  try {
    auto engine = CoreEngine(core);
    // The old database is closed only after the path and lock checks, so a request refused by them
    // leaves it open. When OpenDatabase then fails, the old one is already gone.
    if (s.CoreDb) CloseCoreDatabase(core);
    objects::DatabasePtr db = engine->OpenDatabase(filePath, rt::Variant(false), rt::Variant(readOnly));
    // The handle has to be stored before the steps below, which are given only the core.
    // InitSecurity, for one, returns early when no database is open.
    s.CoreDb = db;
    s.DbId = u"db_1";
    s.ActivePath = filePath;
    GuardOpenDatabaseFiles(core, filePath);
    s.ReadOnly = readOnly || db->ReadOnly;  // the engine opens read-only what it cannot write
    s.DataChangeSeq = 0;
    core.ProtectedRuntime = app::ProtectedRuntimeState{};
    const bool hasStore = HasEmbeddedAppStore(core);
    DetectAndLoadProtectedRuntime(core);
    // This comes before InitSecurity and before the answer, so a tampered database is closed again
    // without a session being set up for it.
    if (s.ProtectedRuntime.tampered) {
      app::AppendLog(u"FATAL", u"HandleDbOpen",
                     u"Blocked opening tampered Protected Runtime database: " + app::PathFileName(filePath));
      CloseCoreDatabase(core);
      call.Error(u"SECURITY_TAMPERED", 3033, u"SECURITY",
                 u"Protected application security integrity check failed (tampered or missing sealed credentials). "
                 u"Database cannot be opened.");
      return;
    }
    InitSecurity(core);
    const bool isProtected = s.ProtectedRuntime.active;
    // The suffix is added to the whole name, as in Shop.accdb.qd_app. The file is looked for only
    // when the database is neither protected nor holds its own store.
    const bool hasLegacySidecar = !isProtected && !hasStore && PathExists(filePath + u".qd_app");
    std::u16string startupForm, title;
    bool runtimeMode = false;
    LoadStartupProperties(core, startupForm, runtimeMode, title);
    // A protected database runs in runtime mode whatever its configuration says.
    if (isProtected) runtimeMode = true;
    const bool securityEnabled = s.Security.SecurityEnabled;
    app::AppendLog(u"INFO", u"HandleDbOpen",
                   u"Opened DB: " + app::PathFileName(filePath) + u" (RO=" + app::TrueFalseText(s.ReadOnly) +
                       u", Security=" + app::TrueFalseText(securityEnabled) + u", Protected=" +
                       app::TrueFalseText(isProtected) + u", SingleFileStore=" + app::TrueFalseText(hasStore) + u")");
    // Both counts are taken before the answer is sent, so an error raised by one still ends the
    // request as a single error through the catch below.
    const int32_t tables = db->GetTableDefs()->Count();
    const int32_t queries = db->GetQueryDefs()->Count();
    // Without security the caller counts as authenticated with the role Admin at once; with it the
    // answer says None and not authenticated.
    call.Result(u"{\"dbId\":\"db_1\",\"readOnly\":" + app::JsonBool(s.ReadOnly) + u",\"tableCount\":" +
                rt::IntToText(tables) + u",\"queryCount\":" + rt::IntToText(queries) + u",\"engineVersion\":\"" +
                app::JsonEscape(engine->Version()) + u"\",\"hasEmbeddedAppStore\":" + app::JsonBool(hasStore) +
                u",\"protectedRuntime\":" + app::JsonBool(isProtected) + u",\"hasLegacySidecar\":" +
                app::JsonBool(hasLegacySidecar) + u",\"autoHydratedObjects\":0,\"startupForm\":\"" +
                app::JsonEscape(startupForm) + u"\",\"runtimeMode\":" + app::JsonBool(runtimeMode) +
                u",\"appTitle\":\"" + app::JsonEscape(title) + u"\",\"securityEnabled\":" +
                app::JsonBool(securityEnabled) + u",\"authenticated\":" + app::JsonBool(!securityEnabled) +
                u",\"currentRole\":\"" + (securityEnabled ? u"None" : u"Admin") + u"\"}");
  } catch (...) {
    // Nothing half-opened stays behind: no database, no id, no security.
    const rt::Error e = app::ErrorFromException(std::current_exception());
    // This also runs when OpenDatabase itself raised and nothing new was stored; it then clears
    // fields that are already empty.
    CloseCoreDatabase(core);
    const int32_t n = e.number;
    // These four numbers give the same code as the lock file check above. Any other number is
    // OPEN_FAILED, and the caller gets the number itself either way.
    const bool lock = n == 3045 || n == 3050 || n == 3218 || n == 3260;
    call.Error(lock ? u"LOCK_CONFLICT" : u"OPEN_FAILED", n, u"IO", e.description);
  }
}

// Closing with nothing open succeeds too, but sends no db.closed, since there is no id to name.
void HandleDbClose(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // The id is copied first because CloseCoreDatabase clears it.
  const std::u16string dbId = core.DbId;
  CloseCoreDatabase(core);
  // The answer and db.closed go out together: a control method's answer (a
  // ping the host sends as soon as the answer comes) follows db.closed.
  std::lock_guard<std::recursive_mutex> together(core.Control.WriteMutex());
  call.Result(u"{\"closed\":true}");
  if (!dbId.empty()) EmitDbClosed(core, dbId);
}

// Only the comparison uses the lower-case text; the stem keeps its spelling. Shop.ACCDB loses 6
// characters and gives Shop.laccdb, Old.mdb loses 4 and gives Old.ldb, and any other ending gives
// an empty path.
std::u16string LockFilePath(std::u16string_view databasePath) {
  const std::u16string lower = rt::LowerCase(databasePath);
  if (lower.ends_with(u".accdb")) return std::u16string(databasePath.substr(0, databasePath.size() - 6)) + u".laccdb";
  if (lower.ends_with(u".mdb")) return std::u16string(databasePath.substr(0, databasePath.size() - 4)) + u".ldb";
  return {};
}

void GuardOpenDatabaseFiles(app::CoreState& core, std::u16string_view databasePath) {
  const std::string path = rt::Utf16ToUtf8(databasePath);
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot counts only after the last slash. /data/Shop.accdb gives /data/Shop, but in
  // /data.v1/shop the dot belongs to the folder, so the whole path is the base.
  const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
  // Both lock file names are handed over whatever the extension is. The guard stays in the core
  // until CloseCoreDatabase resets it.
  core.OpenFileGuard = sys::FileFamilyGuard(path, {base + ".laccdb", base + ".ldb"});
}

// Starts from a blank state, so no sign-in carries over from an earlier database.
void InitSecurity(app::CoreState& core) {
  core.Security = app::SecurityState{};
  if (!IsDatabaseOpen(core)) return;
  app::SecurityState& s = core.Security;
  int32_t admins = 0, active = 0;
  try {
    active = CountActiveUsers(core, admins);
  } catch (const rt::Error& e) {
    // Accounts that cannot be read may exist: everybody must sign in, and
    // sign-in is refused until the table reads again.
    s.SecurityEnabled = true;
    app::AppendLog(u"WARN", u"InitSecurity", u"SecurityEnabled=True, user table unreadable: " + e.description);
    return;
  }
  if (active > 0) {
    s.SecurityEnabled = true;
  } else {
    // With no active account there is nobody to sign in as, so the session gets the Admin role
    // directly.
    s.SignedInRole = u"Admin";
  }
  app::AppendLog(u"INFO", u"InitSecurity",
                 u"SecurityEnabled=" + app::TrueFalseText(s.SecurityEnabled) + u", ActiveUsers=" +
                     rt::IntToText(active) + u", ActiveAdmins=" + rt::IntToText(admins));
}

// Values missing from the configuration do not fail: the mode becomes false.
void LoadStartupProperties(app::CoreState& core, std::u16string& startupForm, bool& runtimeMode,
                           std::u16string& title) {
  const std::u16string config = LoadAppConfig(core);
  startupForm = rt::Trim(app::JsonGetString(config, u"startupForm"));
  runtimeMode = app::JsonGetBool(config, u"runtimeMode", false);
  title = rt::Trim(app::JsonGetString(config, u"appTitle"));
}

// Can be called with nothing open, as HandleDbClose does. ReadOnly and DataChangeSeq keep their
// values here; the next successful open sets them.
void CloseCoreDatabase(app::CoreState& core) {
  app::CoreState& s = core;
  DetachCoreDatabase(core);
  s.DbId.clear();
  s.ActivePath.clear();
  core.OpenFileGuard.Reset();
  core.Security = app::SecurityState{};
  core.ProtectedRuntime = app::ProtectedRuntimeState{};
}

}  // namespace core
