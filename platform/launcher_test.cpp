#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "automation/text.h"
#include "platform/win_pal.h"
#include "sys/clock.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace platform {
namespace {

using sys::testing::ScopedEnv;
using sys::testing::TempDir;

std::u16string LauncherPath16(const std::string& path) { return rt::Utf8ToUtf16(path); }

// A stand-in for the desktop's opener on PATH: it writes the folder it runs
// in and its arguments to opened.txt beside itself.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::CreateFolder(bin_);
    const std::string script = bin_ + "/xdg-open";
    sys::WriteFileAtomic(script, "#!/bin/sh\nprintf '%s|%s|%s' \"$(pwd -P)\" \"$#\" \"$1\" > \"" + log_ +
                                     ".tmp\"\nmv \"" + log_ + ".tmp\" \"" + log_ + "\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    sys::WriteFileAtomic(dir_ / "doc.txt", "x");
  }
  // What the stand-in recorded, once it has run.
  std::string Opened() {
    const uint64_t start = sys::TickMs();
    while (!sys::FileExists(log_) && sys::TickMs() - start < 20000) sys::SleepMs(5);
    std::string seen = sys::FileExists(log_) ? sys::ReadFileBytes(log_) : "";
    if (!seen.empty()) sys::DeleteFile(log_);
    return seen;
  }
  TempDir dir_;
  std::string bin_ = dir_ / "bin";
  std::string log_ = dir_ / "opened.txt";
  ScopedEnv path_{"PATH", (bin_ + ":/usr/bin:/bin").c_str()};
  std::shared_ptr<IWinPalLauncher> launcher_ = GetWinPal()->GetLauncher();
};

TEST_F(Launcher, OpensTargetsDetachedThroughTheDesktopOpener) {
  EXPECT_TRUE(launcher_->OpenWithShell(LauncherPath16(dir_ / "doc.txt")));
  EXPECT_EQ(Opened(), sys::CanonicalPath(".") + "|1|" + (dir_ / "doc.txt"));

  EXPECT_EQ(launcher_->OpenWithShellEx(u"https://example.org/a b", u"", u""), 42);
  EXPECT_EQ(Opened(), sys::CanonicalPath(".") + "|1|https://example.org/a b");

  // A relative target is found in the working folder, where the opener runs.
  EXPECT_EQ(launcher_->OpenWithShellEx(u"doc.txt", u"--ignored", LauncherPath16(dir_.path())), 42);
  EXPECT_EQ(Opened(), sys::CanonicalPath(dir_.path()) + "|1|doc.txt");

  // A name that starts with "-" never reads as an option of the opener.
  sys::WriteFileAtomic(dir_ / "-rf", "x");
  EXPECT_EQ(launcher_->OpenWithShellEx(u"-rf", u"", LauncherPath16(dir_.path())), 42);
  EXPECT_EQ(Opened(), sys::CanonicalPath(dir_.path()) + "|1|./-rf");
}

TEST_F(Launcher, FailuresAsCodes) {
  EXPECT_FALSE(launcher_->OpenWithShell(u""));
  EXPECT_EQ(launcher_->OpenWithShellEx(u"", u"", u""), 0);
  EXPECT_EQ(launcher_->OpenWithShellEx(LauncherPath16(dir_ / "missing.txt"), u"", u""), 2);
  EXPECT_EQ(launcher_->OpenWithShellEx(LauncherPath16(dir_ / "no/such/file.txt"), u"", u""), 3);
  EXPECT_EQ(launcher_->OpenWithShellEx(LauncherPath16(dir_ / "doc.txt"), u"", LauncherPath16(dir_ / "nofolder")), 3);
  EXPECT_FALSE(launcher_->OpenWithShell(LauncherPath16(dir_ / "missing.txt")));
  {
    ScopedEnv noOpener("PATH", (dir_ / "empty").c_str());
    EXPECT_EQ(launcher_->OpenWithShellEx(LauncherPath16(dir_ / "doc.txt"), u"", u""), 31);
  }
  EXPECT_FALSE(sys::FileExists(log_));  // nothing was started
}

}  // namespace
}  // namespace platform
