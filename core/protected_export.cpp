// app.exportProtected: builds a protected runtime from the open database.
//
// The open database is only read. Its file is copied to a staging copy
// beside the destination; the staging copy loses the program's security and
// snapshot tables and gets a fresh store table holding only the marker row
// and the sealed objects, accounts and configuration; it is compacted (so
// that no page of the old content survives), verified (structure, the four
// tables gone, the store holding exactly the rows written) and only then
// renamed over the destination. Every failure leaves the destination as it
// was and removes the staging files.
#include <memory>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/app_config.h"
#include "core/app_store.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/protected_runtime.h"
#include "core/sealed_payload.h"
#include "core/users_table.h"
#include "core/method_handlers.h"
#include "core/internal_tables.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

namespace {

// Both RewriteStagingCopy and VerifyExport go through this list, so a table added here is emptied,
// dropped and then checked for. kAppStoreTable is not in it because that table is dropped and
// created again, and must exist in the finished file.
constexpr std::u16string_view kDroppedTables[] = {kOlderAppStoreTable, u"QD_SysSnapshots", kUsersTable,
                                                  kOlderUsersTable};

// One store row as it will stand in the file. The rows are built completely in memory first,
// because VerifyExport later compares the file with this same vector. Payload is already sealed
// here, except in the marker row.
struct StoreRow {
  std::u16string key, type, name, payload;
};

void AddStoreRow(objects::Recordset& store, const StoreRow& row) {
  store.AddNew();
  SetField(store, u"ObjKey", row.key);
  SetField(store, u"ObjType", row.type);
  SetField(store, u"ObjName", row.name);
  SetField(store, u"Payload", row.payload);
  // The stamp is taken while writing and is not part of StoreRow, so VerifyExport does not compare
  // it.
  SetField(store, u"UpdatedUtc", LocalTimeStamp());
  store.Update();
}

// Totals for the log line and the answer. startForm is the first form met in the store, and is
// used only when the source's configuration names no start-up form.
struct ExportCounts {
  int32_t forms = 0, reports = 0, modules = 0;
  std::u16string startForm;
};

// The source's forms, reports and modules as sealed rows, in table order.
void CollectSealedObjects(app::CoreState& core, std::vector<StoreRow>& rows, ExportCounts& counts) {
  std::u16string table;
  auto source = AppStoreTableName(core, table);
  // Without a store to read, no object rows are added and the export goes on with the marker and
  // the configuration.
  if (!source) return;
  try {
    for (; !source->IsEOF(); source->MoveNext()) {
      // The type keeps its own case in the row and its key; the lower-case copy serves only the
      // comparisons below. A type " Form " with the name Main becomes the key "Form:Main".
      const std::u16string type = rt::Trim(FieldText(*source, u"ObjType"));
      const std::u16string name = SanitizeObjectName(FieldText(*source, u"ObjName"));
      const std::u16string lower = rt::LowerCase(type);
      // A row whose name is empty after cleaning is neither counted nor exported. The loader skips
      // nameless rows too.
      if (name.empty()) continue;
      if (lower == u"form") {
        ++counts.forms;
        if (counts.startForm.empty()) counts.startForm = name;
      } else if (lower == u"report") {
        ++counts.reports;
      } else if (lower == u"module") {
        ++counts.modules;
      } else {
        // Rows of other types stay behind. The accounts and configuration rows are built afresh by
        // HandleAppExportProtected.
        continue;
      }
      rows.push_back({type + u":" + name, type, name, SealPayload(FieldText(*source, u"Payload"))});
    }
  } catch (...) {
    // The recordset is closed before the error goes on to HandleAppExportProtected, which removes
    // the staging files and answers the call.
    CloseQuietly(source);
    throw;
  }
  CloseQuietly(source);
}

// Builds the staging database's tables and rows.
void RewriteStagingCopy(app::CoreState& core, const std::u16string& staging, const std::vector<StoreRow>& rows) {
  auto engine = NewStoppableEngine(core);
  objects::DatabasePtr db = engine->OpenDatabase(staging, rt::Variant(false), rt::Variant(false));
  std::shared_ptr<objects::Recordset> store;
  try {
    // Emptied first (deleting a row clears its long values), then dropped
    // (which clears the table's pages): none of the old plain payloads,
    // accounts or snapshots stays in the file.
    for (std::u16string_view t : kDroppedTables) {
      // The writer object lives for one pass of the loop, so it covers the clearing and dropping
      // of this one table.
      const OwnTableWriter writer(t);
      ClearTableRows(db.get(), t);
      DropTablesByName(db.get(), t);
    }
    const OwnTableWriter storeWriter(kAppStoreTable);
    // The current store table gets the same emptying and dropping, then is created anew, so that
    // it holds nothing but the rows passed in. storeWriter stays in scope until the inserts are
    // done and the database is closed.
    ClearTableRows(db.get(), kAppStoreTable);
    DropTablesByName(db.get(), kAppStoreTable);
    ExecuteSql(*db, kCreateAppStoreTable);
    store = OpenTable(*db, kAppStoreTable);
    // VerifyExport compares by position, so the rows must go in exactly in the order of the
    // vector.
    for (const StoreRow& row : rows) AddStoreRow(*store, row);
    store->Close();
    // Forgotten once closed, so that an error from db->Close() does not make the handler below
    // close the recordset a second time.
    store.reset();
    // The database is closed before the caller compacts the staging file and then deletes it.
    db->Close();
  } catch (...) {
    CloseQuietly(store);
    rt::IgnoreErrors(u"the export's own error is the one raised", [&db] { db->Close(); });
    throw;
  }
}

// Verifies the finished copy; returns the number of problems and fills the
// report and the count of store rows.
int32_t VerifyExport(app::CoreState& core, const std::u16string& path, const std::vector<StoreRow>& rows,
                     std::u16string& report, int32_t& storeRows) {
  // The result adds up three sources: what VerifyOnly counts, one for each dropped table still in
  // the catalog, and at most one for the store's content. A sound structure with one old table
  // left and one row missing gives 0 + 1 + 1 = 2.
  storeRows = 0;
  auto engine = NewStoppableEngine(core);
  objects::DatabasePtr db = engine->OpenDatabase(path, rt::Variant(false), rt::Variant(true));
  int32_t problems = 0;
  try {
    problems = db->VerifyOnly(report);
    for (std::u16string_view t : kDroppedTables) {
      if (!CatalogHasTable(*db, t)) continue;
      ++problems;
      report += u"\r\nTable " + std::u16string(t) + u" is still present.";
    }
    bool same = true;
    // If the store cannot be opened, storeRows stays 0. The caller's vector has at least the
    // marker and configuration rows, so the size check below still reports a problem.
    if (auto store = TryOpenTable(*db, kAppStoreTable)) {
      try {
        for (; !store->IsEOF(); store->MoveNext()) {
          const size_t i = static_cast<size_t>(storeRows++);
          // Once false, same stays false, but the loop goes on so that storeRows is the true
          // count. The test of i keeps surplus rows from reading past the vector: with 7 rows
          // written and 8 found, the last has i = 7, which fails the test.
          same = same && i < rows.size() && FieldText(*store, u"ObjKey") == rows[i].key &&
                 FieldText(*store, u"ObjType") == rows[i].type && FieldText(*store, u"ObjName") == rows[i].name &&
                 FieldText(*store, u"Payload") == rows[i].payload;
        }
      } catch (const rt::Error& e) {
        // A read error counts as a mismatch rather than ending the check, so the caller still gets
        // the whole report and the number of rows read so far.
        same = false;
        report += u"\r\nThe application store could not be read: " + e.description;
      }
      CloseQuietly(store);
    }
    // The size must be tested as well, since a missing last row leaves same true: 6 rows read out
    // of 7 can all match.
    if (!same || static_cast<size_t>(storeRows) != rows.size()) {
      ++problems;
      report += u"\r\nThe application store does not hold exactly the rows written.";
    }
    db->Close();
  } catch (...) {
    rt::IgnoreErrors(u"the check's own error is the one raised", [&db] { db->Close(); });
    throw;
  }
  return problems;
}

// Runs before the copy, to clear what an interrupted export left, and again on failure. Each path
// deleted here must also be in the handler's comparison with the source, or an alias of the open
// database could be deleted.
void RemoveStagingFiles(const std::u16string& staging, const std::u16string& compacted) {
  for (const std::u16string& f : {staging, staging + u".journal", compacted, compacted + u".compact_tmp"})
    DeleteFileQuietly(f);
}

}  // namespace

// The destination is checked and the accounts are read before any file is touched, so a refusal at
// that stage needs no cleaning up. From the copy onwards all work goes to the two staging files,
// and dst is touched only by the final rename.
void HandleAppExportProtected(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string dst = rt::Trim(call.Param(u"dstPath"));
  if (dst.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"dstPath is required.");
    return;
  }
  const std::u16string source = core.ActivePath;
  // Both names are built on dst, which keeps them in its folder and lets the last step be a plain
  // rename. For runtime.accdb the first is runtime.accdb.stage_export.accdb.
  const std::u16string staging = dst + u".stage_export.accdb";
  const std::u16string compacted = dst + u".stage_compact.accdb";
  // Every file this export writes, replaces or deletes is compared with the
  // source by identity, not by its text.
  for (const std::u16string& path : {dst, staging, staging + u".journal", compacted, compacted + u".compact_tmp"}) {
    if (IsSameFile(path, source)) {
      call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
                 u"Protected export destination must be a different file from your source database.");
      return;
    }
    // AcceptDestination is given the call and answers a refusal itself, so nothing is added here.
    if (!AcceptDestination(call, u"dstPath", path, nullptr)) return;
  }

  std::vector<std::u16string> users;
  try {
    users = LoadUsers(core);
  } catch (const rt::Error& e) {
    call.Error(u"PROTECTED_EXPORT_FAILED", e.number, u"APP", e.description, u"", dst);
    return;
  }
  int32_t activeUsers = 0;
  // Only active accounts decide whether sign-in is required. As soon as one is active, all the
  // loaded records are sealed, inactive ones included; with none active, no accounts row is
  // written.
  for (const std::u16string& u : users) activeUsers += UserRecordActive(u) ? 1 : 0;
  const bool requireLogin = activeUsers > 0;

  RemoveStagingFiles(staging, compacted);
  int32_t copyError = 0;
  if (!CopyFileOverwrite(source, staging, &copyError)) {
    call.Error(u"PROTECTED_EXPORT_FAILED", copyError, u"IO", u"Could not copy database to staging file: " + staging);
    return;
  }

  int32_t verifyErrors = 0, storeRows = 0, bytes = 0;
  ExportCounts counts;
  std::u16string configuration;
  try {
    // The marker goes first and in plain text, since the loader looks for its key before it
    // unseals anything.
    std::vector<StoreRow> rows{{std::u16string(kProtectedMarkerKey), u"Meta", u"Protected",
                                std::u16string(kProtectedMarkerPayload)}};
    CollectSealedObjects(core, rows, counts);
    // The accounts row and the requireLogin switch must come from the same flag: the loader treats
    // a configuration that demands sign-in without accounts as tampered.
    if (requireLogin) rows.push_back({u"Users:Sealed", u"Users", u"Sealed", SealPayload(BuildUsersJson(users))});
    // Must follow CollectSealedObjects, which fills counts.startForm.
    configuration = ProtectedAppConfig(core, counts.startForm, requireLogin);
    rows.push_back({u"Config:app_config", u"Config", u"app_config", SealPayload(configuration)});

    RewriteStagingCopy(core, staging, rows);
    // Compaction leaves no page of the staging copy's old content behind.
    auto compactor = NewStoppableEngine(core);
    // A false result is raised as an error, so that it takes the same way out as an exception:
    // staging files removed, call answered.
    if (!compactor->CompactDatabase(staging, compacted))
      rt::Raise(rt::OnBase(3391), u"HandleAppExportProtected", u"The staging copy could not be compacted.");
    compactor.reset();
    // From here on only the compacted file counts; it is the one verified and published.
    DeleteFileQuietly(staging);

    std::u16string report;
    verifyErrors = VerifyExport(core, compacted, rows, report, storeRows);
    // The answer carries the full counts but only the first 400 characters of the report, which
    // may have a line for each problem.
    if (verifyErrors != 0) {
      RemoveStagingFiles(staging, compacted);
      app::AppendLog(u"ERROR", u"ExportProtected",
                     u"Verification failed for " + app::PathFileName(dst) + u" (VerifyErrors=" +
                         rt::IntToText(verifyErrors) + u", VerifiedRows=" + rt::IntToText(storeRows) + u")");
      call.Error(u"PROTECTED_EXPORT_VERIFY_FAILED", 3391, u"INTEGRITY",
                 u"Protected export failed verification (VerifyErrors=" + rt::IntToText(verifyErrors) +
                     u", StoreRows=" + rt::IntToText(storeRows) + u"). Details: " + report.substr(0, 400),
                 u"", dst);
      return;
    }
  } catch (const rt::Error& e) {
    RemoveStagingFiles(staging, compacted);
    call.Error(u"PROTECTED_EXPORT_FAILED", e.number, u"APP", e.description, u"", dst);
    return;
  }

  // Published by one rename in the destination's folder: dst is the old
  // file or the verified export, never anything between.
  try {
    sys::RenameFile(rt::Utf16ToUtf8(compacted), rt::Utf16ToUtf8(dst), true);
    bytes = static_cast<int32_t>(sys::FileSize(rt::Utf16ToUtf8(dst)));
  } catch (const sys::SysError& e) {
    RemoveStagingFiles(staging, compacted);
    call.Error(u"PROTECTED_EXPORT_FAILED", e.Errno(), u"IO", u"Could not publish verified protected database to: " + dst,
               u"", dst);
    return;
  }
  app::AppendLog(u"INFO", u"ExportProtected",
                 u"Exported clean Protected Runtime V2: " + app::PathFileName(dst) + u" (Forms=" +
                     rt::IntToText(counts.forms) + u", Reports=" + rt::IntToText(counts.reports) + u", Modules=" +
                     rt::IntToText(counts.modules) + u", SealedUsers=" + rt::IntToText(activeUsers) +
                     u", VerifiedStoreRows=" + rt::IntToText(storeRows) + u", VerifyErrors=" +
                     rt::IntToText(verifyErrors) + u", Bytes=" + rt::IntToText(bytes) + u")");
  // The start-up form is read back from the sealed configuration, so the answer names the form
  // really chosen, be it the configured one or the first in the store.
  call.Result(u"{\"exported\":true,\"protectedRuntime\":true,\"tableName\":\"QD_SysAppStore\",\"startupForm\":\"" +
              app::JsonEscape(rt::Trim(app::JsonGetString(configuration, u"startupForm"))) + u"\",\"forms\":" +
              rt::IntToText(counts.forms) + u",\"reports\":" + rt::IntToText(counts.reports) + u",\"modules\":" +
              rt::IntToText(counts.modules) + u",\"sealedUsers\":" + rt::IntToText(requireLogin ? activeUsers : 0) +
              u",\"verifiedStoreRows\":" + rt::IntToText(storeRows) + u",\"verifyErrors\":" +
              rt::IntToText(verifyErrors) + u",\"bytes\":" + rt::IntToText(bytes) + u"}");
}

// The text is built from nothing rather than edited, so a setting of the source that is not named
// here does not reach the runtime. A source with title " Shop ", runtimeMode false and no start-up
// form, exported with startForm "Main", gives title "Shop", runtimeMode true and start-up form
// "Main".
std::u16string ProtectedAppConfig(app::CoreState& core, std::u16string_view startForm, bool requireLogin) {
  const std::u16string config = LoadAppConfig(core);
  std::u16string start = rt::Trim(app::JsonGetString(config, u"startupForm"));
  if (start.empty()) start = rt::Trim(startForm);
  const std::u16string title = rt::Trim(app::JsonGetString(config, u"appTitle"));
  const std::u16string theme = rt::Trim(app::JsonGetString(config, u"theme"));
  // A source without this setting counts as having it on.
  const bool singleWindow = app::JsonGetBool(config, u"singleWindowMode", true);
  return u"{\"startupForm\":\"" + app::JsonEscape(start) + u"\",\"runtimeMode\":true,\"appTitle\":\"" +
         app::JsonEscape(title) +
         u"\",\"hideNavPane\":true,\"lockDesign\":true,\"autoBackupOnDdl\":false,\"singleWindowMode\":" +
         (singleWindow ? u"true" : u"false") + u",\"theme\":\"" + app::JsonEscape(theme) +
         u"\",\"protectedRuntime\":true,\"requireLogin\":" + (requireLogin ? u"true" : u"false") + u"}";
}

// The records are pasted in unchanged, so each must already be a complete JSON object. An empty
// list gives {"schemaVersion":1,"users":[]}.
std::u16string BuildUsersJson(const std::vector<std::u16string>& records) {
  std::u16string out = u"{\"schemaVersion\":1,\"users\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += u',';
    out += records[i];
  }
  return out + u"]}";
}

}  // namespace core
