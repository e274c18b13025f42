/*
 * Checks the crash log against real files in a temporary folder that the fixture makes the local
 * app data folder through LOCALAPPDATA. The tests write through AppendLog and WriteHostLog or
 * plant file contents directly, then compare bytes, sizes and permissions. The cached log path is
 * shared by the whole process, so the fixture clears it around each test.
 */
#include "app/crash_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/pipe_test_support.h"
#include "automation/error.h"
#include "automation/text.h"
#include "sys/shape_test_util.h"

using namespace app;

namespace {

class CrashLog : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = folder_.path() + "/QuorindaleStudio/logs";
    // Made in advance so that tests can plant files here before anything resolves the log path.
    std::filesystem::create_directories(logs_);
    ::setenv("LOCALAPPDATA", (" " + folder_.path() + " ").c_str(), 1);  // trimmed
    // Comes after the variable is set, so that the next resolution sees this test's folder and not
    // a path left from before.
    ResetCachedLogPath();
  }
  void TearDown() override { ResetCachedLogPath(); }
  std::string LogFile() const { return logs_ + "/crash.log"; }
  // Replaces earlier contents, since an ofstream opened this way truncates. The temporary stream
  // is closed at the end of the statement, so the bytes are on file before the next call reads
  // them.
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  test::TempFolder folder_;
  std::string logs_;
};

TEST_F(CrashLog, LinesHaveTheFixedFormat) {
  EXPECT_EQ(rt::Utf16ToUtf8(LogFilePath()), LogFile());
  AppendLog(u" warn ", u"RunCore", u"a\r\nb");
  AppendLog(u"error", u"UI:x\ny", u"\u062c\u062f\u0648\u0644");
  // The blanks pass the level filter and stay in the line, giving "[ WARN ]", whereas the core's
  // line above is trimmed.
  WriteHostLog(u" warn ", u"Form_Unload", u"bye");
  // Only warnings and errors: the rest is activity, not a crash.
  for (std::u16string_view level : {u"INFO", u"debug", u"", u"Trace"}) {
    AppendLog(level, u"Core", u"dropped");
    WriteHostLog(level, u"Host", u"dropped");
  }
  WriteHostLog(u"Fatal", u"Host", u"kept");
  std::string log = test::ReadWholeFile(LogFile());
  std::vector<std::string> rest;
  // Splits at CR LF and requires each line to be ended by one; a stray tail fails the assertion.
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = log.substr(at, end + 2 - at);
    // The time prefix is 22 characters: a bracket, 19 for date and time, a bracket and a blank.
    // Only its shape is checked because the clock varies.
    EXPECT_TRUE(sys::testing::HasShape(line.substr(0, 22), "[####-##-## ##:##:##] ")) << line;
    rest.push_back(line.substr(22));
    at = end + 2;
  }
  const std::vector<std::string> expected = {
      "[WARN] [CORE] [RunCore] a  | b\r\n",
      "[ERROR] [CORE] [UI:x | y] \xD8\xAC\xD8\xAF\xD9\x88\xD9\x84\r\n",
      "[ WARN ] [HOST] [Form_Unload] bye\r\n",
      "[FATAL] [HOST] [Host] kept\r\n",
  };
  // Comparing whole lists also proves that the lines of other levels were dropped and the order
  // was kept.
  EXPECT_EQ(rest, expected);
  // The user's alone, also a file that an older build left readable.
  EXPECT_EQ(std::filesystem::status(LogFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(LogFile(), std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  // The append itself has to take the added read permission away again.
  AppendLog(u"ERROR", u"S", u"again");
  EXPECT_EQ(std::filesystem::status(LogFile()).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(CrashLog, RotatesOnlyAboveTheLimit) {
  // Exactly at the limit, which does not rotate yet; the line appended next takes the file over
  // it.
  WriteFile(LogFile(), std::string(kLogRotateBytes, 'x'));
  WriteFile(logs_ + "/crash.prev.log", "old");
  AppendLog(u"WARN", u"S", u"kept");
  EXPECT_GT(std::filesystem::file_size(LogFile()), kLogRotateBytes);
  EXPECT_EQ(test::ReadWholeFile(logs_ + "/crash.prev.log"), "old");

  WriteHostLog(u"WARN", u"H", u"the host never rotates");
  EXPECT_EQ(test::ReadWholeFile(logs_ + "/crash.prev.log"), "old");

  // Includes the host's line, so the equal size below shows that the whole file was moved and the
  // old crash.prev.log replaced.
  uint64_t before = std::filesystem::file_size(LogFile());
  AppendLog(u"WARN", u"S", u"rotated");
  EXPECT_EQ(std::filesystem::file_size(logs_ + "/crash.prev.log"), before);
  std::string fresh = test::ReadWholeFile(LogFile());
  EXPECT_TRUE(fresh.ends_with("] [WARN] [CORE] [S] rotated\r\n"));
  // The first line break is also the end of the file, so the new log holds one line only.
  EXPECT_EQ(fresh.find("\r\n"), fresh.size() - 2);
}

TEST_F(CrashLog, MakesEveryLevelOfTheFolderElseFallsBackBesideTheExecutable) {
  // A first run: nothing of the folder exists yet.
  std::filesystem::remove_all(folder_.path() + "/QuorindaleStudio");
  EXPECT_EQ(rt::Utf16ToUtf8(LogFilePath()), LogFile());
  EXPECT_TRUE(std::filesystem::is_directory(logs_));

  // A file stands where a folder level should be.
  std::filesystem::remove_all(folder_.path() + "/QuorindaleStudio");
  // A plain file in place of the parent makes creating the folders fail, which forces the
  // fallback.
  WriteFile(folder_.path() + "/QuorindaleStudio", "x");
  std::string path = rt::Utf16ToUtf8(LogFilePath());
  EXPECT_TRUE(path.ends_with("/logs/crash.log")) << path;
  EXPECT_EQ(path.find(folder_.path()), std::string::npos);
}

TEST_F(CrashLog, ReadLogTailCountsAFinalEmptyPiece) {
  WriteFile(LogFile(), "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n");
  // The text has six pieces, the last one empty, so three pieces are l4, l5 and that empty one.
  EXPECT_EQ(ReadLogTail(3), u"l4\nl5\n");
  EXPECT_EQ(ReadLogTail(6), u"l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n");
  WriteFile(LogFile(), "a\r\nb\r\n");
  // Two lines make exactly three pieces, so the text comes back unshortened with its CR LF.
  EXPECT_EQ(ReadLogTail(3), u"a\r\nb\r\n");
  std::filesystem::remove(LogFile());
  EXPECT_EQ(ReadLogTail(3), u"");
}

TEST_F(CrashLog, ReadLogTailCutBySizeStartsAtAWholeLine) {
  WriteFile(LogFile(), "first\r\n" + std::string(20, 'b') + "\r\nlast\r\n");
  // Ten bytes reach two characters into the line of b's; the cut then moves on to "last", whose
  // six bytes fit.
  EXPECT_EQ(ReadLogTail(200, 10), u"last\r\n");
  EXPECT_EQ(ReadLogTail(200, 1000), ReadLogTail(200));
  // A last line longer than the limit is cut inside; bytes, not characters,
  // are counted.
  WriteFile(LogFile(), "x\r\n\xD9\x84\xD9\x84\xD9\x84\r\n");
  // The line break takes two bytes and each letter two, so one letter makes four and a second
  // would make six, above the limit of five.
  EXPECT_EQ(ReadLogTail(200, 5), u"\u0644\r\n");
}

TEST_F(CrashLog, ReadTextFileUtf8) {
  std::string p = folder_.path() + "/t.txt";
  EXPECT_EQ(ReadTextFileUtf8(rt::U(p)), u"");
  WriteFile(p, "");
  EXPECT_EQ(ReadTextFileUtf8(rt::U(p)), u"");
  WriteFile(p, "\xEF\xBB\xBFhi\xFF");
  // The byte-order mark is kept and the invalid byte 0xFF becomes U+FFFD instead of raising an
  // error.
  EXPECT_EQ(ReadTextFileUtf8(rt::U(p)), u"\uFEFFhi\uFFFD");
  if (::geteuid() != 0) {  // root reads anything
    std::filesystem::permissions(p, std::filesystem::perms::none);
    EXPECT_THROW(ReadTextFileUtf8(rt::U(p)), rt::Error);
  }
}

}  // namespace
