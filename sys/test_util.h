// Helpers shared by the tests of every layer: a scratch folder, running a
// check in a forked child process, and running the current test again in a
// fresh process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sys::testing {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qd_sys_test_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs body in a forked child and returns its exit code (body's result), or
// -signal when it was killed, or 100 when it threw.
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 100;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

// A fork keeps every process-wide table of the parent; a fault that shows only
// once a file is reopened by another process needs a process of its own. The
// test builds the file, then RunThisTestInFreshProcess starts this test
// program again, filtered to the running test; there FreshProcessArgument()
// returns the argument (a path, say) and the test checks instead of building:
//
//   TEST(Keys, FoundAfterReopening) {
//     if (const char* path = sys::testing::FreshProcessArgument()) { ...check...; return; }
//     ...build the file at path...;
//     EXPECT_EQ(sys::testing::RunThisTestInFreshProcess(path), 0);
//   }
//
// The result is the new process's exit status (0 when its test passed, -signal
// when it was killed); its failures are printed with the parent's output.
inline constexpr char kFreshProcessVariable[] = "QD_FRESH_PROCESS_ARGUMENT";

inline const char* FreshProcessArgument() { return ::getenv(kFreshProcessVariable); }

inline int RunThisTestInFreshProcess(const std::string& argument) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return -1;
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  ::fflush(stdout);
  ::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kFreshProcessVariable, argument.c_str(), 1);
    // The one test runs whole, and leaves the parent's report alone.
    for (const char* v : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT"}) ::unsetenv(v);
    char self[] = "/proc/self/exe";
    char* args[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    ::execv(self, args);
    ::_exit(127);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

// Sets or unsets an environment variable for one scope, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace sys::testing
