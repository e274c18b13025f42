// Temporary journal files of a writer killed before it published its journal
// are deleted at the next open, unless a writer is at work on the file.
#include <gtest/gtest.h>

#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal_leftovers.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "sys/fault.h"
#include "sys/fs.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::OpenDb;
using testing::RunInChild;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<std::string> TmpFiles(const TempDir& dir) {
  std::vector<std::string> out;
  for (const std::string& n : sys::ListFolder(dir.path())) {
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) out.push_back(n);
  }
  return out;
}

TEST(JournalLeftovers, AKillBeforeTheJournalIsPublishedLeavesNothingAfterTheNextOpen) {
  TempDir dir;
  const std::string path = dir / "db.accdb";
  WriteFileBytes(path, AceTemplate());
  // Killed at each durable step of a one-page commit in turn (the journal is
  // made when the commit first writes the file), until one leaves the
  // journal's temporary file behind.
  bool left = false;
  for (int64_t n = 1; n <= 10 && !left; ++n) {
    const int rc = RunInChild([&] {
      OpenDb db(path);
      sys::SetCrashAfter(n);
      PageWriter::BeginTransaction(db.Engine(), db.path, db.pages);
      Bytes page = db.Read(20);
      page[100] ^= 1;
      PageWriter::WritePageBytes(db.Engine(), db.pages, 20, page);
      PageWriter::CommitTransaction(db.Engine());
      return 0;
    });
    ASSERT_TRUE(rc == -9 || rc == 0) << rc;
    left = !TmpFiles(dir).empty();
    PrepareDatabaseOpen(rt::U(path));
    EXPECT_TRUE(TmpFiles(dir).empty()) << "crash at durable step " << n;
    EXPECT_FALSE(sys::FileExists(path + ".journal"));
  }
  EXPECT_TRUE(left);
}

TEST(JournalLeftovers, OnlyThisDatabasesTemporaryJournalsGoAndNotUnderAWriter) {
  TempDir dir;
  const std::string path = dir / "db.accdb";
  WriteFileBytes(path, AceTemplate());
  const std::vector<std::string> kept = {"db.accdb.journal.0123456789ab.tmpx", "db.accdb.journal.tmp",
                                         "other.accdb.journal.0123456789ab.tmp", "db.accdb.journal.0123456789AB.tmp",
                                         "db.accdb.journal.0123456789a.tmp"};
  for (const std::string& n : kept) WriteFileBytes(dir / n, Bytes(3, 1));
  const std::string leftover = dir / "db.accdb.journal.00ff00ff00ff.tmp";
  WriteFileBytes(leftover, Bytes(24, 0));

  {
    // A writer's page-0 lock: its journal may be in the making.
    OpenDb writer(path);
    PageWriter::BeginTransaction(writer.Engine(), writer.path, writer.pages);
    EXPECT_EQ(RemoveJournalLeftovers(rt::U(path)), 0);
    EXPECT_TRUE(sys::FileExists(leftover));
    PageWriter::CommitTransaction(writer.Engine());
  }
  EXPECT_EQ(RemoveJournalLeftovers(rt::U(path)), 1);
  EXPECT_FALSE(sys::FileExists(leftover));
  for (const std::string& n : kept) EXPECT_TRUE(sys::FileExists(dir / n)) << n;
}

}  // namespace
}  // namespace storage
