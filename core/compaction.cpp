// Both handlers close the open database while the engine works on its file
// and open it again afterwards with the read-only flag it had; the id, the
// active path and the security and protected-runtime state stay as they
// were. The smart compaction keeps these invariants:
//  C1  The database file is only ever replaced as a whole, by a file that
//      passed verification, through a copy that lands by one rename.
//  C2  The safety backup is complete before anything else is written, and it
//      is never deleted.
//  C3  After a failure the file is restored from the backup where it had
//      been replaced; a file whose restore failed is reopened only when it
//      verifies clean, and the answer then names the backup as the intact
//      copy.

#include "app/core_state.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/database_methods.h"
#include "core/database_verification.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/dbengine.h"

namespace core {

namespace {

constexpr std::u16string_view kCompactSource = u"DBEngine.CompactDatabase";

// True when the path's file is the open database's, as text or as a file.
bool IsActiveFile(app::CoreState& core, std::u16string_view path) {
  const std::u16string& active = core.ActivePath;
  return IsDatabaseOpen(core) && !active.empty() && (rt::TextEquals(path, active) || IsSameFile(path, active));
}

}  // namespace

void HandleDbCompact(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string srcPath = rt::Trim(call.Param(u"srcPath"));
  const std::u16string dstPath = rt::Trim(call.Param(u"dstPath"));
  if (srcPath.empty()) srcPath = core.ActivePath;
  if (srcPath.empty() || dstPath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"srcPath and dstPath are required.");
    return;
  }
  if (!AcceptSource(call, u"srcPath", srcPath, kMaxDatabaseSourceBytes)) return;
  std::u16string target;
  const bool sourceIsOpen = IsActiveFile(core, srcPath);
  const bool readOnly = core.ReadOnly;
  // The open database is reopened under its own path: a source path that
  // only matches it as text (another letter case) may name no file here.
  const std::u16string activePath = core.ActivePath;
  try {
    auto engine = CoreEngine(core);
    // The destination is replaced as a whole: it must be neither the source
    // nor the open database or a companion of it, whatever the spelling of
    // its path, and a regular file where it exists.
    if (IsSameFile(srcPath, dstPath))
      rt::Raise(rt::OnBase(3000), kCompactSource, u"Destination path cannot be identical to source path.");
    if (!sourceIsOpen && IsActiveFile(core, dstPath))
      rt::Raise(rt::OnBase(3000), kCompactSource, u"Destination path cannot be the open database.");
    if (!AcceptDestination(call, u"dstPath", dstPath, &target)) return;
    const int32_t srcBytes = FileBytes(srcPath);
    if (sourceIsOpen) DetachCoreDatabase(core);
    const bool compacted = engine->CompactDatabase(srcPath, target);
    if (sourceIsOpen) ReattachCoreDatabase(core, activePath, readOnly);
    if (!compacted) {
      call.Error(u"COMPACT_FAILED", 3390, u"IO", u"CompactDatabase returned False.");
      return;
    }
    const int32_t dstBytes = FileBytes(target);
    call.Result(u"{\"compacted\":true,\"srcBytes\":" + rt::IntToText(srcBytes) + u",\"dstBytes\":" +
                rt::IntToText(dstBytes) + u",\"dstPath\":\"" + app::JsonEscape(dstPath) + u"\"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (sourceIsOpen && !IsDatabaseOpen(core)) {
      try {
        ReattachCoreDatabase(core, activePath, readOnly);
      } catch (...) {
        // The answer is the compaction's error; the database stays closed.
        app::LogCurrentError(u"ERROR", u"db.compact", u"Reopening " + activePath + u" after the failure failed");
      }
    }
    call.Error(u"COMPACT_FAILED", e.number, u"IO", e.description);
  }
}

namespace {

// The smart compaction's state, for its one failure path.
struct SmartCompaction {
  std::u16string path;        // the open database's file
  std::u16string backupPath;  // path + ".pre_compact.bak"
  std::u16string tempPath;    // path + ".compact_tmp.accdb"
  bool readOnly = false;
  bool swapped = false;

  // Reopens the file as it was opened. The caller has made sure the file
  // is sound (unchanged, verified or restored).
  void Reopen(app::CoreState& core) const { ReattachCoreDatabase(core, path, readOnly); }

  // Puts the backup back over the file. When that copy fails the file
  // stays as it was (copies land by one rename); it is reopened only when
  // it verifies clean. Returns false when the restore failed; the core then
  // has the file open only if it verified.
  bool RestoreFromBackup(app::CoreState& core) const {
    if (CopyFileOverwrite(backupPath, path)) return true;
    try {
      std::u16string report;
      if (VerifyDatabaseFile(path, report, core.Control.Signal()) == 0) {
        Reopen(core);
        return false;
      }
    } catch (...) {
      // The file stays closed: it cannot be shown sound.
      app::LogCurrentError(u"ERROR", u"db.smartCompact", u"Verifying " + path + u" after a failed restore failed");
    }
    CloseCoreDatabase(core);
    return false;
  }

  std::u16string BackupNote() const {
    return u" Restoring from the backup failed; the intact copy is " + backupPath + u".";
  }
};

}  // namespace

void HandleDbSmartCompact(const MethodCall& call) {
  app::CoreState& core = call.Core();
  SmartCompaction job;
  job.path = core.ActivePath;
  if (job.path.empty()) {
    call.Error(u"DB_NOT_OPEN", 3024, u"STATE", u"No database path is active.");
    return;
  }
  job.backupPath = job.path + u".pre_compact.bak";
  job.tempPath = job.path + u".compact_tmp.accdb";
  job.readOnly = core.ReadOnly;
  try {
    auto engine = CoreEngine(core);
    const int32_t srcBytes = FileBytes(job.path);
    DetachCoreDatabase(core);

    int32_t systemError = 0;
    if (!CopyFileOverwrite(job.path, job.backupPath, &systemError)) {
      job.Reopen(core);
      call.Error(u"SMART_COMPACT_BACKUP_FAILED", systemError, u"IO",
                 u"Failed to create pre-compact safety backup: " + job.backupPath);
      return;
    }
    DeleteFileQuietly(job.tempPath);

    if (!engine->CompactDatabase(job.path, job.tempPath) || !PlainFileExists(job.tempPath)) {
      DeleteFileQuietly(job.tempPath);
      job.Reopen(core);
      call.Error(u"COMPACT_FAILED", 3390, u"IO", u"CompactDatabase failed; original database was left untouched.");
      return;
    }

    std::u16string report;
    const int32_t errors = VerifyDatabaseFile(job.tempPath, report, core.Control.Signal());
    if (errors != 0) {
      DeleteFileQuietly(job.tempPath);
      job.Reopen(core);
      call.Error(u"SMART_COMPACT_VERIFY_FAILED", 3391, u"INTEGRITY",
                 u"Compacted file failed VerifyOnly with " + rt::IntToText(errors) +
                     u" error(s). Original database was preserved untouched. Details: " + report.substr(0, 500));
      return;
    }

    if (!CopyFileOverwrite(job.tempPath, job.path, &systemError)) {
      const bool restored = job.RestoreFromBackup(core);
      DeleteFileQuietly(job.tempPath);
      if (restored) job.Reopen(core);
      call.Error(u"SMART_COMPACT_SWAP_FAILED", systemError, u"IO",
                 u"Could not replace database file in-place; restored from backup." +
                     (restored ? std::u16string() : job.BackupNote()));
      return;
    }
    job.swapped = true;
    DeleteFileQuietly(job.tempPath);
    const int32_t dstBytes = FileBytes(job.path);
    job.Reopen(core);
    call.Result(u"{\"compacted\":true,\"inPlace\":true,\"srcBytes\":" + rt::IntToText(srcBytes) +
                u",\"dstBytes\":" + rt::IntToText(dstBytes) + u",\"savedBytes\":" +
                rt::IntToText(int64_t{srcBytes} - dstBytes) + u",\"verifyErrors\":0,\"backupFile\":\"" +
                app::JsonEscape(app::PathFileName(job.backupPath)) + u"\",\"report\":\"" + app::JsonEscape(report) +
                u"\"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    DeleteFileQuietly(job.tempPath);
    bool restored = true;
    if (job.swapped && PlainFileExists(job.backupPath)) restored = job.RestoreFromBackup(core);
    if (restored && !IsDatabaseOpen(core)) {
      try {
        job.Reopen(core);
      } catch (...) {
        // The answer is the compaction's error; the database stays closed.
        app::LogCurrentError(u"ERROR", u"db.smartCompact", u"Reopening " + job.path + u" after the failure failed");
      }
    }
    call.Error(u"SMART_COMPACT_FAILED", e.number, u"IO", e.description + (restored ? u"" : job.BackupNote()));
  }
}

}  // namespace core
