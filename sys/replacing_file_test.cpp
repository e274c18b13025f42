/*
 * Checks ReplacingFile in a temporary folder by comparing the target's bytes and the folder's
 * listing after a commit, an abandoned write and injected faults. SetFailAfter arms a fault just
 * before Commit, and ClearFaults disarms it before the next step.
 */
#include "sys/replacing_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "sys/fault.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::TempDir;

std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplacingFileTest, CommitReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir d;
  // Longer than the 100005 bytes that replace it, so a leftover tail of the old contents would
  // show.
  std::ofstream(d / "out", std::ios::binary) << std::string(200000, 'x');
  {
    ReplacingFile f(d / "out");
    EXPECT_EQ(FolderOf(f.TempPath()), d.path());
    f.Write("short");
    std::string big(100000, 'y');  // crosses the buffer: written before Commit
    f.Write(big.data(), big.size());
    EXPECT_EQ(Get(d / "out"), std::string(200000, 'x'));  // untouched until Commit
    f.Commit();
  }
  EXPECT_EQ(Get(d / "out"), "short" + std::string(100000, 'y'));
  EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out"});
}

TEST(ReplacingFileTest, FailuresLeaveTheTargetAsItWas) {
  TempDir d;
  std::ofstream(d / "out", std::ios::binary) << "old";

  {  // abandoned without Commit
    ReplacingFile f(d / "out");
    f.Write("new");
  }
  EXPECT_EQ(Get(d / "out"), "old");
  EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out"});

  // A failing write, then a failing rename.
  for (int failAt : {1, 3}) {
    ReplacingFile f(d / "out");
    f.Write("new");
    // The 3 bytes are still buffered, so Commit passes the counter for the write first, the flush
    // second and the rename third.
    SetFailAfter(failAt, ENOSPC);
    try {
      f.Commit();
      ADD_FAILURE() << failAt;
    } catch (const SysError& e) {
      EXPECT_EQ(e.Errno(), ENOSPC);
    }
    ClearFaults();
    // Refused through failed_ after the write fault and through the closed fd_ after the rename
    // fault.
    EXPECT_THROW(f.Write("more"), SysError);
  }
  EXPECT_EQ(Get(d / "out"), "old");
  EXPECT_EQ(ListFolder(d.path()), std::vector<std::string>{"out"});

  // A folder that does not exist, and a folder in place of the file.
  EXPECT_THROW(ReplacingFile(d / "missing/out"), SysError);
  CreateFolders(d / "sub");
  EXPECT_THROW(ReplacingFile(d / "sub"), SysError);
}

}  // namespace
}  // namespace sys
