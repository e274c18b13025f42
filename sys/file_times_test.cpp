#include "sys/file_times.h"

#include <gtest/gtest.h>

#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

TEST(FileTimes, LengthAndFullResolutionTime) {
  testing::TempDir dir;
  WriteWholeFile(dir / "f", "12345", 0644, false);
  const FileTimes t = FileTimesOf(dir / "f");
  EXPECT_EQ(t.size, 5u);
  EXPECT_GT(t.modifiedSec, 1600000000);
  EXPECT_GE(t.modifiedNsec, 0);
  EXPECT_LT(t.modifiedNsec, 1000000000);
  EXPECT_THROW(FileTimesOf(dir.path()), SysError);
  EXPECT_THROW(FileTimesOf(dir / "missing"), SysError);

  const LocalTime lt = LocalTimeOf(t.modifiedSec);
  EXPECT_GE(lt.year, 2020);
  EXPECT_EQ(lt.millisecond, 0);
}

}  // namespace
}  // namespace sys
