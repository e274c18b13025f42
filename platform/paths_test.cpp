/*
 * Two tables of paths check how path text is joined and how it is split into folder, file name and
 * extension. Results are compared as exact text, so each row also fixes which separators are kept
 * as written and which are replaced.
 */
#include <gtest/gtest.h>

#include "automation/text.h"
#include "platform/win_pal.h"

namespace platform {
namespace {

using rt::U;

// Separators at the seam collapse into a single "/": "C:\data\" with "\x" gives "C:\data/x". Those
// inside either part stay, as in "sub//f.txt", and a name with its own drive or network prefix
// drops the folder.
TEST(PathText, CombinePath) {
  struct Case {
    std::u16string folder, name, joined;
  } cases[] = {
      {u"C:\\data", u"x.txt", u"C:\\data/x.txt"},
      {u"C:\\data\\", u"\\x", u"C:\\data/x"},
      {u"C:\\", u"x", u"C:\\x"},
      {u"C:", u"\\x", u"C:/x"},
      {u"\\\\", u"/srv/share", u"//srv/share"},
      {u"//", u"srv", u"//srv"},
      {u"C:\\data", u"D:\\y", u"D:\\y"},
      {u"C:\\data", u"D:y", u"D:y"},
      {u"/any", u"\\\\srv\\x", u"\\\\srv\\x"},
      {u"/any", u"//srv/x", u"//srv/x"},
      {u"   ", u"x", u"x"},
      {u"/data", u"", u"/data"},
      {u"/", u"x", u"/x"},
      {u"\\\\srv\\share\\", u"x", u"\\\\srv\\share/x"},
      {u"/home/u/", u"/sub//f.txt", u"/home/u/sub//f.txt"},
      {u"/home/u///", u"f", u"/home/u/f"},
      {u" /a ", u" b ", u"/a/b"},
      {u"\t/a", u"b", u"\t/a/b"},  // only blanks are trimmed
      {U("/a\u3000"), u"b", u"/a/b"},
  };
  const auto files = WinPalFiles();
  for (const Case& c : cases)
    EXPECT_EQ(files->CombinePath(c.folder, c.name), c.joined) << rt::Utf16ToUtf8(c.folder + u" + " + c.name);
  EXPECT_EQ(files->GetPathSeparator(), u"/");
}

// Trailing separators go first, then the last one left splits the path, so "/home/u/" gives
// "/home" and "u". A share root is its own folder only when written with backslashes.
TEST(PathText, FileFolderAndExtensionParts) {
  struct Case {
    std::u16string path, folder, name, extension;
  } cases[] = {
      {u"C:\\a\\b.txt", u"C:\\a", u"b.txt", u".txt"},
      {u"C:\\a\\b\\", u"C:\\a", u"b", u""},
      {u"C:\\", u"C:\\", u"", u""},
      {u"C:\\b.txt", u"C:\\", u"b.txt", u".txt"},
      {u"b.txt", u"", u"b.txt", u".txt"},
      {u"C:b.txt", u"", u"C:b.txt", u".txt"},
      {u"\\\\srv\\share", u"\\\\srv\\share", u"share", u""},
      {u"\\\\srv\\share\\f.txt", u"\\\\srv\\share", u"f.txt", u".txt"},
      {u"\\\\srv", u"\\", u"srv", u""},
      {u"//srv/share", u"//srv", u"share", u""},
      {u"\\f.txt", u"\\", u"f.txt", u".txt"},
      {u"/home/u/Sales.ACCDB", u"/home/u", u"Sales.ACCDB", u".ACCDB"},
      {u"/home/u/", u"/home", u"u", u""},
      {u"/x", u"/", u"x", u""},
      {u"/", u"/", u"", u""},
      {u"a.b.c", u"", u"a.b.c", u".c"},
      {u".profile", u"", u".profile", u""},
      {u"name.", u"", u"name.", u"."},
      {u"dir.x\\file", u"dir.x", u"file", u""},
      {u"  /a/b.c  ", u"/a", u"b.c", u".c"},
      {u"", u"", u"", u""},
  };
  const auto files = WinPalFiles();
  for (const Case& c : cases) {
    // One loop serves all rows, so the path is added to each message to show which row failed.
    const std::string at = rt::Utf16ToUtf8(c.path);
    EXPECT_EQ(files->GetFolderPart(c.path), c.folder) << at;
    EXPECT_EQ(files->GetFileNamePart(c.path), c.name) << at;
    // The extension is taken from the file name alone, so the dot in "dir.x\file" does not count,
    // nor does a leading one as in ".profile".
    EXPECT_EQ(files->GetExtensionPart(c.path), c.extension) << at;
  }
}

}  // namespace
}  // namespace platform
