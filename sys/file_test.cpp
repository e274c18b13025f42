#include "sys/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sys/test_util.h"

namespace sys {
namespace {

using testing::RunInChild;
using testing::TempDir;

// Errno of the SysError that f throws, or 0 when it does not throw.
template <class F>
int ErrnoOf(F&& f) {
  try {
    f();
  } catch (const SysError& e) {
    return e.Errno();
  }
  return 0;
}

// Closes every number still open, so tests do not leak into each other.
class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (FileNo n = 1; n <= kMaxFileNo; ++n) {
      if (IsOpen(n)) CloseFile(n);
    }
  }
  TempDir dir_;
};

TEST_F(FileTest, NumberTableHandsOutLowestFreeNumberAndReportsMisuse) {
  const std::string path = dir_ / "a.bin";
  EXPECT_EQ(FreeFile(), 1);
  OpenFile(1, path, OpenMode::CreateNew);
  EXPECT_TRUE(IsOpen(1));
  EXPECT_EQ(FilePath(1), path);
  EXPECT_EQ(FreeFile(), 2);
  OpenFile(3, path, OpenMode::Read);
  EXPECT_EQ(FreeFile(), 2);
  CloseFile(1);
  EXPECT_FALSE(IsOpen(1));
  EXPECT_EQ(FreeFile(), 1);
  OpenFile(1, path, OpenMode::ReadWrite);  // a closed number can be reopened

  EXPECT_EQ(ErrnoOf([&] { OpenFile(1, path, OpenMode::Read); }), EBUSY);
  EXPECT_EQ(ErrnoOf([&] { OpenFile(0, path, OpenMode::Read); }), EINVAL);
  EXPECT_EQ(ErrnoOf([&] { OpenFile(kMaxFileNo + 1, path, OpenMode::Read); }), EINVAL);
  EXPECT_EQ(ErrnoOf([&] { CloseFile(2); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { FileLength(2); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { FilePath(600); }), EINVAL);
  EXPECT_FALSE(IsOpen(0));
  EXPECT_EQ(ErrnoOf([&] { OpenFile(2, dir_ / "missing", OpenMode::Read); }), ENOENT);
  EXPECT_EQ(ErrnoOf([&] { OpenFile(2, path, OpenMode::CreateNew); }), EEXIST);
  EXPECT_EQ(ErrnoOf([&] { OpenFile(2, dir_.path(), OpenMode::Read); }), EISDIR);
  EXPECT_FALSE(IsOpen(2));  // failed opens leave the number free
}

// A FIFO with no writer, or a device, is refused at once in every mode: the
// open cannot block, and nothing but a regular file gets a number.
TEST_F(FileTest, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
  const std::string fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::CreateReadWrite}) {
      SCOPED_TRACE(path + " mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(ErrnoOf([&] { OpenFile(1, path, mode); }), ENODEV);
      EXPECT_FALSE(IsOpen(1));
    }
  }
  // A regular file opens, reads and writes as before.
  const std::string path = dir_ / "plain.bin";
  OpenFile(1, path, OpenMode::CreateNew);
  WriteAt(1, 0, "abc", 3);
  char buf[3] = {};
  EXPECT_EQ(ReadAt(1, 0, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(FileTest, FreeFileFailsWhenAllNumbersAreOpen) {
  const std::string path = dir_ / "many.bin";
  OpenFile(1, path, OpenMode::CreateNew);
  for (FileNo n = 2; n <= kMaxFileNo; ++n) OpenFile(n, path, OpenMode::Read);
  EXPECT_EQ(ErrnoOf([] { FreeFile(); }), EMFILE);
  CloseFile(300);
  EXPECT_EQ(FreeFile(), 300);
}

TEST_F(FileTest, PositionedReadWriteLengthAndTruncate) {
  const std::string path = dir_ / "p.bin";
  OpenFile(1, path, OpenMode::CreateReadWrite);
  EXPECT_EQ(FileLength(1), 0u);

  const char rec[] = "page";
  WriteAt(1, 4096, rec, 4);  // a write past the end fills the gap with zeros
  EXPECT_EQ(FileLength(1), 4100u);
  std::vector<char> buf(5000, 'x');
  EXPECT_EQ(ReadAt(1, 0, buf.data(), buf.size()), 4100u);  // short only at the end
  EXPECT_EQ(std::vector<char>(buf.begin(), buf.begin() + 4096), std::vector<char>(4096, 0));
  EXPECT_EQ(std::memcmp(buf.data() + 4096, "page", 4), 0);
  EXPECT_EQ(ReadAt(1, 4100, buf.data(), 10), 0u);
  EXPECT_EQ(ReadAt(1, 1u << 20, buf.data(), 10), 0u);

  WriteAt(1, 4097, "AG", 2);  // overwrite in place
  char four[4];
  ASSERT_EQ(ReadAt(1, 4096, four, 4), 4u);
  EXPECT_EQ(std::memcmp(four, "pAGe", 4), 0);

  Truncate(1, 4098);
  EXPECT_EQ(FileLength(1), 4098u);
  Truncate(1, 8192);
  EXPECT_EQ(FileLength(1), 8192u);
  ASSERT_EQ(ReadAt(1, 4096, four, 4), 4u);
  EXPECT_EQ(std::memcmp(four, "pA\0\0", 4), 0);
  Flush(1);
  CloseFile(1);

  OpenFile(1, path, OpenMode::Read);
  EXPECT_EQ(FileLength(1), 8192u);
  EXPECT_EQ(ErrnoOf([] { WriteAt(1, 0, "z", 1); }), EBADF);  // read-only number
  CloseFile(1);

  OpenFile(1, path, OpenMode::CreateReadWrite);  // create-or-truncate empties it
  EXPECT_EQ(FileLength(1), 0u);
}

TEST_F(FileTest, ExclusiveLockExcludesOtherProcessesAndOtherOpensOfThisOne) {
  const std::string path = dir_ / "db.bin";
  OpenFile(1, path, OpenMode::CreateNew);
  Truncate(1, 3 * 4096);
  ASSERT_TRUE(TryLock(1, 0, 4096, LockKind::Exclusive));

  // Another process: its own open of the file sees the lock at once.
  int rc = RunInChild([&] {
    FileNo n = FreeFile();
    OpenFile(n, path, OpenMode::ReadWrite);
    if (TryLock(n, 0, 4096, LockKind::Exclusive)) return 1;
    if (TryLock(n, 100, 1, LockKind::Shared)) return 2;            // overlapping
    if (!TryLock(n, 4096, 4096, LockKind::Exclusive)) return 3;   // disjoint range
    return 0;
  });
  EXPECT_EQ(rc, 0);

  // Within this process a second open is a different holder as well.
  OpenFile(2, path, OpenMode::ReadWrite);
  EXPECT_FALSE(TryLock(2, 0, 4096, LockKind::Exclusive));
  // The test takes nothing and sees only other holders' locks.
  EXPECT_FALSE(CanLock(2, 10, 1, LockKind::Shared));
  EXPECT_TRUE(CanLock(2, 4096, 1, LockKind::Exclusive));
  EXPECT_TRUE(CanLock(1, 0, 4096, LockKind::Exclusive));
  Unlock(1, 0, 4096);
  EXPECT_TRUE(CanLock(2, 0, 4096, LockKind::Exclusive));
  EXPECT_TRUE(TryLock(2, 0, 4096, LockKind::Exclusive));
  CloseFile(2);  // closing releases its locks
  EXPECT_TRUE(TryLock(1, 0, 4096, LockKind::Exclusive));

  EXPECT_EQ(ErrnoOf([] { TryLock(1, 0, 0, LockKind::Shared); }), EINVAL);
  OpenFile(3, path, OpenMode::Read);
  EXPECT_EQ(ErrnoOf([] { TryLock(3, 8192, 10, LockKind::Exclusive); }), EBADF);  // needs write access
}

TEST_F(FileTest, SharedLocksAdmitEachOtherButNotAnExclusiveOne) {
  const std::string path = dir_ / "db.bin";
  OpenFile(1, path, OpenMode::CreateNew);
  ASSERT_TRUE(TryLock(1, 0, 4096, LockKind::Shared));
  int rc = RunInChild([&] {
    FileNo n = FreeFile();
    OpenFile(n, path, OpenMode::ReadWrite);
    if (!CanLock(n, 0, 4096, LockKind::Shared) || CanLock(n, 0, 1, LockKind::Exclusive)) return 3;
    if (!TryLock(n, 0, 4096, LockKind::Shared)) return 1;
    FileNo m = FreeFile();
    OpenFile(m, path, OpenMode::ReadWrite);
    if (TryLock(m, 0, 1, LockKind::Exclusive)) return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(FileTest, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  // With classic record locks, closing any descriptor of the file would drop
  // every lock the process holds on it.
  const std::string path = dir_ / "db.bin";
  OpenFile(1, path, OpenMode::CreateNew);
  ASSERT_TRUE(TryLock(1, 0, 4096, LockKind::Exclusive));
  OpenFile(2, path, OpenMode::Read);
  CloseFile(2);
  int rc = RunInChild([&] {
    FileNo n = FreeFile();
    OpenFile(n, path, OpenMode::ReadWrite);
    return TryLock(n, 0, 4096, LockKind::Exclusive) ? 1 : 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace sys
