/*
 * Checks that durable operations are counted and that armed faults strike at the right one, before
 * it takes effect. Failures are caught as SysError in the test process itself. Crashes need a
 * process of their own, so those tests run a child and then inspect how it ended and what it left
 * in the file.
 */
#include "sys/fault.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "sys/env.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::RunInChild;
using testing::ScopedEnv;
using testing::TempDir;

class FaultTest : public ::testing::Test {
 protected:
  // Fault points and file numbers are process-wide. A point left armed would strike a later test,
  // and a number left open would make its OpenFile fail with EBUSY.
  void TearDown() override {
    ClearFaults();
    for (FileNo n = 1; n <= kMaxFileNo; ++n) {
      if (IsOpen(n)) CloseFile(n);
    }
  }
  TempDir dir_;
};

TEST_F(FaultTest, EveryDurableOperationPassesTheCounter) {
  const std::string path = dir_ / "f";
  OpenFile(1, path, OpenMode::CreateNew);
  struct Op {
    const char* name;
    std::function<void()> run;
  };
  // The order matters in the first pass: CopyFile makes the "g" that RenameFile turns into "h",
  // which DeleteFile then removes.
  const std::vector<Op> ops = {
      {"WriteAt", [] { WriteAt(1, 0, "abc", 3); }},
      {"Truncate", [] { Truncate(1, 2); }},
      {"Flush", [] { Flush(1); }},
      {"FlushFolder", [&] { FlushFolder(dir_.path()); }},
      {"FlushPath", [&] { FlushPath(path); }},
      {"TruncatePath", [&] { TruncatePath(path, 1); }},
      {"CopyFile", [&] { CopyFile(path, dir_ / "g", false); }},
      {"RenameFile", [&] { RenameFile(dir_ / "g", dir_ / "h", true); }},
      {"DeleteFile", [&] { DeleteFile(dir_ / "h"); }},
      {"WriteFileAtomic", [&] { WriteFileAtomic(dir_ / "w", "x"); }},
  };
  for (const Op& op : ops) {
    const int64_t before = DurableOpCount();
    op.run();
    // Exactly one, so that a test can reckon the n of a fault point from the calls it makes.
    EXPECT_EQ(DurableOpCount() - before, 1) << op.name;
  }
  // The files need not be set up again for this pass, because the failure is thrown before the
  // operation is performed. The point is armed anew for each operation, as it disarms itself when
  // it fires.
  for (const Op& op : ops) {
    SetFailAfter(1, EIO);
    try {
      op.run();
      ADD_FAILURE() << op.name << " ignored the failure point";
    } catch (const SysError& e) {
      EXPECT_EQ(e.Errno(), EIO) << op.name;
      EXPECT_EQ(e.Operation(), op.name);
    }
  }
  // Reads are not durable operations.
  const int64_t before = DurableOpCount();
  char c;
  ReadAt(1, 0, &c, 1);
  FileLength(1);
  EXPECT_EQ(DurableOpCount(), before);
}

TEST_F(FaultTest, FailAfterMakesOnlyTheNthWriteThrowAndWritesNothing) {
  OpenFile(1, dir_ / "f", OpenMode::CreateNew);
  SetFailAfter(2, ENOSPC);
  WriteAt(1, 0, "a", 1);
  try {
    WriteAt(1, 1, "b", 1);
    FAIL() << "second write did not fail";
  } catch (const SysError& e) {
    EXPECT_EQ(e.Errno(), ENOSPC);
    EXPECT_EQ(e.Path(), dir_ / "f");
  }
  EXPECT_EQ(FileLength(1), 1u);  // the failed write did not happen
  WriteAt(1, 1, "c", 1);         // later operations run normally again
  EXPECT_EQ(FileLength(1), 2u);

  // A point cleared before it is reached must not strike, and n = 0 must arm nothing.
  SetFailAfter(1, EIO);
  ClearFaults();
  WriteAt(1, 2, "d", 1);
  SetFailAfter(0, EIO);  // disarmed
  WriteAt(1, 3, "e", 1);
  EXPECT_EQ(FileLength(1), 4u);
}

TEST_F(FaultTest, CrashAfterKillsTheProcessBeforeTheOperation) {
  const std::string path = dir_ / "f";
  // The point is armed inside the child, so the kill ends the child and not the test run.
  int rc = RunInChild([&] {
    OpenFile(1, path, OpenMode::CreateNew);
    SetCrashAfter(2);
    WriteAt(1, 0, "a", 1);
    WriteAt(1, 1, "b", 1);  // dies here
    return 0;
  });
  EXPECT_EQ(rc, -SIGKILL);
  // The first byte was handed to the system by pwrite and outlives the process; the second was
  // never written.
  EXPECT_EQ(FileSize(path), 1u);
}

// Runs only in a process started with QD_CRASH_AT by the test below.
TEST(CrashChild, WritesFiveRecords) {
  auto path = GetEnv("QD_SYS_TEST_CRASH_FILE");
  if (!path) GTEST_SKIP();
  FileNo n = FreeFile();
  OpenFile(n, *path, OpenMode::CreateNew);
  // Opening is not counted, so these writes are operations 1 to 5 and QD_CRASH_AT=3 strikes at i =
  // 2.
  for (int i = 0; i < 5; ++i) WriteAt(n, static_cast<uint64_t>(i), "r", 1);
  ::_exit(0);
}

TEST_F(FaultTest, CrashPointFromTheEnvironmentAtStart) {
  const std::string path = dir_ / "records";
  ScopedEnv file("QD_SYS_TEST_CRASH_FILE", path.c_str());
  // Must be set before the child is spawned, which reads it while starting. This process read its
  // own environment at its start and is not affected.
  ScopedEnv crash("QD_CRASH_AT", "3");
  pid_t pid = SpawnSelf({"--gtest_filter=CrashChild.WritesFiveRecords"});
  int st = 0;
  ASSERT_TRUE(WaitChild(pid, 20000, &st));
  ASSERT_TRUE(WIFSIGNALED(st)) << st;
  EXPECT_EQ(WTERMSIG(st), SIGKILL);
  EXPECT_EQ(FileSize(path), 2u);  // records 1 and 2 written, the third never
}

}  // namespace
}  // namespace sys
