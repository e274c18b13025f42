/*
 * Saves a designed layout into a temporary database and checks the stored Blob, the backup files
 * and the caches afterwards. DesignDb holds one form, Orders, whose Blob comes from DesignBlob,
 * and Designed returns the same layout with a few edits. Saved results are read after the database
 * has been reopened, so they show what reached the file. The last test makes each write operation
 * fail in turn to show that a save takes effect completely or not at all.
 */
#include "forms/blob_save.h"

#include <gtest/gtest.h>

#include "engine/objects/database.h"
#include "forms/blob_parser.h"
#include "forms/designer_layout.h"
#include "forms/form_storage.h"
#include "forms/forms_test_util.h"
#include "forms/layout_cache_file.h"
#include "forms/layout_loader.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace forms {
namespace {

using testing::BlobBuilder;
using testing::BuildDirData;
using testing::FormsTestSession;
using testing::SetFormsTestDatabase;
using testing::StorageDb;
using testing::Utf8;

Bytes DesignBlob() {
  BlobBuilder b;
  b.Int(147, 0).Text(156, u"T").Open(1, 152).Int(44, 1500)
      .Open(2, 109).Name(u"Amount").Geometry(1800, 100, 2000, 300).End()
      .Next(104).Name(u"cmdOK").Text(17, u"OK").Geometry(1800, 600, 1200, 400).End();
  return b.bytes();
}

struct DesignDb : StorageDb {
  DesignDb() {
    const int32_t forms = AddFolder(u"Forms", BuildDirData({{u"Orders", 7}}));
    AddObject(forms, 7, DesignBlob(), std::nullopt);
  }
  Bytes StoredBlob() {
    Bytes typeInfo, blob;
    std::u16string error;
    EXPECT_TRUE(ReadFormStorageStreams(FormsTestSession(), u"Orders", typeInfo, blob, error)) << Utf8(error);
    return blob;
  }
  // The session lets go of the old database before it is reopened and gets the new one afterwards,
  // so that no read goes through the closed object.
  void ReopenAsCurrent() {
    SetFormsTestDatabase(nullptr);
    Reopen();
    SetFormsTestDatabase(db);
  }
  int Backups() {
    int n = 0;
    // rfind with start 0 matches only at the beginning of the name, so each file with the prefix
    // adds 1.
    for (const std::string& name : sys::ListFolder(dir.path())) n += name.rfind("backup_", 0) == 0;
    return n;
  }
};

FormLayout Designed() {
  FormLayout l;
  ResetFormLayout(l, u"Orders");
  ParseFormBlob(DesignBlob(), {}, l);
  // One negative value and one above 32767, so that both the sign and the full width of a number
  // have to survive the save.
  l.Controls[0].LeftTw = -120;
  l.Controls[0].WidthTw = 40000;
  l.Controls[1].Caption = u"Save now";
  l.Controls.push_back(LayoutControl{});  // a control the Blob does not hold: not added
  l.Controls.back().CtlName = u"NewOne";
  // The save loops up to ControlCount and not over the vector, so the count must be raised for
  // NewOne to be tried at all.
  l.ControlCount = 3;
  return l;
}

TEST(BlobSave, WritesGeometryAndCaptionsBack) {
  DesignDb d;
  FormLayout cached;
  std::u16string error;
  // Loading first fills the memory cache and writes the cache file; without that, the later checks
  // that both are gone would prove nothing.
  ASSERT_TRUE(LoadFormLayout(FormsTestSession(), u"Orders", cached, error));
  ASSERT_TRUE(sys::FileExists(Utf8(LayoutCacheFilePath(FormsTestSession(), u"Orders", false))));

  const FormLayout designed = Designed();
  ASSERT_TRUE(WriteFormBlobChanges(FormsTestSession(), u" orders ", designed, error)) << Utf8(error);
  EXPECT_EQ(d.Backups(), 1);
  EXPECT_TRUE(LayoutLoader().LayoutMemoryCache.empty());
  EXPECT_FALSE(sys::FileExists(Utf8(LayoutCacheFilePath(FormsTestSession(), u"Orders", false))));

  d.ReopenAsCurrent();
  FormLayout back;
  ResetFormLayout(back, u"Orders");
  ASSERT_TRUE(ParseFormBlob(d.StoredBlob(), {}, back));
  // Still two controls, as NewOne matched no object in the Blob.
  ASSERT_EQ(back.ControlCount, 2);
  EXPECT_EQ(back.Controls[0].LeftTw, -120);
  EXPECT_EQ(back.Controls[0].WidthTw, 40000);
  EXPECT_EQ(Utf8(back.Controls[1].Caption), "Save now");
}

TEST(BlobSave, RefusalsLeaveTheStorageAlone) {
  DesignDb d;
  std::u16string error;
  EXPECT_FALSE(WriteFormBlobChanges(FormsTestSession(), u"Nope", Designed(), error));
  EXPECT_EQ(Utf8(error), "Form [Nope] is not listed in DirData.");
  EXPECT_FALSE(WriteFormBlobChanges(FormsTestSession(), u"", Designed(), error));
  EXPECT_EQ(Utf8(error), "No active form or database.");

  sys::WriteWholeFile(d.dir / "p.laccdb", "", 0644, false);  // another user holds the file
  EXPECT_FALSE(WriteFormBlobChanges(FormsTestSession(), u"Orders", Designed(), error));
  EXPECT_EQ(Utf8(error), "Could not write updated Form Blob to MSysAccessStorage.");
  // The lock is noticed before the file is copied.
  EXPECT_EQ(d.Backups(), 0);
  EXPECT_EQ(d.StoredBlob(), DesignBlob());
  // " orders" comes before the exact "Orders" and wins after trimming; its number 300 also needs
  // more than one byte.
  EXPECT_EQ(FindDirDataFolderNumber(BuildDirData({{u"A", 1}, {u" orders", 300}, {u"Orders", 2}}), u"ORDERS "), 300);
  EXPECT_EQ(FindDirDataFolderNumber(BuildDirData({{u"A", 1}}), u"B"), -1);
}

TEST(BlobSave, AFailedWriteIsRolledBack) {
  // The n-th durable operation of the save fails, for every n the save
  // reaches: a save that reports failure leaves the stored Blob as it was; a
  // failed backup copy does not stop the save.
  Bytes patched;
  int failures = 0;
  bool failedWithBackup = false;
  for (int64_t n = 1;; ++n) {
    // Ends the test if the save never gets through without meeting the fault.
    ASSERT_LT(n, 500);
    // A new database for each round keeps the effects of one fault out of the next.
    DesignDb d;
    std::u16string error;
    const FormLayout designed = Designed();
    const int64_t before = sys::DurableOpCount();
    sys::SetFailAfter(n, EIO);
    const bool saved = WriteFormBlobChanges(FormsTestSession(), u"Orders", designed, error);
    // The fault is lifted before the reopen, so only the save itself can meet it.
    sys::ClearFaults();
    const int64_t performed = sys::DurableOpCount() - before;
    d.ReopenAsCurrent();
    const Bytes stored = d.StoredBlob();
    if (saved) {
      EXPECT_NE(stored, DesignBlob()) << "operation " << n;
      // The first successful save sets the reference; later ones must store the same bytes,
      // whichever operation failed on the way.
      if (patched.empty()) patched = stored;
      EXPECT_EQ(stored, patched) << "operation " << n;
    } else {
      ++failures;
      failedWithBackup = failedWithBackup || d.Backups() == 1;
      EXPECT_EQ(stored, DesignBlob()) << "failure at operation " << n;
      EXPECT_EQ(Utf8(error), "Could not write updated Form Blob to MSysAccessStorage.");
    }
    // The save performed fewer than n operations, so the fault was never reached: this round must
    // succeed, and every earlier operation has been tried.
    if (n > performed) {
      EXPECT_TRUE(saved);
      break;
    }
  }
  EXPECT_GT(failures, 0);
  // At least one failure has to come after a complete backup, which shows that the faults also
  // reached the writes to the database.
  EXPECT_TRUE(failedWithBackup);
}

}  // namespace
}  // namespace forms
