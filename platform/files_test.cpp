/*
 * Exercises the file and folder calls on real files in a temporary folder, preparing and checking
 * them through the sys layer so that the tested code does not vouch for itself. Failures are
 * expected as False or empty text, not as exceptions. One test injects a system fault to show that
 * a failed write leaves the old file alone. The folder lookups depend on environment variables,
 * which that test points into its own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "automation/text.h"
#include "platform/win_pal.h"
#include "sys/fault.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace platform {
namespace {

using rt::U;
using sys::testing::ScopedEnv;
using sys::testing::TempDir;

std::u16string FilePath16(const std::string& path) { return rt::Utf8ToUtf16(path); }

void PutBytes(const std::string& path, const std::string& bytes) { sys::WriteFileAtomic(path, bytes); }

TEST(Files, ExistenceCopyDeleteAndFolderTrees) {
  TempDir d;
  const auto files = WinPalFiles();
  PutBytes(d / "a", "new");
  PutBytes(d / "b", "old");

  EXPECT_TRUE(files->FileExists(FilePath16(d / "a")));
  // Each test answers for its own kind only: a file is not a folder, and below, a folder is not a
  // file.
  EXPECT_FALSE(files->FolderExists(FilePath16(d / "a")));
  EXPECT_TRUE(files->FolderExists(FilePath16(d.path())));
  EXPECT_FALSE(files->FileExists(FilePath16(d.path())));
  EXPECT_FALSE(files->FileExists(u""));
  EXPECT_FALSE(files->FolderExists(u""));
  EXPECT_FALSE(files->FileExists(FilePath16(d / "a") + u" "));  // the path is used unchanged
  // A NUL would cut the path short at the system: it names no file at all.
  EXPECT_FALSE(files->FileExists(FilePath16(d / "a") + std::u16string(1, u'\0') + u"x"));

  EXPECT_FALSE(files->CopyFile(FilePath16(d / "a"), FilePath16(d / "b"), false));
  // The refused copy must also have left the target untouched, which the return value alone would
  // not show.
  EXPECT_EQ(sys::ReadFileBytes(d / "b"), "old");
  EXPECT_TRUE(files->CopyFile(FilePath16(d / "a"), FilePath16(d / "b"), true));
  EXPECT_EQ(sys::ReadFileBytes(d / "b"), "new");
  EXPECT_TRUE(files->CopyFile(FilePath16(d / "a"), FilePath16(d / "c"), false));
  EXPECT_FALSE(files->CopyFile(FilePath16(d / "none"), FilePath16(d / "e"), true));
  EXPECT_FALSE(files->CopyFile(u"", FilePath16(d / "e"), true));
  EXPECT_FALSE(files->CopyFile(FilePath16(d / "a"), u"", true));

  EXPECT_TRUE(files->DeleteFile(FilePath16(d / "c")));
  // Deleting a file that is already gone reports False, so True means that this call removed it.
  EXPECT_FALSE(files->DeleteFile(FilePath16(d / "c")));
  EXPECT_FALSE(files->DeleteFile(FilePath16(d.path())));
  EXPECT_FALSE(files->DeleteFile(u""));

  // None of the three levels x, y and z exists yet, so the call has to create them from the top
  // down. The trailing blanks must not become part of the last name.
  EXPECT_TRUE(files->CreateFolderTree(FilePath16(d / "x/y\\z") + u"  "));
  EXPECT_TRUE(sys::FolderExists(d / "x/y\\z"));  // "\" splits the tree too
  EXPECT_TRUE(sys::FolderExists(d / "x/y"));
  EXPECT_TRUE(files->CreateFolderTree(FilePath16(d / "x")));  // existing
  // A file of that name is no folder, so the call goes on to create one and fails on the name
  // already taken.
  EXPECT_FALSE(files->CreateFolderTree(FilePath16(d / "a")));  // a file
  // The parent is a file and cannot be made a folder. The inner call fails quietly, and the
  // creation of sub then reports it.
  EXPECT_FALSE(files->CreateFolderTree(FilePath16(d / "a/sub")));
  EXPECT_FALSE(files->CreateFolderTree(u"  "));
}

TEST(Files, TextFilesByTheirByteOrderMarks) {
  TempDir d;
  const auto files = WinPalFiles();
  // Texts holding a NUL give their length, since the string would otherwise end there. The
  // literals are split after some escapes because a following A or B would be read as another hex
  // digit. The bytes 3D D8 00 DE are the surrogate pair D83D DE00, which is U+1F600.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xEF\xBB\xBF" "A", u"A"},
      {std::string("\xFF\xFE" "A\0", 4), u"A"},
      {std::string("\xFF\xFE" "A\0B", 5), u"A"},  // an odd last byte is dropped
      {std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8), U("A\U0001F600")},
      {"A\xC3\xA9", U("A\u00E9")},
      {"A\xFF" "B", U("A\uFFFD") + u"B"},
      {"\xFE\xFF", u"\uFFFD\uFFFD"},  // no big-endian mark: read as UTF-8
      {"\xEF\xBB\xBF", u""},
      {"", u""},
  };
  for (const Case& c : cases) {
    PutBytes(d / "t", c.bytes);
    EXPECT_EQ(files->ReadTextFile(FilePath16(d / "t")), c.text) << c.bytes;
  }
  EXPECT_EQ(files->ReadTextFile(FilePath16(d / "none")), u"");
  // A folder fails the existence test and so reads as empty text, just like the missing file
  // above.
  EXPECT_EQ(files->ReadTextFile(FilePath16(d.path())), u"");

  EXPECT_TRUE(files->WriteTextFileUtf8(FilePath16(d / "w"), U("\u00E9")));
  // Exactly two bytes: no byte order mark is written, and reading back relies on UTF-8 being the
  // choice for unmarked text.
  EXPECT_EQ(sys::ReadFileBytes(d / "w"), "\xC3\xA9");
  EXPECT_EQ(files->ReadTextFile(FilePath16(d / "w")), U("\u00E9"));
  EXPECT_TRUE(files->WriteTextFileUtf8(FilePath16(d / "w"), u""));
  // Empty text still leaves a file, of length 0.
  EXPECT_EQ(sys::FileSize(d / "w"), 0u);
  EXPECT_FALSE(files->WriteTextFileUtf8(FilePath16(d / "none/w"), u"x"));
  // Writing does not create missing parents, unlike CreateFolderTree.
  EXPECT_FALSE(sys::FolderExists(d / "none"));
  EXPECT_FALSE(files->WriteTextFileUtf8(FilePath16(d.path()), u"x"));
  EXPECT_FALSE(files->WriteTextFileUtf8(u"", u"x"));
}

TEST(Files, WriteTextFileReplacesAtomicallyAndKeepsTheOldTextOnFailure) {
  TempDir d;
  const auto files = WinPalFiles();
  const std::string path = d / "doc.txt";
  ASSERT_TRUE(files->WriteTextFileUtf8(FilePath16(path), u"a long first version of the text"));
  // The mode is narrowed between the two writes, so the check after the second shows that
  // replacing the text keeps the mode of the existing file.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(files->WriteTextFileUtf8(FilePath16(path), u"short"));
  EXPECT_EQ(sys::ReadFileBytes(path), "short");  // nothing of the longer text remains
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private file stays private

  // A write that fails leaves the previous text whole, and no stray file.
  sys::SetFailAfter(1, ENOSPC);
  EXPECT_FALSE(files->WriteTextFileUtf8(FilePath16(path), u"never written"));
  // Cleared before the checks, which go through the sys layer themselves and could run into the
  // fault.
  sys::ClearFaults();
  EXPECT_EQ(sys::ReadFileBytes(path), "short");
  // The whole listing is compared, so a temporary file left behind by the failed write would show
  // up.
  EXPECT_EQ(sys::ListFolder(d.path()), std::vector<std::string>{"doc.txt"});
}

TEST(Files, TemporaryApplicationDataAndCacheFolders) {
  TempDir d;
  const auto files = WinPalFiles();
  {
    ScopedEnv temp("TEMP", d.path().c_str());
    EXPECT_EQ(files->GetTempFolder(), FilePath16(d.path()) + u"/");
    const std::u16string a = files->NewTempFilePath(u"qdx_prefix");
    const std::u16string b = files->NewTempFilePath(u"qdx_prefix");
    // The same prefix gives two names. The file already exists when its name is returned, so the
    // next call cannot hand it out again.
    EXPECT_NE(a, b);
    EXPECT_TRUE(files->FileExists(a));
    EXPECT_EQ(files->GetFolderPart(a), FilePath16(d.path()));
    EXPECT_TRUE(files->GetFileNamePart(a).starts_with(u"qdx"));
    EXPECT_EQ(files->GetExtensionPart(a), u".tmp");
    // A prefix cannot lead the file out of the temporary folder.
    const std::u16string c = files->NewTempFilePath(u"../x");
    EXPECT_EQ(files->GetFolderPart(c), FilePath16(d.path()));
    // "../x" is first cut to "../", and then its slash becomes "_".
    EXPECT_TRUE(files->GetFileNamePart(c).starts_with(u".._"));
  }
  {
    ScopedEnv temp("TEMP", (d / "none").c_str());
    // The folder in TEMP does not exist, so no file can be made, and the failure comes back as
    // empty text.
    EXPECT_EQ(files->NewTempFilePath(u"q"), u"");
  }

  // All three are set to different folders, then taken away one by one, so each answer shows which
  // variable comes next. The lookup does not need the folders to exist.
  ScopedEnv local("LOCALAPPDATA", (d / "local").c_str());
  ScopedEnv roaming("APPDATA", (d / "roaming").c_str());
  ScopedEnv xdg("XDG_DATA_HOME", (d / "xdg").c_str());
  EXPECT_EQ(files->GetLocalAppDataFolder(), FilePath16(d / "local"));
  // Not even d/local exists yet, so this call has to create three levels.
  const std::u16string cache = files->GetCacheFolder();
  EXPECT_EQ(cache, FilePath16(d / "local/QuorindaleStudio/Cache"));
  EXPECT_TRUE(sys::FolderExists(d / "local/QuorindaleStudio/Cache"));  // nested, created
  {
    // nullptr removes the variable, while the empty text given to APPDATA below leaves it set but
    // empty. Both must count as unset.
    ScopedEnv unset("LOCALAPPDATA", nullptr);
    EXPECT_EQ(files->GetLocalAppDataFolder(), FilePath16(d / "roaming"));
    ScopedEnv unsetToo("APPDATA", "");
    EXPECT_EQ(files->GetLocalAppDataFolder(), FilePath16(d / "xdg"));
  }
}

}  // namespace
}  // namespace platform
