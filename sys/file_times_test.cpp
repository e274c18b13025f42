/*
 * Checks the time functions against real files in a temporary folder, once by path and once
 * through an open number whose time is set and read back.
 */
#include "sys/file_times.h"

#include <gtest/gtest.h>

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

TEST(FileTimes, LengthAndFullResolutionTime) {
  testing::TempDir dir;
  WriteWholeFile(dir / "f", "12345", 0644, false);
  const FileTimes t = FileTimesOf(dir / "f");
  EXPECT_EQ(t.size, 5u);
  // 1600000000 falls in September 2020, so the year check below holds in every time zone.
  EXPECT_GT(t.modifiedSec, 1600000000);
  EXPECT_GE(t.modifiedNsec, 0);
  EXPECT_LT(t.modifiedNsec, 1000000000);
  EXPECT_THROW(FileTimesOf(dir.path()), SysError);
  EXPECT_THROW(FileTimesOf(dir / "missing"), SysError);

  const LocalTime lt = LocalTimeOf(t.modifiedSec);
  EXPECT_GE(lt.year, 2020);
  EXPECT_EQ(lt.millisecond, 0);
}

TEST(FileTimes, OfAnOpenFileAndSetToTheCurrentSecond) {
  testing::TempDir dir;
  WriteWholeFile(dir / "f", "123", 0644, false);
  const FileNo n = FreeFile();
  OpenFile(n, dir / "f", OpenMode::ReadWrite);
  // The nanoseconds have nine significant digits, so a time rounded to micro- or milliseconds
  // would fail the comparisons below.
  const int64_t sec = SetModifiedNow(n, 123456789);
  const OpenFileTimes open = FileTimesOfOpen(n);
  EXPECT_EQ(open.times.size, 3u);
  EXPECT_EQ(open.times.modifiedSec, sec);
  EXPECT_EQ(open.times.modifiedNsec, 123456789);
  EXPECT_EQ(open.device, static_cast<uint64_t>(IdentityOf(dir / "f")->dev));
  EXPECT_EQ(open.inode, static_cast<uint64_t>(IdentityOf(dir / "f")->ino));
  // The path reads the same time.
  EXPECT_EQ(FileTimesOf(dir / "f").modifiedNsec, 123456789);
  CloseFile(n);
  // Once closed, the number is refused although the file itself still exists.
  EXPECT_THROW(FileTimesOfOpen(n), SysError);
  EXPECT_THROW(SetModifiedNow(n, 1), SysError);
}

}  // namespace
}  // namespace sys
