// Test helpers: starting the built executable as a newcomer would, with a
// chosen environment, and collecting how it ended and what it said.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sys/fs.h"
#include "sys/process.h"

extern char** environ;

namespace app::test {

// The studio's executable of this build.
inline std::string StudioBinary() {
  if (const char* dir = std::getenv("QD_BINARY_DIR")) return std::string(dir) + "/app/quorindale";
  return sys::ExecutableFolder() + "/quorindale";
}

// This process's environment without the variables named in drop (each
// given as "NAME="), followed by extra ("NAME=value").
inline std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    bool dropped = false;
    for (const std::string& d : drop) dropped = dropped || kv.starts_with(d);
    if (!dropped) env.push_back(kv);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts args[0] (searched on PATH) with env; standard output and error go
// to the files given (inherited when empty).
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outFile = {}, const std::string& errFile = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envCopy(env);
  std::vector<char*> envp;
  for (std::string& kv : envCopy) envp.push_back(kv.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!outFile.empty()) posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!errFile.empty()) posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0) << args[0];
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// How a process ended: its exit code, or the signal that ended it.
struct Ending {
  bool exited = false;
  int code = -1;    // exit code when exited
  int signal = 0;   // terminating signal otherwise
};

// Waits up to timeoutMs for child pid; nullopt (the child is killed) when it
// does not end in time.
inline std::optional<Ending> WaitForEnd(pid_t pid, uint32_t timeoutMs) {
  int status = 0;
  if (!sys::WaitChild(pid, timeoutMs, &status)) {
    sys::KillChild(pid);
    return std::nullopt;
  }
  Ending e;
  e.exited = WIFEXITED(status);
  if (e.exited) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// Runs the studio with args to its end (at most timeoutMs) and returns how
// it ended with what it wrote on standard output and error.
struct Run {
  std::optional<Ending> ending;
  std::string out, err;
};
inline Run RunStudio(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& scratchFolder, uint32_t timeoutMs = 20000) {
  std::vector<std::string> argv{StudioBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string outFile = scratchFolder + "/stdout.txt", errFile = scratchFolder + "/stderr.txt";
  pid_t pid = Spawn(argv, env, outFile, errFile);
  Run r;
  r.ending = WaitForEnd(pid, timeoutMs);
  r.out = ReadWholeFile(outFile);
  r.err = ReadWholeFile(errFile);
  return r;
}

}  // namespace app::test
