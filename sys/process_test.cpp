#include "sys/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sys/clock.h"
#include "sys/env.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::ScopedEnv;

// Runs only inside a process started by SpawnSelf below: reports through its
// exit code that its standard input is the null device and that it received
// its arguments.
TEST(SpawnedChild, ReportsItsStart) {
  if (GetEnv("QD_SYS_TEST_CHILD") != std::optional<std::string>("spawn")) GTEST_SKIP();
  char c;
  ::_exit(::read(0, &c, 1) == 0 ? 7 : 1);  // /dev/null: end of input at once
}

TEST(ProcessTest, SpawnSelfStartsThisProgramDetachedFromStdin) {
  ScopedEnv mode("QD_SYS_TEST_CHILD", "spawn");
  pid_t pid = SpawnSelf({"--gtest_filter=SpawnedChild.ReportsItsStart"});
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, CurrentPid());
  int st = 0;
  ASSERT_TRUE(WaitChild(pid, 20000, &st));
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 7);
}

TEST(ProcessTest, SpawnDetachedRunsAProgramInItsFolderWithoutMakingAChild) {
  testing::TempDir d;
  SpawnDetached("/bin/sh", {"-c", "pwd > out.tmp && mv out.tmp out"}, d.path());
  const uint64_t start = TickMs();
  while (!FileExists(d / "out") && TickMs() - start < 20000) SleepMs(5);
  EXPECT_EQ(ReadFileBytes(d / "out"), CanonicalPath(d.path()) + "\n");
  // The program is no child of this process: there is nothing to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  struct Failure {
    std::string program, folder;
    int errnoValue;
    std::string subject;
  };
  for (const Failure& f : std::vector<Failure>{{"qd-no-such-program", "", ENOENT, "qd-no-such-program"},
                                               {"/bin/true", d / "none", ENOENT, d / "none"},
                                               {d / "out", "", EACCES, d / "out"}}) {
    try {
      SpawnDetached(f.program, {}, f.folder);
      ADD_FAILURE() << f.program << " started";
    } catch (const SysError& e) {
      EXPECT_EQ(e.Errno(), f.errnoValue) << f.program;
      EXPECT_EQ(e.Path(), f.subject) << f.program;
    }
  }
}

TEST(ProcessTest, WatchSeesAChildExitWithoutReapingIt) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  ParentWatch w;
  ASSERT_TRUE(w.Open(pid));
  EXPECT_FALSE(w.HasExited());
  int st = 0;
  EXPECT_FALSE(WaitChild(pid, 50, &st));  // still running: time-out
  ::kill(pid, SIGTERM);
  const uint64_t start = TickMs();
  while (!w.HasExited() && TickMs() - start < 5000) SleepMs(1);
  EXPECT_TRUE(w.HasExited());
  ASSERT_TRUE(WaitChild(pid, 5000, &st));
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
  EXPECT_TRUE(w.HasExited());  // also after reaping
  EXPECT_THROW(WaitChild(pid, 10, &st), SysError);  // no longer a child
}

TEST(ProcessTest, ChildWatchesItsParentEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    // The middle process starts a watcher of itself, then ends.
    pid_t watcher = ::fork();
    if (watcher == 0) {
      ParentWatch w;
      if (!w.Open(::getppid())) ::_exit(1);
      const uint64_t start = TickMs();
      while (!w.HasExited() && TickMs() - start < 10000) SleepMs(2);
      char verdict = w.HasExited() ? 'Y' : 'N';
      if (::write(fds[1], &verdict, 1) != 1) ::_exit(2);
      ::_exit(0);
    }
    SleepMs(50);
    ::_exit(0);
  }
  ::close(fds[1]);
  int st = 0;
  ASSERT_TRUE(WaitChild(parent, 5000, &st));  // reaping it lets the watcher see the end
  char verdict = 0;
  EXPECT_EQ(::read(fds[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'Y');
  ::close(fds[0]);
}

TEST(ProcessTest, WatchOfNoProcess) {
  ParentWatch w;
  EXPECT_FALSE(w.Open(0));
  EXPECT_FALSE(w.Open(-5));
  EXPECT_FALSE(w.HasExited());  // nothing watched: never reports an exit

  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  KillChild(pid);  // reaped: the pid names no process now
  EXPECT_FALSE(w.Open(pid));
  EXPECT_FALSE(w.IsOpen());
}

}  // namespace
}  // namespace sys
