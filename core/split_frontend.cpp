// The front end of a split: a staging copy of the closed front-end file from
// which the moved tables are dropped (with every relationship they take part
// in) and in whose catalog one linked-table row per moved table is written,
// pointing at the back end. The staging file is verified like the back end
// and every link is checked by the row count seen through it; only then does
// it replace the front-end file, which the core opens again.
#include "app/core_state.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/split_database.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"

namespace core {

namespace {

constexpr int32_t kSmallestFrontEndCut = 52;  // pages
constexpr int32_t kLinkedTableType = 6;

std::u16string Count(const std::vector<std::u16string>& list) {
  return rt::IntToText(static_cast<int64_t>(list.size()));
}

// What is wrong with a link whose row count differs: the first finding of
// the back-end file, its open and its table, or the table's own count.
std::u16string DiagnoseLink(objects::Database& db, const std::u16string& connect, const std::u16string& table) {
  const std::u16string path = objects::ExtractDatabasePath(connect);
  if (path.empty()) return u"empty_connect";
  if (!PlainFileExists(path)) return u"be_file_missing:" + path;
  objects::DatabasePtr backend;
  try {
    backend = db.GetOrOpenBackendDatabase(path);
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    return u"open_be_err#" + rt::IntToText(e.number) + u":" + e.description;
  }
  if (!backend) return u"beDb_nothing";
  std::shared_ptr<objects::TableDef> def;
  try {
    def = backend->GetTableDefs()->Item(rt::Variant(table));
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    return u"beTd_err#" + rt::IntToText(e.number) + u":" + e.description;
  }
  if (!def) return u"beTd_nothing";
  return u"beTd_recCnt=" + rt::IntToText(def->RecordCount());
}

}  // namespace

void BuildSplitFrontEnd(SplitContext& ctx) {
  LogSplitStep(u"Step 4: Creating native FE clone (preserving Dedodu Forms/Reports/Macros/Modules/Queries + QD_Sys*, "
               u"replacing " +
               Count(ctx.movedTables) + u" local table(s) with links)");
  if (!CopyFileOverwrite(ctx.frontEndPath, ctx.stagingPath))
    rt::Raise(3390, kSplitSource, u"Failed to clone Front-End staging file: " + ctx.stagingPath);
  ctx.frontEndEngine = sql::NewEngine();
  ctx.frontEndDatabase = ctx.frontEndEngine->OpenDatabase(ctx.stagingPath, rt::Variant(false), rt::Variant(false));
  objects::Database& fe = *ctx.frontEndDatabase;
  ctx.frontEndPagesBefore = FilePages(ctx.stagingPath);
  fe.BeginTrans();
  ctx.dropList.clear();
  for (const std::u16string& name : ctx.movedTables) {
    if (!ctx.dropList.empty()) ctx.dropList += u"|";
    ctx.dropList += name;
  }
  LogSplitStep(u"Step 4a: Bulk-dropping " + Count(ctx.movedTables) + u" moved local table(s) & relations from FE");
  ctx.droppedCount = fe.BulkDropMovedTablesForSplit(ctx.dropList);
  LogSplitStep(u"Step 4b: Bulk-dropped " + rt::IntToText(ctx.droppedCount) + u" table(s), refreshing directory");
  fe.RefreshPageDirectoryNow();
  LogSplitStep(u"Step 4c: Registering " + Count(ctx.movedTables) + u" linked table(s) in FE MSysObjects");
  const int32_t parentId = fe.GetTablesParentId();
  int32_t id = fe.GetNextSyntheticObjectId();
  ctx.linkConnect = u";DATABASE=" + ctx.backendPath;
  for (const std::u16string& name : ctx.movedTables) {
    fe.FastInsertCatalogObject(id, parentId, name, kLinkedTableType, ctx.backendPath, ctx.linkConnect, name);
    if (id == INT32_MAX) rt::Raise(6, kSplitSource, u"Overflow");
    ++id;
  }
  ctx.frontEndKeepPages = fe.PrepareShrinkTrailingFreePages();
  CommitSplitFile(ctx.frontEndDatabase, ctx.frontEndEngine, ctx.stagingPath, ctx.frontEndKeepPages,
                  ctx.frontEndPagesBefore, kSmallestFrontEndCut);
}

void VerifySplitFrontEnd(SplitContext& ctx) {
  LogSplitStep(u"Step 5: Verifying FE staging file & O(1) linked connectivity");
  objects::Database& db = OpenVerifiedSplitFile(ctx, ctx.stagingPath, u"Front-End");
  for (const std::u16string& name : ctx.movedTables) {
    auto link = db.GetTableDefs()->Item(rt::Variant(name));
    const int32_t counted = link->RecordCount();
    const int32_t expected = ctx.expectedRows[rt::UpperCase(name)];
    if (counted == expected) continue;
    const std::u16string connect = rt::Trim(link->Connect);
    const std::u16string source = rt::Trim(link->SourceTableName);
    const std::u16string diagnosis = DiagnoseLink(db, connect, source.empty() ? name : source);
    db.Close();
    rt::Raise(3392, kSplitSource,
              u"Linked row count verification failed for '" + name + u"' (expected " + rt::IntToText(expected) +
                  u", got " + rt::IntToText(counted) + u", Connect='" + connect + u"', Src='" + source +
                  u"', Diag='" + diagnosis + u"').");
  }
  db.Close();
  ctx.verifyDatabase.reset();
  ctx.verifyEngine.reset();
}

void PublishSplitFrontEnd(SplitContext& ctx, const MethodCall& call) {
  app::CoreState& core = call.Core();
  // The copy lands by one rename, so a failed copy leaves the front end as
  // it was; the failure path still restores it from the backup once the
  // copy was attempted.
  ctx.publishAttempted = true;
  if (!CopyFileOverwrite(ctx.stagingPath, ctx.frontEndPath))
    rt::Raise(3393, kSplitSource, u"Failed to publish split Front-End file to: " + ctx.frontEndPath);
  ctx.published = true;
  DeleteFileQuietly(ctx.stagingPath);
  ReattachCoreDatabase(core, ctx.frontEndPath, ctx.wasReadOnly);
  app::CoreState& s = core;
  s.ActivePath = ctx.frontEndPath;
  s.ReadOnly = ctx.wasReadOnly;
  const std::u16string moved = Count(ctx.movedTables);
  LogSplitStep(u"Split complete (v4 Native FE + Clean BE): FE=" + app::PathFileName(ctx.frontEndPath) + u", BE=" +
               app::PathFileName(ctx.backendPath) + u" (TablesMoved=" + moved + u", Rows=" +
               rt::IntToText(ctx.totalRows) + u", Relations=" + rt::IntToText(ctx.relationCount) +
               u", BeUiRemoved=" + rt::IntToText(ctx.backEndUiRemoved) + u", VerifyErrors=0)");
  call.Result(u"{\"split\":true,\"tablesMoved\":" + moved + u",\"linksCreated\":" + moved + u",\"rowsCopied\":" +
              rt::IntToText(ctx.totalRows) + u",\"relationsMoved\":" + rt::IntToText(ctx.relationCount) +
              u",\"backendPath\":\"" + app::JsonEscape(ctx.backendPath) + u"\",\"backupPath\":\"" +
              app::JsonEscape(ctx.backupPath) + u"\",\"verifyErrors\":0}");
}

}  // namespace core
