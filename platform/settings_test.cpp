/*
 * Exercises the per-user settings of the platform object against a throwaway configuration folder
 * and checks both the answers and the file left on disk. The fixture points APPDATA at a temporary
 * directory and then talks to the settings facet, so a test sees only what it saved itself. The
 * cases run from plain save, read and delete through awkward texts and refused names to an
 * unusable folder and three processes saving at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "automation/text.h"
#include "platform/win_pal.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace platform {
namespace {

using rt::U;
using sys::testing::ScopedEnv;
using sys::testing::TempDir;

// Member order matters: dir_ must exist before config_ reads its path, and reverse destruction
// drops the environment override before the directory it points to.
class Settings : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv config_{"APPDATA", dir_.path().c_str()};
  // The same process-wide object serves each test, so isolation comes from APPDATA alone and not
  // from a new instance.
  std::shared_ptr<IWinPalSettings> settings_ = GetWinPal()->GetSettings();
  std::string File() const { return dir_ / "QuorindaleStudio/settings.ini"; }
};

TEST_F(Settings, RoundTripAndDelete) {
  EXPECT_EQ(settings_->GetSetting(u"App", u"Sec", u"Key", u"dflt"), u"dflt");
  EXPECT_TRUE(settings_->SaveSetting(u"App", u"Sec", u"Key", u"one"));
  EXPECT_EQ(settings_->GetSetting(u"App", u"Sec", u"Key", u"dflt"), u"one");
  EXPECT_EQ(settings_->GetSetting(u"APP", u"sec", u"KEY", u"dflt"), u"one");  // names ignore case
  EXPECT_TRUE(settings_->SaveSetting(u"app", u"SEC", u"key", u"two"));     // the same setting
  EXPECT_EQ(settings_->GetSetting(u"App", u"Sec", u"Key", u""), u"two");
  EXPECT_EQ(settings_->GetSetting(u"App", u"Other", u"Key", u"d"), u"d");

  EXPECT_TRUE(settings_->DeleteSetting(u"App", u"Sec", u"Key"));
  EXPECT_EQ(settings_->GetSetting(u"App", u"Sec", u"Key", u"gone"), u"gone");
  EXPECT_FALSE(settings_->DeleteSetting(u"App", u"Sec", u"Key"));  // nothing to delete

  // The file is private to the user.
  struct stat st;
  // Fatal on failure, because st would otherwise be read uninitialised.
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  // The mask drops the file-type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Settings, AnEmptyKeyDeletesTheWholeSection) {
  ASSERT_TRUE(settings_->SaveSetting(u"App", u"Window", u"Left", u"10"));
  ASSERT_TRUE(settings_->SaveSetting(u"App", u"Window", u"Top", u"20"));
  ASSERT_TRUE(settings_->SaveSetting(u"App", u"Recent", u"File1", u"/a.accdb"));
  // Same section name under another application: it must survive, since a section is identified by
  // application and section together.
  ASSERT_TRUE(settings_->SaveSetting(u"Other", u"Window", u"Left", u"5"));

  EXPECT_TRUE(settings_->DeleteSetting(u"App", u"Window", u""));
  EXPECT_EQ(settings_->GetSetting(u"App", u"Window", u"Left", u"-"), u"-");
  EXPECT_EQ(settings_->GetSetting(u"App", u"Window", u"Top", u"-"), u"-");
  EXPECT_EQ(settings_->GetSetting(u"App", u"Recent", u"File1", u"-"), u"/a.accdb");
  EXPECT_EQ(settings_->GetSetting(u"Other", u"Window", u"Left", u"-"), u"5");
  EXPECT_FALSE(settings_->DeleteSetting(u"App", u"Window", u""));
}

TEST_F(Settings, EveryTextSurvivesTheFile) {
  const std::u16string names[] = {u"a=b", u"[x]", u"back\\slash", u"50%", u" spaced "};
  // The second value reads =[]\%41 once compiled. As %41 is the percent form of A, unescaping text
  // that was never escaped would show here. The empty value must come back as empty and not as the
  // default.
  const std::u16string values[] = {u"line1\r\nline2", u"=[]\\%41", U("caf\u00E9 \U0001F600"), u"", u"  "};
  for (const std::u16string& n : names)
    for (const std::u16string& v : values) {
      // One name serves as application, section and key. Five names by five values make 25 round
      // trips, each value overwriting the one before.
      ASSERT_TRUE(settings_->SaveSetting(n, n, n, v));
      EXPECT_EQ(settings_->GetSetting(n, n, n, u"?"), v) << rt::Utf16ToUtf8(n + u" " + v);
    }
  // Names that differ only after escaping stay apart.
  EXPECT_EQ(settings_->GetSetting(u"a=b", u"[x]", u"a=b", u"?"), u"?");
}

TEST_F(Settings, BadNamesAndAnUnwritableStoreFailQuietly) {
  EXPECT_FALSE(settings_->SaveSetting(u"", u"S", u"K", u"v"));
  EXPECT_FALSE(settings_->SaveSetting(u"A", u"", u"K", u"v"));
  EXPECT_FALSE(settings_->SaveSetting(u"A", u"S", u"", u"v"));
  EXPECT_EQ(settings_->GetSetting(u"A", u"S", u"", u"d"), u"d");
  EXPECT_FALSE(settings_->DeleteSetting(u"", u"S", u"K"));

  // The configuration folder is a file: nothing can be stored, nothing raises.
  sys::WriteFileAtomic(dir_ / "blocked", "");
  // settings_ was fetched before this change yet must notice it, so the folder has to be looked up
  // on each call and not remembered.
  ScopedEnv blocked("APPDATA", (dir_ / "blocked").c_str());
  EXPECT_FALSE(settings_->SaveSetting(u"A", u"S", u"K", u"v"));
  EXPECT_EQ(settings_->GetSetting(u"A", u"S", u"K", u"d"), u"d");
  EXPECT_FALSE(settings_->DeleteSetting(u"A", u"S", u""));
}

TEST_F(Settings, ProcessesSavingAtOnceKeepEverySetting) {
  constexpr int kPerProcess = 25;
  // Two child processes write side by side with this one as a third.
  auto startWriter = [&](const char16_t* app) {
    const pid_t pid = ::fork();
    // The child leaves through _exit so that it neither runs the remaining tests nor destroys its
    // copy of the fixture, which could remove the directory while the others still write.
    if (pid == 0) {
      const auto s = GetWinPal()->GetSettings();
      for (int i = 0; i < kPerProcess; ++i)
        if (!s->SaveSetting(app, u"S", u"K" + rt::Utf8ToUtf16(std::to_string(i)), u"v")) ::_exit(1);
      ::_exit(0);
    }
    return pid;
  };
  const pid_t a = startWriter(u"A"), b = startWriter(u"B");
  for (int i = 0; i < kPerProcess; ++i)
    EXPECT_TRUE(settings_->SaveSetting(u"C", u"S", u"K" + rt::Utf8ToUtf16(std::to_string(i)), u"v"));
  // Both children must have ended before the read-back, or a save still to come would look lost.
  for (pid_t pid : {a, b}) {
    // With -1 the exit check below fails unless waitpid stores a real status.
    int st = -1;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // All 75 settings must be there. A process rewriting the file from a copy read before another's
  // save would drop that save, and the default "lost" would appear.
  for (const char16_t* app : {u"A", u"B", u"C"})
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(settings_->GetSetting(app, u"S", u"K" + rt::Utf8ToUtf16(std::to_string(i)), u"lost"), u"v");
}

}  // namespace
}  // namespace platform
