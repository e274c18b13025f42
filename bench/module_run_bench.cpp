// A module.run request of a stored module through the real core, for a
// small module and one of about 43 000 characters: the time from the
// request to its answer, the median and the best of the rounds. The
// module's text is held with its image between requests, so both sizes
// cost about the same. Each size runs in a core of its own, whose processor
// time per request is printed too (the core's whole time, less that of a
// core that served one request, over the other requests). A plain timed
// harness:
//
//   build/default/bench/qd_module_run_bench [requests]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/core_test_support.h"
#include "sys/fs.h"
#include "sys/memory.h"

namespace {

using core::test::CoreSession;
using core::test::Quote;
using Clock = std::chrono::steady_clock;

// A module with its Function V and `filler` other procedures.
std::string ModuleText(int filler) {
  std::string text = "Function V()\n  V = 1\nEnd Function\n";
  for (int i = 0; i < filler; ++i)
    text += "Sub Filler" + std::to_string(i) + "(a, b)\n  Dim s\n  s = a & \"-\" & b\n  If s = \"\" Then s = \"x\"\nEnd Sub\n";
  return text;
}

// Processor time of the ended child processes so far, in microseconds.
double ChildrenCpuUs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// The median and best answer times of the requests, in microseconds.
std::vector<double> TimeRuns(CoreSession& core, const char* name, const std::string& text, int requests) {
  core::test::Answer saved =
      core.Call("app.saveModule", "{\"moduleName\":" + Quote(name) + ",\"code\":" + Quote(text) + "}");
  if (!saved.ok) std::printf("  saving %s answered %s\n", name, saved.raw.c_str());
  const std::string params = "{\"moduleName\":" + Quote(name) + ",\"procName\":\"V\"}";
  std::vector<double> us;
  for (int i = 0; i < requests; ++i) {
    const Clock::time_point start = Clock::now();
    core::test::Answer a = core.Call("module.run", params);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (a.Get("/returnValue") != "1") std::printf("  %s answered %s\n", name, a.raw.c_str());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us.front()};
}

// Runs the requests in a core of its own: answer times and processor time.
void Measure(const char* name, const std::string& text, int requests) {
  auto session = [&](int n) {
    const double before = ChildrenCpuUs();
    std::vector<double> times;
    {
      CoreSession core;
      const std::string path = core.Path("modules.accdb");
      core::test::MakeDatabase(path, {u"CREATE TABLE Items (Id LONG)"});
      core.Open(path);
      times = TimeRuns(core, name, text, n);
    }
    times.push_back(ChildrenCpuUs() - before);
    return times;
  };
  const std::vector<double> one = session(1);
  const std::vector<double> many = session(requests);
  std::printf("module.run of a %6zu-character module   median %8.1f us   best %8.1f us   core cpu %8.1f us/request\n",
              text.size(), many[0], many[1], (many[2] - one[2]) / (requests - 1));
}

}  // namespace

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  // The core is the executable built beside this benchmark's folder.
  setenv("QD_BINARY_DIR", (sys::ExecutableFolder() + "/..").c_str(), 0);
  const int requests = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
  Measure("Small", ModuleText(0), requests);
  Measure("Large", ModuleText(480), requests);
  return 0;
}
