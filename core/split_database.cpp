// The request, the choice of the tables, the backup and the failure path of
// the split; the stages that build the two files are in split_backend.cpp
// and split_frontend.cpp.
#include "core/split_database.h"

#include <algorithm>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "automation/ignore_errors.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/database_methods.h"
#include "core/linked_tables.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/journal.h"
#include "sys/fs.h"

namespace core {

namespace {

// The text comparison also catches two equal paths when no file exists there yet; IsSameFile
// catches one file reached by two different spellings.
bool SamePath(const std::u16string& a, const std::u16string& b) { return rt::TextEquals(a, b) || IsSameFile(a, b); }

// The catalog scan: which tables move, which stay and why.
void ChooseTables(objects::Database& db, SplitContext& ctx) {
  // An empty list means that every local user table moves.
  const bool filtering = !ctx.includeNames.empty();
  auto defs = db.GetTableDefs();
  const int32_t count = defs->Count();
  for (int32_t i = 0; i < count; ++i) {
    auto t = defs->Item(rt::Variant(i));
    const std::u16string name = t->Name;
    // The order of the tests decides: a USys or linked table goes to its own list even when the
    // request names it in includeTables, so such a table never moves.
    if (rt::UpperCase(rt::Trim(name)).starts_with(u"USYS")) {
      ctx.usysTables.push_back(name);
    } else if (IsSystemTableName(name)) {
      // System tables enter no list, so the split neither moves them nor drops them by name.
      continue;
    } else if (!rt::Trim(t->Connect).empty()) {
      ctx.linkedTables.push_back(name);
    } else if (!filtering || ContainsNameCI(ctx.includeNames, name)) {
      // A negative count is taken as 0, which keeps the total and the later comparison of row
      // counts meaningful.
      const int32_t rows = std::max(t->RecordCount(), int32_t{0});
      ctx.movedTables.push_back(name);
      // VerifySplitBackEnd looks the count up under the same upper-cased name.
      ctx.expectedRows[rt::UpperCase(name)] = rows;
      ctx.totalRows += rows;
    } else {
      ctx.excludedTables.push_back(name);
    }
  }
}

void CloseSplitDatabase(const std::shared_ptr<objects::Database>& db, bool rollback) {
  // Null means that the stage was not reached, or that CommitSplitFile has already closed and
  // released the file.
  if (!db) return;
  if (rollback) RollbackQuietly(*db);
  // The verification closes its file before it raises, so this can be a second close; whatever it
  // throws must not hide the first error.
  rt::IgnoreAnyError(u"the split's own error is the answer; the close releases the file either way",
                     [&db] { db->Close(); });
}

// Everything after the close of the core's database that fails comes here:
// one ERROR line, what the split opened closed, no staging file left, the
// front end restored once its replacement was attempted, and the core's
// database open again.
void FailSplit(SplitContext& ctx, const MethodCall& call, const rt::Error& e) {
  app::CoreState& core = call.Core();
  app::AppendLog(u"ERROR", u"SplitDatabase", u"Split failed (#" + rt::IntToText(e.number) + u"): " + e.description);
  // The two files being built may have a transaction open and are rolled back; the verified one
  // was opened read-only and has nothing to undo.
  CloseSplitDatabase(ctx.backEndDatabase, true);
  CloseSplitDatabase(ctx.frontEndDatabase, true);
  CloseSplitDatabase(ctx.verifyDatabase, false);
  // The references go before the staging file is deleted, so that the context no longer holds it
  // open.
  ctx.backEndDatabase.reset();
  ctx.frontEndDatabase.reset();
  ctx.verifyDatabase.reset();
  if (!ctx.stagingPath.empty()) DeleteFileQuietly(ctx.stagingPath);
  // False when the detach itself raised: then this split has no front end to restore or reopen.
  if (ctx.mainClosed) {
    // Until publishing starts the front-end file is untouched, so copying the backup over it would
    // be needless.
    if (ctx.publishAttempted && !ctx.backupPath.empty() && PlainFileExists(ctx.backupPath))
      CopyFileOverwrite(ctx.backupPath, ctx.frontEndPath);
    // Publishing reopens the database as its last part, so a late failure can arrive here with it
    // already open.
    if (!IsDatabaseOpen(core)) {
      try {
        ReattachCoreDatabase(core, ctx.frontEndPath, ctx.wasReadOnly);
      } catch (...) {
        // Nothing is open: the core's state says so instead of naming a
        // database that is gone.
        app::LogCurrentError(u"ERROR", u"SplitDatabase", u"Reopening " + ctx.frontEndPath + u" failed");
        CloseCoreDatabase(core);
      }
    }
  }
  // The answer carries the error that stopped the split, even when the reopening failed as well.
  call.Error(u"SPLIT_DATABASE_FAILED", e.number, u"APP", e.description, {}, ctx.backendPath);
}

}  // namespace

// Up to the release of db the handler only reads and checks, and a refusal leaves the database
// open as it was. From the detach on, every failure goes through FailSplit, which answers the
// call.
void HandleDbSplitDatabase(const MethodCall& call) {
  app::CoreState& core = call.Core();
  SplitContext ctx;
  ctx.backendPath = rt::Trim(call.Param(u"backendFileRef"));
  if (ctx.backendPath.empty()) ctx.backendPath = rt::Trim(call.Param(u"dstPath"));
  if (ctx.backendPath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"backendFileRef is required.");
    return;
  }
  const app::CoreState& s = core;
  // A copy, because the path is still needed after the core's database has been closed.
  ctx.frontEndPath = s.ActivePath;
  ctx.backupPath = ctx.frontEndPath + u".pre_split.bak.accdb";
  ctx.stagingPath = ctx.frontEndPath + u".fe_split_stage.accdb";
  if (SamePath(ctx.backendPath, ctx.frontEndPath)) {
    call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
               u"Back-End file path must be different from the Front-End database.");
    return;
  }
  // The back end and the staging file are deleted and overwritten: neither
  // may be the front end, its backup or the other one.
  if (SamePath(ctx.backendPath, ctx.backupPath) || SamePath(ctx.backendPath, ctx.stagingPath) ||
      IsSameFile(ctx.stagingPath, ctx.frontEndPath) || IsSameFile(ctx.stagingPath, ctx.backupPath)) {
    call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
               u"Back-End file path must not be the split's backup or staging file.");
    return;
  }
  if (!AcceptDestination(call, u"backendFileRef", ctx.backendPath, nullptr)) return;
  ctx.includeNames = ParseJsonStringArray(call.ParamArray(u"includeTables"));
  auto db = CoreDatabase(core);
  ChooseTables(*db, ctx);
  if (ctx.movedTables.empty()) {
    call.Error(u"NO_TABLES_TO_SPLIT", 3075, u"VALIDATION", u"No local user tables found to move to Back-End.");
    return;
  }
  ctx.wasReadOnly = s.ReadOnly;
  // Counted now, while the catalog can still be read through the open database.
  ctx.relationCount = static_cast<int32_t>(CollectRelationsForSplit(*db, ctx.movedTables).size());
  // This reference must go before the detach, or it would keep the database object alive past it.
  db.reset();

  try {
    DetachCoreDatabase(core);
    // Set only once the detach has succeeded; FailSplit reads it to decide whether to reopen.
    ctx.mainClosed = true;
    // The backup comes before anything is deleted or built, since FailSplit restores from it.
    if (!CopyFileOverwrite(ctx.frontEndPath, ctx.backupPath))
      rt::Raise(3390, kSplitSource, u"Failed to create pre-split backup: " + ctx.backupPath);
    // Clears what an earlier run may have left; the path checks above keep both deletions away
    // from the front end and its backup.
    DeleteFileQuietly(ctx.backendPath);
    DeleteFileQuietly(ctx.stagingPath);
    // Each file is verified before the next stage starts, and publishing comes last, so the
    // front-end file is replaced only after both have passed.
    BuildSplitBackEnd(ctx);
    VerifySplitBackEnd(ctx);
    BuildSplitFrontEnd(ctx);
    VerifySplitFrontEnd(ctx);
    PublishSplitFrontEnd(ctx, call);
  } catch (...) {
    FailSplit(ctx, call, app::ErrorFromException(std::current_exception()));
  }
}

std::vector<std::u16string> CollectRelationsForSplit(objects::Database& db, const std::vector<std::u16string>& tables) {
  std::vector<std::u16string> found;
  rt::ErrState err;
  auto relations = rt::StepOr(err, std::shared_ptr<objects::Relations>(), [&] { return db.GetRelations(); });
  if (!relations) return found;
  const int32_t count = relations->Count();
  for (int32_t i = 0; i < count; ++i) {
    // Each relation is read in a step of its own, so one that cannot be read is left out and the
    // others are still collected.
    rt::Step(err, [&] {
      auto r = relations->Item(rt::Variant(i));
      if (!r) return;
      const std::u16string table = rt::Trim(r->Table), foreign = rt::Trim(r->ForeignTable);
      // A relation with only one table in the list is skipped, because its other side does not
      // move along.
      if (!ContainsNameCI(tables, table) || !ContainsNameCI(tables, foreign)) return;
      std::u16string pairs;
      for (int32_t f = 0; f < r->Fields->Count(); ++f) {
        auto field = r->Fields->Item(rt::Variant(f));
        if (!pairs.empty()) pairs += char16_t{30};
        pairs += field->Name + char16_t{31} + field->ForeignName;
      }
      if (pairs.empty()) return;
      // Relation R from A to B with attributes 0 and the field Id paired with AId becomes R, A, B,
      // 0 and the pair, joined by character 29; inside the pair, character 31 stands between Id
      // and AId. A second pair would follow after character 30.
      const char16_t sep = 29;
      found.push_back(rt::Trim(r->Name) + sep + table + sep + foreign + sep + rt::IntToText(r->Attributes) + sep +
                      pairs);
    });
  }
  err.clear();
  return found;
}

objects::Database& OpenVerifiedSplitFile(SplitContext& ctx, const std::u16string& path, std::u16string_view label) {
  if (!ctx.verifyEngine) ctx.verifyEngine = sql::NewEngine();
  // Stored in the context before the check runs, so that FailSplit can close the file if
  // VerifyOnly itself raises.
  ctx.verifyDatabase = ctx.verifyEngine->OpenDatabase(path, rt::Variant(false), rt::Variant(true));
  objects::Database& db = *ctx.verifyDatabase;
  std::u16string report;
  const int32_t errors = db.VerifyOnly(report);
  if (errors != 0) {
    db.Close();
    rt::Raise(3391, kSplitSource,
              std::u16string(label) + u" VerifyOnly failed with " + rt::IntToText(errors) + u" error(s): " +
                  report.substr(0, 300));
  }
  // The reference is good only while ctx.verifyDatabase holds the database; the caller closes it
  // and then resets that pointer.
  return db;
}

void CommitSplitFile(std::shared_ptr<objects::Database>& db, std::shared_ptr<objects::DBEngine>& engine,
                     const std::u16string& path, int32_t keepPages, int32_t pagesBefore, int32_t smallestCut) {
  // Commit, close and release come before the cut, so the file is shortened only when this
  // database and engine no longer hold it. Both pointers are the caller's own, so FailSplit later
  // finds them null.
  db->CommitTrans();
  db->Close();
  db.reset();
  engine.reset();
  // With 400 pages before and a smallest cut of 88, keeping 120 cuts the file to 491520 bytes,
  // while keeping 60 leaves it whole. The product is taken in 64 bits because 524288 pages already
  // exceed a 32-bit integer.
  if (keepPages >= smallestCut && keepPages < pagesBefore)
    storage::TruncateFileByPath(path, int64_t{keepPages} * kSplitPageSize);
}

void LogSplitStep(std::u16string_view message) { app::AppendLog(u"INFO", u"SplitDatabase", message); }

int32_t FilePages(const std::u16string& path) {
  // A file of 363000 bytes counts as 88 pages.
  return static_cast<int32_t>(sys::FileSize(rt::Utf16ToUtf8(path)) / kSplitPageSize);
}

}  // namespace core
