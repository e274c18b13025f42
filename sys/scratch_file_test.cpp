#include "sys/scratch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "sys/fs.h"

namespace sys {
namespace {

// A scratch file keeps what is written where it was written, has no name in
// its private folder, and refuses a read past what it holds.
TEST(ScratchFile, HoldsWhatIsWrittenWithoutAName) {
  const std::string& folder = ScratchFolder();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    ScratchFile a, b;
    EXPECT_TRUE(ListFolder(folder).empty());
    const std::string first(5000, 'x'), second = "second";
    a.WriteAt(0, first.data(), first.size());
    a.WriteAt(8192, second.data(), second.size());
    b.WriteAt(0, "b", 1);
    EXPECT_EQ(a.Size(), 8192u + second.size());
    std::string back(second.size(), '\0');
    a.ReadAt(8192, back.data(), back.size());
    EXPECT_EQ(back, second);
    char gap = 1;
    a.ReadAt(6000, &gap, 1);  // never written: zeros
    EXPECT_EQ(gap, 0);
    std::string head(3, '\0');
    a.ReadAt(4998, head.data(), 3);
    EXPECT_EQ(head, std::string("xx") + '\0');
    char c = 0;
    b.ReadAt(0, &c, 1);
    EXPECT_EQ(c, 'b');
    try {
      b.ReadAt(0, head.data(), 2);
      ADD_FAILURE() << "a read past the end";
    } catch (const SysError& e) {
      EXPECT_EQ(e.Errno(), EIO);
    }
  }
  EXPECT_TRUE(ListFolder(folder).empty());
}

}  // namespace
}  // namespace sys
