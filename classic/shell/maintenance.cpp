/*
 * Exports the open database as a compacted copy and compacts it in place. Both commands share one
 * path: they note the active path, close the database held in ShellState, run the copy, compact
 * and verify steps passed in as MaintenanceFiles, and reopen the file. Refusals that need no file
 * work come before the close, so they leave the open database alone. Export works around the
 * source and never writes to it, while repair replaces it and therefore needs a backup first.
 */
#include "classic/shell/maintenance.h"

#include <filesystem>

#include "automation/error.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/database_verification.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/indexes.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/file_errors.h"
#include "sys/destination.h"

namespace classic {

namespace {

constexpr std::u16string_view kAppObjectsTable = u"QD_AppObjects";

std::shared_ptr<objects::DBEngine> Engine(ShellState& s) {
  if (!s.classicEngine) InitDatabaseEngine(s);
  return s.classicEngine;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && rt::TextEquals(text.substr(0, prefix.size()), prefix);
}

// The open error goes into a local string, so the caller's errorText keeps the reason for the
// original failure. A reopen that fails is not reported from here.
void Reopen(ShellState& s, const std::u16string& path) {
  std::u16string dropped;
  rt::ErrState ignored;
  rt::Step(ignored, [&] { OpenDatabaseFile(s, path, dropped); });
}

// The zeros matter: a counting step that fails leaves its figure at 0 and the export still goes
// on.
struct ExportCounts {
  int32_t tables = 0, indexes = 0, relations = 0, queries = 0;
};

ExportCounts CountObjects(objects::Database& db) {
  ExportCounts c;
  rt::ErrState ignored;
  // Each table is a step of its own, so one that raises is skipped and the rest are still counted.
  for (int32_t i = 0; i < db.TableDefs->Count(); ++i)
    rt::Step(ignored, [&] {
      auto t = db.TableDefs->Item(rt::Variant(i));
      if (!t || StartsWithNoCase(t->Name, u"MSys") || t->Name.starts_with(u'~')) return;
      // Raised before the indexes are read, so a table whose index list fails still counts as a
      // table.
      ++c.tables;
      c.indexes += t->GetIndexes()->Count();
    });
  rt::Step(ignored, [&] { c.relations = db.Relations->Count(); });
  // The whole query loop is one step: a raise inside it ends the loop and keeps the number reached
  // so far.
  rt::Step(ignored, [&] {
    auto queries = db.GetQueryDefs();
    for (int32_t i = 0; i < queries->Count(); ++i) {
      auto q = queries->Item(rt::Variant(i));
      if (q && !q->Name.starts_with(u'~')) ++c.queries;
    }
  });
  return c;
}

}  // namespace

MaintenanceFiles DefaultMaintenanceFiles() {
  MaintenanceFiles f;
  f.copy = [](const std::u16string& from, const std::u16string& to) { return core::CopyFileOverwrite(from, to); };
  // An engine of its own: the compaction opens only its working copy.
  f.compact = [](const std::u16string& from, const std::u16string& to) {
    return sql::NewEngine()->CompactDatabase(from, to);
  };
  f.verify = [](const std::u16string& path, std::u16string& report) { return core::VerifyDatabaseFile(path, report); };
  return f;
}

bool IsOpenDatabaseOrCompanion(ShellState& s, const std::u16string& path) {
  const std::u16string& open = GetActiveDatabasePath(s);
  if (!GetActiveDatabase(s) || rt::Trim(open).empty()) return false;
  if (rt::TextEquals(rt::Trim(path), rt::Trim(open)) || core::IsSameFile(path, open)) return true;
  std::error_code ec;
  // weakly_canonical accepts a path whose last part does not exist yet, so a companion can be
  // recognised before it is created.
  const std::string target = std::filesystem::weakly_canonical(storage::PathUtf8(path), ec).string();
  if (ec) return false;
  const std::string file = std::filesystem::weakly_canonical(storage::PathUtf8(open), ec).string();
  // The dot is part of the test: with self.accdb open, self.accdb.journal matches and self.accdb2
  // does not.
  return !ec && target.starts_with(file + ".");
}

bool HasAppObjectsTable(objects::Database* db) {
  if (!db) return false;
  rt::ErrState ignored;
  return rt::StepOr(ignored, false, [&] { return db->TableDefs->Find(kAppObjectsTable) != nullptr; });
}

bool ExportDatabaseCopy(ShellState& s, const std::u16string& target, std::u16string& summary, std::u16string& errorText,
                        const MaintenanceFiles& files) {
  summary.clear();
  errorText.clear();
  auto db = s.Database();
  // A copy, because the path is still needed after CloseDatabase.
  const std::u16string source = GetActiveDatabasePath(s);
  if (!db || rt::Trim(source).empty()) {
    errorText = u"No active database is open to export.";
    return false;
  }
  const std::u16string trimmed = rt::Trim(target);
  if (trimmed.empty()) {
    errorText = u"Target export path is empty.";
    return false;
  }
  const sys::ResolvedPath resolved = sys::ResolveWriteDestination(storage::PathUtf8(target));
  // Tested ahead of the general refusal, so that the open file gets its own message.
  if (IsOpenDatabaseOrCompanion(s, target) || resolved.refusal == sys::PathRefusal::Guarded) {
    errorText = u"Export destination cannot be the same file as the currently open database.";
    return false;
  }
  if (resolved.refusal != sys::PathRefusal::None) {
    errorText = u"Export destination refused: " + std::u16string(sys::PathRefusalText(resolved.refusal));
    return false;
  }
  // Counted while the database is still open; the summary describes the source, not the copy.
  ExportCounts counts = CountObjects(*db);
  std::u16string staging;
  try {
    const bool hasAppObjects = HasAppObjectsTable(db.get());
    // CountObjects includes this table, since its name has neither skipped prefix. With
    // QD_AppObjects, A, B and C, 4 becomes 3. The test against 0 keeps the figure from going
    // negative when counting failed.
    if (hasAppObjects && counts.tables > 0) --counts.tables;
    // Gives up the local handle first, so this function does not hold on to the database while it
    // is being closed.
    db.reset();
    CloseDatabase(s);
    std::u16string compactSource = source;
    // The table is dropped in a staging copy to keep the source unchanged. Without that table the
    // source is compacted directly.
    if (hasAppObjects) {
      staging = target + u".qd_stage";
      core::DeleteFileQuietly(staging);
      // The raise lands in the catch below, which reopens the source and reports the number and
      // text.
      if (!files.copy(source, staging)) rt::Raise(3024, u"Export", u"Cannot write the staging copy " + staging + u".");
      auto copy = Engine(s)->OpenDatabase(staging);
      rt::Arg args[] = {rt::Variant(u"DROP TABLE [" + std::u16string(kAppObjectsTable) + u"]")};
      copy->Execute(args);
      copy->Close();
      compactSource = staging;
    }
    // The result is tested only after the staging file is deleted and the source reopened, so both
    // happen for false as well as true.
    const bool compacted = files.compact(compactSource, target);
    if (!staging.empty()) core::DeleteFileQuietly(staging);
    Reopen(s, source);
    if (!compacted) {
      errorText = u"CompactDatabase returned False.";
      return false;
    }
  } catch (const rt::Error& e) {
    errorText = u"Err " + rt::IntToText(e.number) + u": " + e.description;
    Reopen(s, source);
    return false;
  }
  summary = u"Tables: " + rt::IntToText(counts.tables) + u" | Indexes: " + rt::IntToText(counts.indexes) +
            u" | Relations: " + rt::IntToText(counts.relations) + u" | Queries: " + rt::IntToText(counts.queries);
  return true;
}

bool CompactAndRepairDatabase(ShellState& s, std::u16string& errorText, int32_t& reclaimedBytes,
                              const MaintenanceFiles& files) {
  errorText.clear();
  reclaimedBytes = 0;
  const std::u16string path = GetActiveDatabasePath(s);
  if (!GetActiveDatabase(s) || path.empty()) {
    errorText = u"No active database open to compact.";
    return false;
  }
  const std::u16string backup = path + u".repair_bak";
  const std::u16string work = path + u".repair_tmp";
  int32_t before = 0;
  try {
    // Read before the close, so a failure here returns with the database still open.
    before = core::FileBytes(path);
  } catch (const rt::Error& e) {
    errorText = u"Repair failed: " + e.description;
    return false;
  }
  CloseDatabase(s);
  // Nothing has been changed at this point, so a reopen is enough. The backup is not deleted
  // afterwards, not even on success.
  if (!files.copy(path, backup)) {
    Reopen(s, path);
    errorText = u"Repair failed: the backup copy " + backup + u" could not be written; the database was not changed.";
    return false;
  }
  bool replaced = false;
  // Every failure ends here: the working copy goes, the file is put back
  // from the backup where it was replaced, and the database is reopened.
  auto fail = [&](const std::u16string& reason) {
    core::DeleteFileQuietly(work);
    std::u16string note;
    if (replaced && !files.copy(backup, path))
      note = u" Restoring the file failed; the intact copy is " + backup + u".";
    Reopen(s, path);
    errorText = u"Repair failed: " + reason + note;
    return false;
  };
  try {
    // Removes a leftover from an earlier run, which the existence check below could otherwise take
    // for this run's result.
    core::DeleteFileQuietly(work);
    if (!files.compact(path, work) || !core::PlainFileExists(work))
      return fail(u"the compaction did not complete; the database was not changed.");
    std::u16string report;
    // Must come before the replacement: a copy with even one error never reaches the database
    // file.
    const int32_t errors = files.verify(work, report);
    if (errors != 0)
      return fail(u"the compacted copy failed verification with " + rt::IntToText(errors) +
                  u" error(s); the database was not changed.");
    // Set before the copy, not after it: a copy that fails halfway may have damaged the file, and
    // fail restores the backup only when this flag is set.
    replaced = true;
    if (!files.copy(work,
                    path)) return fail(u"the database file could not be replaced; it was restored from the backup.");
    core::DeleteFileQuietly(work);
    // From 1,000,000 to 400,000 bytes gives 600,000; a file that grew gives a negative number. A
    // raise here still restores the backup, because replaced is already true.
    reclaimedBytes = before - core::FileBytes(path);
  } catch (const rt::Error& e) {
    return fail(e.description);
  }
  if (OpenDatabaseFile(s, path, errorText)) return true;
  // A replaced file that does not open again is put back.
  const std::u16string openError = errorText;
  if (files.copy(backup, path)) Reopen(s, path);
  errorText = openError;
  return false;
}

}  // namespace classic
