/*
 * Checks the file layer against real files in a TempDir: copying, atomic replacement, renaming,
 * deletion, listing, file identity and path text. Most contents are set up and read back through
 * plain streams, so that a check does not lean on the functions it tests. Expected failures are
 * caught and compared as errno values, and exact folder listings after them show that neither a
 * partial target nor a temporary file stays behind.
 */
#include "sys/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "sys/fault.h"
#include "sys/replacing_file.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::TempDir;

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the next step looks at it.
void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file also reads as "", so an empty result alone does not prove that the file exists.
std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives 0 when f throws nothing; an exception other than SysError passes through and fails the
// test.
template <class F>
int FsErrnoOf(F&& f) {
  try {
    f();
  } catch (const SysError& e) {
    return e.Errno();
  }
  return 0;
}

TEST(FsTest, CopyFileReplacesOrRefusesAndLeavesNoTemporaryFile) {
  TempDir d;
  Put(d / "src", "new contents");
  Put(d / "dst", "old");

  // With true as the last argument an existing target is an error, and its old bytes must survive
  // the refusal.
  EXPECT_EQ(FsErrnoOf([&] { CopyFile(d / "src", d / "dst", true); }), EEXIST);
  EXPECT_EQ(ReadBack(d / "dst"), "old");

  CopyFile(d / "src", d / "dst", false);
  EXPECT_EQ(ReadBack(d / "dst"), "new contents");
  CopyFile(d / "src", d / "fresh", true);
  EXPECT_EQ(ReadBack(d / "fresh"), "new contents");

  EXPECT_EQ(FsErrnoOf([&] { CopyFile(d / "missing", d / "other", false); }), ENOENT);
  EXPECT_EQ(FsErrnoOf([&] { CopyFile(d / "src", d / "nofolder/x", false); }), ENOENT);
  // The comparison covers order too; "other" is absent because the copy from a missing source
  // created nothing.
  EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"dst", "fresh", "src"}));

  // A large file crosses the copy buffer.
  std::string big(300000, '\0');
  // The values wrap at 256 (index 37 gives 259, stored as 3), so zero bytes and bytes above 127
  // are copied too.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Put(d / "big", big);
  CopyFile(d / "big", d / "big2", true);
  EXPECT_EQ(ReadBack(d / "big2"), big);
}

TEST(FsTest, WriteFileAtomicReplacesWholeFilesAndKeepsTheirMode) {
  TempDir d;
  const std::string f = d / "f";
  WriteFileAtomic(f, "first", 0600);
  EXPECT_EQ(ReadBack(f), "first");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The mode now differs from the one given at creation, so the next write, which passes none,
  // must take it from the file it replaces.
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  WriteFileAtomic(f, "second, longer");
  EXPECT_EQ(ReadBack(f), "second, longer");
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  WriteFileAtomic(f, "");
  EXPECT_EQ(ReadBack(f), "");
  // Unlike ReadBack, ReadFileBytes throws for a missing file, so this also shows that the empty
  // file is there.
  EXPECT_EQ(ReadFileBytes(f), "");

  EXPECT_EQ(FsErrnoOf([&] { WriteFileAtomic(d / "none/f", "x"); }), ENOENT);
  EXPECT_EQ(FsErrnoOf([&] { WriteFileAtomic(d.path(), "x"); }), EISDIR);
  EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"f"}));  // no temporary file is left

  std::string big(200000, 'q');
  WriteFileAtomic(f, big);
  EXPECT_EQ(ReadFileBytes(f), big);
  EXPECT_EQ(FsErrnoOf([&] { ReadFileBytes(d / "none"); }), ENOENT);
  EXPECT_EQ(FsErrnoOf([&] { ReadFileBytes(d.path()); }), EISDIR);

  CreateFolder(d / "sub");
  EXPECT_TRUE(FolderExists(d / "sub"));
  EXPECT_EQ(FsErrnoOf([&] { CreateFolder(d / "sub"); }), EEXIST);
  // CreateFolder makes one level only; the parent "a" does not exist.
  EXPECT_EQ(FsErrnoOf([&] { CreateFolder(d / "a/b"); }), ENOENT);
}

// CopyFile and WriteFileAtomic pass the fault counter once as a whole; a
// ReplacingFile passes it at each step.
TEST(FsTest, ReplacementsPassTheFaultCounterAsTheyDocument) {
  TempDir d;
  Put(d / "src", "abc");
  // Takes a difference, so operations counted before f do not matter.
  auto count = [](auto&& f) {
    const int64_t before = DurableOpCount();
    f();
    return DurableOpCount() - before;
  };
  EXPECT_EQ(count([&] { CopyFile(d / "src", d / "copy", false); }), 1);
  // The size plays no part: 100000 bytes still count as one operation.
  EXPECT_EQ(count([&] { WriteFileAtomic(d / "copy", std::string(100000, 'x')); }), 1);
  EXPECT_EQ(count([&] {
              ReplacingFile f(d / "copy");
              f.Write("new");
              f.Commit();
            }),
            4);  // WriteAt, Flush, RenameFile, FlushFolder
  EXPECT_EQ(ReadBack(d / "copy"), "new");
  // A failure inside a counted replacement names the operation.
  SetFailAfter(1, EIO);
  try {
    // The whole copy is one counted operation, so the first failure hits it and "copy" must keep
    // its earlier contents.
    CopyFile(d / "src", d / "copy", false);
    // Without this line a copy that wrongly succeeded would skip the catch block and go unnoticed
    // here.
    ADD_FAILURE() << "no failure";
  } catch (const SysError& e) {
    EXPECT_EQ(e.Errno(), EIO);
  }
  // The fault setting is not bound to a scope, so it is cleared before anything else can run into
  // it.
  ClearFaults();
  EXPECT_EQ(ReadBack(d / "copy"), "new");
  EXPECT_EQ(ListFolder(d.path()), (std::vector<std::string>{"copy", "src"}));
}

TEST(FsTest, RenameFileReplaceSemantics) {
  TempDir d;
  Put(d / "a", "A");
  Put(d / "b", "B");
  EXPECT_EQ(FsErrnoOf([&] { RenameFile(d / "a", d / "b", false); }), EEXIST);
  EXPECT_EQ(ReadBack(d / "a"), "A");
  EXPECT_EQ(ReadBack(d / "b"), "B");

  RenameFile(d / "a", d / "b", true);
  EXPECT_FALSE(FileExists(d / "a"));
  EXPECT_EQ(ReadBack(d / "b"), "A");

  RenameFile(d / "b", d / "c", false);
  EXPECT_EQ(ReadBack(d / "c"), "A");
  // "a" was moved away above; permission to replace a target does not excuse a missing source.
  EXPECT_EQ(FsErrnoOf([&] { RenameFile(d / "a", d / "z", true); }), ENOENT);
}

TEST(FsTest, ExistenceDeletionFoldersAndSizes) {
  TempDir d;
  Put(d / "f", "12345");
  EXPECT_TRUE(FileExists(d / "f"));
  EXPECT_FALSE(FolderExists(d / "f"));
  EXPECT_TRUE(FolderExists(d.path()));
  // The two existence checks exclude each other: a folder is no file, and a file is no folder.
  EXPECT_FALSE(FileExists(d.path()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileSize(d / "f"), 5u);
  EXPECT_EQ(FsErrnoOf([&] { FileSize(d / "none"); }), ENOENT);

  TruncatePath(d / "f", 2);
  EXPECT_EQ(ReadBack(d / "f"), "12");
  FlushPath(d / "f");
  EXPECT_EQ(FsErrnoOf([&] { FlushPath(d / "none"); }), ENOENT);
  EXPECT_EQ(FsErrnoOf([&] { TruncatePath(d / "none", 0); }), ENOENT);

  DeleteFile(d / "f");
  EXPECT_FALSE(FileExists(d / "f"));
  EXPECT_EQ(FsErrnoOf([&] { DeleteFile(d / "f"); }), ENOENT);
  EXPECT_EQ(FsErrnoOf([&] { DeleteFile(d.path()); }), EISDIR);

  CreateFolders(d / "x/y/z");
  EXPECT_TRUE(FolderExists(d / "x/y/z"));
  CreateFolders(d / "x/y");  // existing is fine
  FlushFolder(d / "x");
  Put(d / "file", "");
  // Only the failure is pinned down, not which errno reports a file standing where a folder is
  // needed.
  EXPECT_NE(FsErrnoOf([&] { CreateFolders(d / "file/sub"); }), 0);
  EXPECT_EQ(FsErrnoOf([&] { ListFolder(d / "none"); }), ENOENT);
  Put(d / ".hidden", "");
  ::mkfifo((d / "pipe").c_str(), 0600);
  EXPECT_EQ(ListOrdinaryFiles(d.path()), std::vector<std::string>({"file"}));  // no folders, hidden files or pipes
  EXPECT_EQ(FsErrnoOf([&] { ListOrdinaryFiles(d / "none"); }), ENOENT);

  // The call creates the file as well as choosing its name, so the caller has to rename or delete
  // it.
  std::string t1 = TempFileName(d.path(), "tmp");
  std::string t2 = TempFileName(d.path(), "tmp");
  EXPECT_NE(t1, t2);
  EXPECT_TRUE(FileExists(t1));
  EXPECT_EQ(FolderOf(t1), d.path());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(FileNameOf(t1).rfind("tmp", 0), 0u);
}

TEST(FsTest, WriteWholeFileCreatesWithItsModeOrRefusesAnExistingFile) {
  TempDir d;
  WriteWholeFile(d / "secret", "k=v", 0600, true);
  EXPECT_EQ(ReadBack(d / "secret"), "k=v");
  struct stat st;
  ASSERT_EQ(::stat((d / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FsErrnoOf([&] { WriteWholeFile(d / "secret", "other", 0600, true); }), EEXIST);
  EXPECT_EQ(ReadBack(d / "secret"), "k=v");
  WriteWholeFile(d / "secret", "", 0644, false);  // emptied, mode kept
  EXPECT_EQ(ReadBack(d / "secret"), "");
  ASSERT_EQ(::stat((d / "secret").c_str(), &st), 0);
  // The 0644 passed above had no effect: the mode argument counts only when the file is created.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FsErrnoOf([&] { WriteWholeFile(d / "none/x", "", 0600, false); }), ENOENT);
}

TEST(FsTest, IdentityComparesFilesNotPathText) {
  TempDir d;
  // Both files hold the same byte, so telling them apart below cannot come from comparing
  // contents.
  Put(d / "a", "1");
  Put(d / "b", "1");
  ASSERT_EQ(::symlink((d / "a").c_str(), (d / "link").c_str()), 0);
  // The folder must exist, because the system walks through "sub" before it follows "..".
  CreateFolders(d / "sub");
  EXPECT_TRUE(SameFile(d / "a", d / "link"));
  EXPECT_TRUE(SameFile(d / "a", d / "sub/../a"));
  EXPECT_FALSE(SameFile(d / "a", d / "b"));
  EXPECT_FALSE(SameFile(d / "a", d / "none"));
  EXPECT_FALSE(IdentityOf(d / "none").has_value());
  EXPECT_EQ(CanonicalPath(d / "sub/../link"), CanonicalPath(d / "a"));
  // The last name may be missing. The expected text starts from the canonical folder, since the
  // temporary path may itself contain links.
  EXPECT_EQ(CanonicalPath(d / "sub/../new"), CanonicalPath(d.path()) + "/new");
}

TEST(FsTest, PathTextHelpers) {
  struct Case {
    std::string a, b, joined;
  };
  // Separators of either kind at the seam become one "/", and an empty side adds none.
  for (const Case& c : std::vector<Case>{{"/x", "y", "/x/y"},
                                         {"/x/", "y", "/x/y"},
                                         {"x\\", "\\y", "x/y"},
                                         {"/", "y", "/y"},
                                         {"", "y", "y"},
                                         {"x", "", "x"}}) {
    EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  }
  struct Split {
    std::string path, folder, name;
  };
  // The split falls at the last separator of either kind, which belongs to neither part except for
  // the root: "/c" gives "/" and "c". Separators inside the folder stay as written, and a trailing
  // one leaves an empty name.
  for (const Split& s : std::vector<Split>{{"/a/b/c.accdb", "/a/b", "c.accdb"},
                                           {"C:\\data\\x.mdb", "C:\\data", "x.mdb"},
                                           {"a/b\\c", "a/b", "c"},
                                           {"/c", "/", "c"},
                                           {"c", "", "c"},
                                           {"/a/", "/a", ""}}) {
    EXPECT_EQ(FolderOf(s.path), s.folder) << s.path;
    EXPECT_EQ(FileNameOf(s.path), s.name) << s.path;
  }
}

TEST(FsTest, ExecutablePathNamesThisProgram) {
  const std::string exe = ExecutablePath();
  // Tied to the name the test program is built under; renaming that program means changing this
  // text.
  EXPECT_EQ(FileNameOf(exe), "qd_sys_test");
  // On Linux this link leads to the running program, which gives an independent check of the path.
  EXPECT_TRUE(SameFile(exe, "/proc/self/exe"));
  EXPECT_EQ(ExecutableFolder(), FolderOf(exe));
}

}  // namespace
}  // namespace sys
