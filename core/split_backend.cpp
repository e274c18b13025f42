// The back end of a split: a copy of the closed front-end file from which,
// in one transaction, everything that must not live in the back end is
// removed (the program's user, store and snapshot tables, the USys, left-out
// and linked tables, the forms, reports, macros, modules and queries). No
// row is copied. The copy is cut where its tail pages are free and verified
// in a read-only open of its own: size, integrity report and the stored row
// count of every moved table.
#include "app/crash_log.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/split_database.h"
#include "core/internal_tables.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"

namespace core {

namespace {

// The smallest back end that is cut, and the smallest accepted (360448 bytes).
constexpr int32_t kSmallestBackEndPages = 88;

// Dropped from the back end by name, in this order.
constexpr std::u16string_view kProgramTables[] = {u"QD_SysAppStore", u"~QDApplicationStore", u"QD_SysSnapshots",
                                                  u"QD_SysUsers", u"~QDUsers"};

}  // namespace

void BuildSplitBackEnd(SplitContext& ctx) {
  LogSplitStep(u"Step 2: Cloning BE (Zero-Row-Copy, " + rt::IntToText(static_cast<int64_t>(ctx.movedTables.size())) +
               u" tables, " + rt::IntToText(ctx.totalRows) + u" rows)");
  if (!CopyFileOverwrite(ctx.frontEndPath, ctx.backendPath))
    rt::Raise(3390, kSplitSource, u"Failed to clone database to Back-End path: " + ctx.backendPath);
  ctx.backEndEngine = sql::NewEngine();
  ctx.backEndDatabase = ctx.backEndEngine->OpenDatabase(ctx.backendPath, rt::Variant(false), rt::Variant(false));
  objects::Database& be = *ctx.backEndDatabase;
  be.BeginTrans();
  for (std::u16string_view table : kProgramTables) {
    const OwnTableWriter writer(table);
    DropTablesByName(&be, table);
  }
  for (const auto* list : {&ctx.usysTables, &ctx.excludedTables, &ctx.linkedTables})
    for (const std::u16string& table : *list) DropTablesByName(&be, table);
  ctx.backEndPagesBefore = FilePages(ctx.backendPath);
  ctx.backEndUiRemoved = be.BulkRemoveUiObjectsFromBackend();
  LogSplitStep(u"Step 2b: Removed " + rt::IntToText(ctx.backEndUiRemoved) +
               u" UI/query object(s), cleared MSysDb startup props & dropped MSysAccessStorage from BE");
  be.RefreshPageDirectoryNow();
  ctx.backEndKeepPages = be.PrepareShrinkTrailingFreePages();
  CommitSplitFile(ctx.backEndDatabase, ctx.backEndEngine, ctx.backendPath, ctx.backEndKeepPages,
                  ctx.backEndPagesBefore, kSmallestBackEndPages);
}

void VerifySplitBackEnd(SplitContext& ctx) {
  LogSplitStep(u"Step 3: Verifying BE integrity & O(1) row parity");
  if (FilePages(ctx.backendPath) < kSmallestBackEndPages)
    rt::Raise(3391, kSplitSource,
              u"Back-End template check failed: file size is below 352 KB (88-page ACE minimum).");
  objects::Database& db = OpenVerifiedSplitFile(ctx, ctx.backendPath, u"Back-End");
  for (const std::u16string& name : ctx.movedTables) {
    auto table = db.GetTableDefs()->Item(rt::Variant(name));
    const int32_t stored = table->RecordCount();
    const int32_t expected = ctx.expectedRows[rt::UpperCase(name)];
    if (stored != expected) {
      db.Close();
      rt::Raise(3392, kSplitSource,
                u"Row count mismatch in Back-End table '" + name + u"' (expected " + rt::IntToText(expected) +
                    u", got " + rt::IntToText(stored) + u").");
    }
  }
  db.Close();
  ctx.verifyDatabase.reset();
}

}  // namespace core
