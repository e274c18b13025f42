// The core's control methods while it works, through the real core: how
// long a ping takes to be answered during a query that never ends (five
// copies of a table joined), how long an op.cancel takes to end that query,
// a run of interpreted code (one that only computes, and one that commits a
// statement on every pass) and a wait for the host's answer, and how long
// the core takes to end after its host process died during the query. A
// plain timed harness; each figure is printed with its bar:
//   ping during the query            < 100 ms
//   cancel to the cancelled answer   < 200 ms
//   host's death to the core's end   < 1000 ms
//
//   build/default/bench/qd_control_bench [rounds]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "sys/clock.h"
#include "sys/fs.h"
#include "sys/memory.h"

namespace {

using core::test::CancelFrame;
using core::test::CoreSession;
using core::test::Quote;
using core::test::RequestFrame;

const std::string kQuery = "{\"source\":" + Quote(core::test::kEndlessJoin) + "}";
const std::string kLoop =
    "{\"code\":" + Quote("Sub Spin()\n  Do\n    s = Left(Space(20000) & s, 20000)\n  Loop\nEnd Sub") +
    ",\"procName\":\"Spin\"}";
const std::string kCommits =
    "{\"code\":" + Quote("Sub Fill()\n  Do\n    CurrentDb.Execute \"INSERT INTO Items (Id, Grp) VALUES (7, 3)\"\n  Loop\nEnd Sub") +
    ",\"procName\":\"Fill\"}";
const std::string kAsk = "{\"code\":" + Quote("Sub Ask()\n  x = MsgBox(\"Go on?\", 4)\nEnd Sub") + ",\"procName\":\"Ask\"}";

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

void Report(const char* what, std::vector<double> ms, double bar) {
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2], worst = ms.back();
  std::printf("%-44s median %7.1f ms   max %7.1f ms   bar %6.0f ms   %s\n", what, median, worst, bar,
              worst < bar ? "ok" : "OVER");
}

// Sends the request, lets it work for a while, then times its cancel.
double TimeCancel(CoreSession& core, const std::string& id, const std::string& method, const std::string& params) {
  core.Send(RequestFrame(id, method, params));
  sys::SleepMs(300);
  const Clock::time_point start = Clock::now();
  core::test::Answer a = core.CallFrame(CancelFrame(id), id);
  const double ms = Ms(start);
  if (a.code != "OPERATION_CANCELLED") std::printf("  %s answered %s\n", id.c_str(), a.raw.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  // The core is the executable built beside this benchmark's folder.
  setenv("QD_BINARY_DIR", (sys::ExecutableFolder() + "/..").c_str(), 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::vector<double> pings, queryCancels, runCancels, commitCancels, askCancels, hostDeaths;
  {
    CoreSession core;
    const std::string path = core.Path("items.accdb");
    core::test::MakeJoinItems(path);
    core.Open(path);
    // A message box nobody answers: only the cancel ends its wait.
    core.OnHostRequest([](const std::string&, const std::string&) { return std::string(); });
    for (int r = 0; r < rounds; ++r) {
      const std::string id = "q" + std::to_string(r);
      core.Send(RequestFrame(id, "data.queryPage", kQuery));
      sys::SleepMs(200);
      for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        core.Call("core.ping");
        pings.push_back(Ms(start));
        sys::SleepMs(25);
      }
      const Clock::time_point start = Clock::now();
      core.CallFrame(CancelFrame(id), id);
      queryCancels.push_back(Ms(start));
      runCancels.push_back(TimeCancel(core, "run" + std::to_string(r), "module.run", kLoop));
      commitCancels.push_back(TimeCancel(core, "fill" + std::to_string(r), "module.run", kCommits));
      askCancels.push_back(TimeCancel(core, "ask" + std::to_string(r), "module.run", kAsk));
    }
  }
  for (int r = 0; r < rounds; ++r) {
    const pid_t host = app::test::Spawn({"sleep", "120"}, {});
    CoreSession core({}, host);
    const std::string path = core.Path("items.accdb");
    core::test::MakeJoinItems(path);
    core.Open(path);
    core.Send(RequestFrame("long", "data.queryPage", kQuery));
    sys::SleepMs(300);
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    const Clock::time_point start = Clock::now();
    if (!core.Ended(10000)) std::printf("  the core outlived its host by 10 s\n");
    hostDeaths.push_back(Ms(start));
  }
  Report("ping during the endless join", pings, 100);
  Report("cancel of the endless join", queryCancels, 200);
  Report("cancel of an endless interpreted loop", runCancels, 200);
  Report("cancel of a loop committing an INSERT a pass", commitCancels, 200);
  Report("cancel of a wait for the host's message box", askCancels, 200);
  Report("host's death to the core's end (join running)", hostDeaths, 1000);
  return 0;
}
