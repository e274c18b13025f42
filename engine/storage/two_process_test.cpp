// Two processes on one database: the page-0 lock keeps the second writer
// out while the first holds its transaction, recovery leaves the live
// writer's journal alone, and after the commit the second one sees the
// first one's pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/storage/page_writer.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/storage_test_util.h"
#include "sys/fs.h"

namespace storage {
namespace {

using testing::AceTemplate;
using testing::ExpectError;
using testing::OpenDb;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(TwoProcesses, SecondWriterFailsAtOnceThenSeesTheFirstOnesPages) {
  TempDir dir;
  const std::string path = dir / "db.accdb";
  WriteFileBytes(path, AceTemplate());
  OpenDb db(path);
  PageWriter::BeginTransaction(db.Engine(), db.path, db.pages);  // an exact change stamp of our own
  PageWriter::CommitTransaction(db.Engine());
  EXPECT_EQ(db.Read(20)[0], 9);  // cached here

  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      OpenDb mine(path);
      SetPendingPageLimit(mine.Engine(), 16);  // its pages spill: the journal is on disk while it waits
      PageWriter::BeginTransaction(mine.Engine(), mine.path, mine.pages);
      Bytes page(4096, 0x42);
      page[0] = 1;
      PageWriter::WritePageBytes(mine.Engine(), mine.pages, 20, page);
      for (int p = 52; p < 133; ++p) PageWriter::WritePageBytes(mine.Engine(), mine.pages, p, page);
      PageWriter::AllocateNewPage(mine.Engine(), mine.pages, 1, 2);  // appended: page 133
      char c = 'r';
      if (write(ready[1], &c, 1) == 1 && read(go[0], &c, 1) == 1) {
        PageWriter::CommitTransaction(mine.Engine());
        rc = 0;
      }
    } catch (...) {
    }
    _exit(rc);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ExpectError([&] { PageWriter::BeginAutoTransaction(db.Engine(), db.pages); }, 3218, u"PageWriter.BeginTransaction",
              u"Could not lock database file for writing.");
  // The live writer's journal is its own, not a hot one: left alone, and
  // the open that looks for it goes on.
  EXPECT_FALSE(PageWriter::RecoverHotJournalIfPresent(db.path));
  EXPECT_TRUE(sys::FileExists(path + ".journal"));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(PageWriter::BeginAutoTransaction(db.Engine(), db.pages));
  EXPECT_EQ(db.pages, 134);
  EXPECT_EQ(db.Read(20)[5], 0x42);
  EXPECT_EQ(Le32(&db.Read(133)[4]), 2);
  EXPECT_EQ(PageWriter::AllocateNewPage(db.Engine(), db.pages, 1, 2), 134);  // after theirs
  PageWriter::CommitTransaction(db.Engine());
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

}  // namespace
}  // namespace storage
