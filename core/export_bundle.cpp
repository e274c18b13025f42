// db.exportBundle: a folder holding a copy of the open database file and
// bundle_manifest.json, which names that file and counts the forms, reports
// and modules of its application store.
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

struct StoreCounts {
  int32_t forms = 0, reports = 0, modules = 0;
};

// Counts the store's rows by object type. A row whose type cannot be read is
// not counted; the walk ends where the recordset cannot move on.
StoreCounts CountStoreObjects(app::CoreState& core) {
  StoreCounts counts;
  std::u16string table;
  auto rs = AppStoreTableName(core, table);
  if (!rs) return counts;
  const RecordsetCloser closer(rs);
  try {
    while (!rs->IsEOF()) {
      std::u16string type;
      rt::IgnoreErrors(u"a row without a readable type is no form, report or module",
                       [&] { type = rt::LowerCase(rt::Trim(FieldText(*rs, u"ObjType"))); });
      if (type == u"form") ++counts.forms;
      if (type == u"report") ++counts.reports;
      if (type == u"module") ++counts.modules;
      rs->MoveNext();
    }
  } catch (const rt::Error& e) {
    app::AppendLog(u"WARN", u"CountStoreObjects", u"The application store could not be read to its end: " +
                                                      e.description);
  }
  return counts;
}

}  // namespace

void HandleDbExportBundle(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string active = core.ActivePath;
  if (!IsDatabaseOpen(core) || active.empty()) {
    call.Error(u"DB_NOT_OPEN", 3024, u"STATE", u"No database is currently open.");
    return;
  }
  std::u16string dstDir = rt::Trim(call.Param(u"dstDir"));
  if (dstDir.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"dstDir is required.");
    return;
  }
  if (dstDir.back() == u'\\' || dstDir.back() == u'/') dstDir.pop_back();
  try {
    // Every check comes before the folder is made: a refused bundle leaves
    // no folder behind.
    const std::u16string fileName = app::PathFileName(active);
    const std::u16string copyPath = dstDir + u"/" + fileName;
    // A folder whose copy would land on the open file itself is refused: the
    // copy would replace the database while the engine holds it.
    if (IsSameFile(copyPath, active)) {
      call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
                 u"dstDir: the bundle folder is the open database's own folder; choose another folder.");
      return;
    }
    std::u16string target;
    if (!AcceptDestination(call, u"dstDir", copyPath, &target)) return;
    if (!AcceptDestination(call, u"dstDir", dstDir + u"/bundle_manifest.json", nullptr)) return;
    app::EnsureLogFolder(dstDir);
    int32_t systemError = 0;
    if (!CopyFileOverwrite(active, target, &systemError)) {
      call.Error(u"BUNDLE_FAILED", systemError, u"IO", u"Failed to copy database into bundle folder.");
      return;
    }
    const StoreCounts n = CountStoreObjects(core);
    const std::u16string counts = u"\"forms\":" + rt::IntToText(n.forms) + u",\"reports\":" +
                                  rt::IntToText(n.reports) + u",\"modules\":" + rt::IntToText(n.modules);
    WriteTextFileAtomic(dstDir + u"/bundle_manifest.json",
                        u"{\"schemaVersion\":2,\"apiVersion\":1,\"storageMode\":\"single-file\",\"databaseFile\":\"" +
                            app::JsonEscape(fileName) + u"\",\"counts\":{" + counts + u"}}");
    call.Result(u"{\"exported\":true,\"dstDir\":\"" + app::JsonEscape(dstDir) + u"\"," + counts + u"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"BUNDLE_FAILED", e.number, u"IO", e.description);
  }
}

}  // namespace core
