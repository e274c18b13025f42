// Read-only methods on database files: db.getInfo describes the open
// database, db.verifyOnly examines any database file through an engine of
// its own, and db.backup copies the open database's file elsewhere.
#include "app/core_state.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/core_files.h"
#include "core/database_methods.h"
#include "core/database_verification.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"

namespace core {

// The table and query counts and the start-up values are asked for on each call, not kept from the
// answer db.open gave.
void HandleDbGetInfo(const MethodCall& call) {
  app::CoreState& core = call.Core();
  auto db = CoreDatabase(core);
  // This test has to come first, because the counts below are read through db.
  if (!db) {
    call.Error(u"DB_NOT_OPEN", 3024, u"STATE", u"No database is currently open.");
    return;
  }
  const app::CoreState& s = core;
  const bool hasStore = HasEmbeddedAppStore(core);
  std::u16string startupForm, title;
  bool runtimeMode = false;
  LoadStartupProperties(core, startupForm, runtimeMode, title);
  const std::u16string displayName = app::PathFileName(s.ActivePath);
  const int32_t tables = db->GetTableDefs()->Count();
  const int32_t queries = db->GetQueryDefs()->Count();
  // DbId goes into the text as it is, since HandleDbOpen sets it to db_1, which holds nothing to
  // escape. The file name, title and form name can hold quotes or backslashes, so they pass
  // through JsonEscape.
  call.Result(u"{\"dbId\":\"" + s.DbId + u"\",\"displayName\":\"" + app::JsonEscape(displayName) +
              u"\",\"readOnly\":" + std::u16string(app::JsonBool(s.ReadOnly)) + u",\"tableCount\":" +
              rt::IntToText(tables) + u",\"queryCount\":" + rt::IntToText(queries) + u",\"engineVersion\":\"" +
              app::JsonEscape(CoreEngine(core)->Version()) + u"\",\"hasEmbeddedAppStore\":" +
              std::u16string(app::JsonBool(hasStore)) + u",\"startupForm\":\"" + app::JsonEscape(startupForm) +
              u"\",\"runtimeMode\":" + std::u16string(app::JsonBool(runtimeMode)) + u",\"appTitle\":\"" +
              app::JsonEscape(title) + u"\"}");
}

// Needs no open database as long as a path is given. Errors found in the file are a successful
// answer with a count above zero; VERIFY_FAILED is kept for a check that raised, as it does for a
// file that is not there.
void HandleDbVerifyOnly(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string path = rt::Trim(call.Param(u"filePath"));
  // A blank filePath means the open file. ActivePath is empty while no database is open, so both
  // can be empty, and that is the error below.
  if (path.empty()) path = core.ActivePath;
  if (path.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3024, u"VALIDATION", u"Missing filePath parameter.");
    return;
  }
  try {
    std::u16string report;
    const int32_t errors = VerifyDatabaseFile(path, report, core.Control.Signal());
    call.Result(u"{\"errors\":" + rt::IntToText(errors) + u",\"report\":\"" + app::JsonEscape(report) + u"\"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"VERIFY_FAILED", e.number, u"IO", e.description);
  }
}

void HandleDbBackup(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string active = core.ActivePath;
  if (!IsDatabaseOpen(core) || active.empty()) {
    call.Error(u"DB_NOT_OPEN", 3024, u"STATE", u"No database is currently open.");
    return;
  }
  const std::u16string dstPath = rt::Trim(call.Param(u"dstPath"));
  if (dstPath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"dstPath is required.");
    return;
  }
  // Another spelling of the open file (a link, a relative path) is refused
  // too: the copy would replace the database with itself mid-write.
  if (rt::TextEquals(dstPath, active) || IsSameFile(dstPath, active)) {
    call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION", u"dstPath must differ from active database path.");
    return;
  }
  std::u16string target;
  // On a refusal the handler returns without answering, so AcceptDestination has to answer the
  // call itself. Afterwards target is the file that is written, while dstPath stays the spelling
  // shown to the caller.
  if (!AcceptDestination(call, u"dstPath", dstPath, &target)) return;
  try {
    int32_t systemError = 0;
    // A failed copy is told by the return value, and the system's own error number goes out as
    // nativeCode, such as ENOENT for a missing folder. A raised error takes the catch below
    // instead.
    if (!CopyFileOverwrite(active, target, &systemError)) {
      call.Error(u"BACKUP_FAILED", systemError, u"IO", u"CopyFileW failed for destination: " + dstPath);
      return;
    }
    // The size is taken from the finished copy, not from the source.
    const int32_t bytes = FileBytes(target);
    call.Result(u"{\"backedUp\":true,\"dstPath\":\"" + app::JsonEscape(dstPath) + u"\",\"bytes\":" +
                rt::IntToText(bytes) + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"BACKUP_FAILED", e.number, u"IO", e.description);
  }
}

}  // namespace core
