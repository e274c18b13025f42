/*
 * Takes a designed layout back into the database: WriteFormBlobChanges reads the stored Blob,
 * patches the controls into that copy in memory and hands it to SaveFormBlob. SaveFormBlob checks
 * the lock file, makes the backup, looks up the row and replaces its value inside a transaction.
 * Only after the commit are the cached layouts dropped. Until then nothing in the storage table
 * has changed, so a failure at any earlier step leaves the old Blob in place.
 */
#include "forms/blob_save.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "forms/blob_patcher.h"
#include "forms/form_storage.h"
#include "forms/layout_cache_file.h"
#include "forms/layout_loader.h"
#include "platform/win_pal.h"
#include "sys/clock.h"
#include "vba/session.h"
#include "vba/storage_sql.h"

namespace forms {

namespace {

constexpr char16_t kSaveSource[] = u"FormLayoutWriter.SaveFormBlob";

// Keeps the last two digits and pads with a zero: 7 gives "07".
std::u16string TwoDigits(int v) { return std::u16string{char16_t(u'0' + v / 10 % 10), char16_t(u'0' + v % 10)}; }

}  // namespace

int32_t FindDirDataFolderNumber(ByteView dirData, std::u16string_view objectName) {
  const std::u16string name = rt::Trim(objectName);
  // Names are compared without outer blanks, and the first match decides even if a later entry is
  // spelled exactly like the request.
  for (const DirDataEntry& e : ReadDirDataEntries(dirData))
    if (rt::TextEquals(rt::Trim(e.name), name)) return e.folderNumber;
  return -1;
}

// A path without a file is passed over silently, and the result of the copy is not looked at, so
// the save goes on without a backup.
void BackupDatabaseFile(std::u16string_view databasePath) {
  auto files = platform::WinPalFiles();
  if (!files->FileExists(databasePath)) return;
  const sys::LocalTime t = sys::LocalNow();
  const std::u16string stamp = rt::IntToText(t.year) + TwoDigits(t.month) + TwoDigits(t.day) + u"_" +
                               TwoDigits(t.hour) + TwoDigits(t.minute) + TwoDigits(t.second);
  const std::u16string target = files->CombinePath(files->GetFolderPart(databasePath),
                                                   u"backup_" + stamp + u"_" + files->GetFileNamePart(databasePath));
  files->CopyFile(databasePath, target, false);
}

bool SaveFormBlob(objects::Database* db, std::u16string_view formName, const Bytes& blob,
                  std::u16string_view databasePath) {
  if (!db) return false;
  // Declared outside the try block so that the handler knows whether there is a transaction to
  // roll back.
  bool inTransaction = false;
  objects::RecordsetPtr rs;
  bool result = false;
  try {
    // An empty path skips both the lock check and the backup. The check comes first so that a
    // refused save leaves no backup file behind.
    if (!databasePath.empty()) {
      if (platform::WinPalFiles()->LockFileExists(databasePath))
        rt::Raise(70, kSaveSource, u"Database is locked by another user.");
      BackupDatabaseFile(databasePath);
    }
    FormStorage storage;
    std::u16string lookupError;
    FindFormStorage(db, formName, storage, lookupError);
    if (storage.formsId <= 0) return false;
    // The raise is caught below, so its text does not reach the caller, who sees only false.
    if (storage.folderNumber < 0)
      rt::Raise(53, kSaveSource, u"Form '" + std::u16string(formName) + u"' not found in MSysAccessStorage.");
    db->BeginTrans();
    inTransaction = true;
    if (storage.blobRowId <= 0) {
      db->Rollback();
      return false;
    }
    rs = vba::OpenSqlRecordset(
        *db, u"SELECT * FROM [MSysAccessStorage] WHERE [Id] = " + rt::IntToText(storage.blobRowId) + u";");
    // A plain return does not pass through the handler, so these early exits must close and roll
    // back themselves.
    if (rs->IsEOF()) {
      rs->Close();
      db->Rollback();
      return false;
    }
    rs->Edit();
    vba::SetFieldValue(*rs, u"Lv", rt::Variant::FromBytes(blob));
    rs->Update();
    rs->Close();
    // Once released, the recordset is not closed a second time by the handler if the commit fails.
    rs.reset();
    db->CommitTrans();
    // Cleared only after the commit has returned, so that a commit that raises is still rolled
    // back.
    inTransaction = false;
    result = true;
  } catch (const std::exception&) {
    // Every failure ends here (the engine's errors and those of the file
    // layer alike) and answers false, which the caller reports: the open
    // transaction is rolled back, so the file keeps its old Blob.
    rt::IgnoreAnyError(u"the save's own failure is the one answered", [&] {
      // Closing and rolling back are guarded separately, so a failing close cannot prevent the
      // rollback.
      if (rs) rs->Close();
    });
    rt::IgnoreAnyError(u"the save's own failure is the one answered", [&] {
      if (inTransaction) db->Rollback();
    });
    return false;
  }
  return result;
}

bool WriteFormBlobChanges(vba::Session& session, std::u16string_view formName, const FormLayout& layout,
                          std::u16string& errorText) {
  errorText.clear();
  const std::u16string name = rt::Trim(formName);
  const objects::DatabasePtr db = session.Database();
  if (name.empty() || !db) {
    errorText = u"No active form or database.";
    return false;
  }
  Bytes typeInfo, blob;
  std::u16string readError;
  // Patching starts from the Blob as stored now, not from one rebuilt out of the layout, which
  // keeps the records the layout does not know.
  if (!ReadFormStorageStreams(session, name, typeInfo, blob, readError)) {
    errorText = readError;
    return false;
  }
  for (int32_t i = 0; i < layout.ControlCount; ++i) {
    const LayoutControl& c = layout.Controls[i];
    const std::u16string controlName = rt::Trim(c.CtlName);
    if (controlName.empty()) continue;
    // The answer is ignored on purpose of the loop's rule: a control whose name is not in the Blob
    // is passed over and not added.
    PatchControlGeometry(blob, controlName, c.LeftTw, c.TopTw, c.WidthTw, c.HeightTw);
    // An empty caption leaves the stored one as it is.
    if (!c.Caption.empty()) PatchControlCaption(blob, controlName, c.Caption);
  }
  if (!SaveFormBlob(db.get(), name, blob, OpenDatabasePath(session))) {
    errorText = u"Could not write updated Form Blob to MSysAccessStorage.";
    return false;
  }
  // Must follow the successful save: a cache kept after it would go on serving the old geometry,
  // while a failed save leaves the caches matching the storage.
  ClearLayoutMemoryCache();
  RemoveLayoutCache(session, name);
  return true;
}

}  // namespace forms
