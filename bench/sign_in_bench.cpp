// Sign-in through the real core: a wrong password for a known name, an
// unknown name and a right password should cost the same, so that the time
// of an answer tells nothing about which names have accounts. The growing
// delay after failures is set out of reach here, so every attempt is checked.
//
//   build/default/bench/qd_sign_in_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "core/core_test_support.h"
#include "sys/fs.h"
#include "sys/memory.h"

namespace {

using core::test::CoreSession;
using core::test::Quote;

CoreSession& Core() {
  static std::unique_ptr<CoreSession> core = [] {
    auto c = std::make_unique<CoreSession>(std::vector<std::string>{"QUORINDALE_LOGIN_FREE_ATTEMPTS=2147483647"});
    const std::string path = c->Path("bench.accdb");
    core::test::MakeDatabase(path, {u"CREATE TABLE Items (Id LONG)"});
    c->Open(path);
    c->Call("security.saveUser", R"({"username":"boss","role":"Admin","password":"s3cret-pass"})");
    c->Call("security.saveUser", R"({"username":"clerk","role":"Viewer","password":"view-pass"})");
    return c;
  }();
  return *core;
}

void SignIn(benchmark::State& state, const char* user, const char* password) {
  CoreSession& core = Core();
  const std::string params = "{\"username\":" + Quote(user) + ",\"password\":" + Quote(password) + "}";
  for (auto _ : state) benchmark::DoNotOptimize(core.Call("security.login", params));
}

void BM_SignInKnownNameWrongPassword(benchmark::State& state) { SignIn(state, "clerk", "guess"); }
void BM_SignInUnknownName(benchmark::State& state) { SignIn(state, "nobody", "guess"); }
void BM_SignInRightPassword(benchmark::State& state) { SignIn(state, "clerk", "view-pass"); }
BENCHMARK(BM_SignInKnownNameWrongPassword);
BENCHMARK(BM_SignInUnknownName);
BENCHMARK(BM_SignInRightPassword);

}  // namespace

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  // The core is the executable built beside this benchmark's folder.
  setenv("QD_BINARY_DIR", (sys::ExecutableFolder() + "/..").c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
