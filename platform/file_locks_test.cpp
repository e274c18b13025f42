/*
 * Checks the lock-file lookup and the page-range locks on real files in temporary folders. Whether
 * a range is held is mostly asked from a child process, which tries to lock it and reports the
 * outcome. Handles go back to the object that issued them, because it refuses those it does not
 * remember. The overflow cases need no file, since the page numbers are worked out before one is
 * opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace platform {
namespace {

using sys::testing::RunInChild;
using sys::testing::TempDir;

std::u16string P(const std::string& path) { return rt::Utf8ToUtf16(path); }

TEST(LockFiles, LockFileNameFollowsTheDatabaseExtension) {
  TempDir d;
  const auto files = WinPalFiles();
  // Empty files are enough, as only their existence counts. The databases themselves are not
  // created: the lookup never asks for them.
  for (const char* lock : {"Sales.laccdb", "old.ldb", "data.bin.lock", "data.lock", "app.laccdb"})
    sys::WriteFileAtomic(d / lock, "");
  // The extension is compared in lower case, so Sales.ACCDB finds Sales.laccdb. An unknown
  // extension keeps the whole name, data.bin giving data.bin.lock. Sales.mdb looks for Sales.ldb
  // and is not misled by Sales.laccdb.
  struct Case {
    std::string database;
    bool locked;
  } cases[] = {
      {"Sales.ACCDB", true}, {"old.mde", true},   {"data.bin", true}, {"data", true},
      {"app.accdr", true},   {"other.accdb", false}, {"Sales.mdb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(files->LockFileExists(P(d / c.database)), c.locked) << c.database;
  EXPECT_FALSE(files->LockFileExists(u""));
}

// The answer of a lock attempt made by another process: 1 granted, 0 refused.
int OtherProcessLocks(const std::string& path, int64_t offset, int64_t length, bool exclusive) {
  // The child does not unlock: its handle goes when the process ends, so a granted attempt does
  // not disturb the next one.
  return RunInChild([&] {
    const auto files = WinPalFiles();
    intptr_t h = files->LockFileRange(P(path), offset, length, exclusive);
    return h != 0 ? 1 : 0;
  });
}

TEST(LockFiles, PageRangeLocksHoldAgainstAnotherProcess) {
  TempDir d;
  const std::string db = d / "x.accdb";
  // Five pages, 0 to 4, so that the shared lock further down falls on the last one.
  sys::WriteFileAtomic(db, std::string(5 * 4096, '\0'));
  const auto files = WinPalFiles();

  // 200 bytes from offset 4000 reach into page 1: both pages are locked.
  const intptr_t h = files->LockFileRange(P(db), 4000, 200, true);
  ASSERT_NE(h, 0);
  EXPECT_EQ(OtherProcessLocks(db, 0, 1, false), 0);
  EXPECT_EQ(OtherProcessLocks(db, 4096, 1, false), 0);
  // Offset 8192 is page 2, just behind the held pages 0 and 1, so even an exclusive lock is
  // granted.
  EXPECT_EQ(OtherProcessLocks(db, 8192, 1, true), 1);
  // The same process is barred too, through another open of the file.
  EXPECT_EQ(files->LockFileRange(P(db), 4100, 1, true), 0);

  const intptr_t shared = files->LockFileRange(P(db), 4 * 4096, 0, false);  // length 0: one page
  ASSERT_NE(shared, 0);
  // Bytes 16394 to 16398 lie in page 4. Another shared lock fits beside the one held there, an
  // exclusive one does not.
  EXPECT_EQ(OtherProcessLocks(db, 4 * 4096 + 10, 5, false), 1);
  EXPECT_EQ(OtherProcessLocks(db, 4 * 4096 + 10, 5, true), 0);

  EXPECT_TRUE(files->UnlockFileRange(h, 4000, 200));
  EXPECT_EQ(OtherProcessLocks(db, 4096, 1, true), 1);
  EXPECT_TRUE(files->UnlockFileRange(shared, 4 * 4096, 0));
  EXPECT_EQ(OtherProcessLocks(db, 4 * 4096, 1, true), 1);

  EXPECT_EQ(files->LockFileRange(P(d / "none.accdb"), 0, 1, true), 0);
  // A negative offset gives a span of no pages, which is refused before the storage is asked.
  EXPECT_EQ(files->LockFileRange(P(db), -1, 1, true), 0);
}

TEST(LockFiles, UnlockTouchesOnlyHandlesItHandedOut) {
  TempDir d;
  const std::string db = d / "x.accdb";
  sys::WriteFileAtomic(db, std::string(4096, '\0'));
  const auto files = WinPalFiles();
  // 0 is the answer of a failed lock and is never remembered, so it cannot be unlocked.
  EXPECT_FALSE(files->UnlockFileRange(0, 0, 1));
  EXPECT_FALSE(files->UnlockFileRange(-1, 0, 1));

  const intptr_t h = files->LockFileRange(P(db), 0, 1, true);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(files->UnlockFileRange(h, 0, 1));
  // The number is free again; a file opened under it must survive a second,
  // stale unlock.
  const sys::FileNo reused = sys::FreeFile();
  // The rest proves something only if the number really is h again, hence the assertion.
  ASSERT_EQ(reused, h);
  sys::OpenFile(reused, db, sys::OpenMode::Read);
  // The first unlock forgot the handle, so this one returns before reaching the storage, which
  // would otherwise be told to close the reused number.
  EXPECT_FALSE(files->UnlockFileRange(h, 0, 1));
  EXPECT_TRUE(sys::IsOpen(reused));
  sys::CloseFile(reused);
}

TEST(LockFiles, RangesBeyondThe32BitPageNumbersOverflow) {
  const auto files = WinPalFiles();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t offset, length;
  } cases[] = {
      {int64_t{1} << 43, 1},                          // first page 2^31
      {0, (int64_t{1} << 43) + 1},                    // 2^31 + 1 pages
      {kMax - 10, 20},                                // end past the 64-bit range
  };
  for (const Case& c : cases) {
    try {
      // The path does not exist on purpose: the overflow has to be raised before the file is
      // tried, or the call would just return 0.
      files->LockFileRange(u"/nonexistent", c.offset, c.length, true);
      ADD_FAILURE() << c.offset << "+" << c.length;
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 6)) << e.what();
    }
  }
}

}  // namespace
}  // namespace platform
