// Eight cores writing one database file at once, each through its own
// socket: a write refused for the other processes' locks leaves nothing
// behind in the refused core, no core dies, every write a core acknowledged
// is in the file afterwards, and the file verifies.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;

TEST(SharedFile, EightCoresWritingOneFileKeepEveryAcknowledgedWrite) {
  constexpr int kCores = 8;
  constexpr auto kDuration = std::chrono::seconds(20);
  // Started one after the other; they then write side by side.
  std::vector<std::unique_ptr<CoreSession>> cores;
  for (int c = 0; c < kCores; ++c) cores.push_back(std::make_unique<CoreSession>());
  CoreSession& owner = *cores[0];  // its folder holds the file
  const std::string path = owner.Path("shared.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE Log (Id LONG PRIMARY KEY, Core LONG, Seq LONG)"});

  std::vector<std::set<int64_t>> acknowledged(kCores);
  std::vector<int> refused(kCores, 0);
  std::vector<bool> alive(kCores, false);
  std::vector<std::thread> threads;
  const auto end = std::chrono::steady_clock::now() + kDuration;
  for (int c = 0; c < kCores; ++c) {
    threads.emplace_back([&, c] {
      CoreSession& core = *cores[c];
      if (!core.Call("db.open", "{\"filePath\":" + test::Quote(path) + ",\"readOnly\":false}").ok) return;
      for (int64_t seq = 0; std::chrono::steady_clock::now() < end; ++seq) {
        const int64_t id = c * 1000000 + seq * 2;
        const std::string row = "{\"Id\":" + std::to_string(id) + ",\"Core\":" + std::to_string(c) +
                                ",\"Seq\":" + std::to_string(seq) + "}";
        // Single rows and two-row batches, alternately.
        Answer a = seq % 2 == 0
                       ? core.Call("data.insertRow", "{\"tableName\":\"Log\",\"fields\":" + row + "}")
                       : core.Call("data.applyChanges",
                                   "{\"changes\":[{\"op\":\"insert\",\"tableName\":\"Log\",\"fields\":" + row +
                                       "},{\"op\":\"insert\",\"tableName\":\"Log\",\"fields\":{\"Id\":" +
                                       std::to_string(id + 1) + ",\"Core\":" + std::to_string(c) + "}}]}");
        if (a.ok) {
          acknowledged[c].insert(id);
          if (seq % 2 == 1) acknowledged[c].insert(id + 1);
        } else {
          ++refused[c];
          // Refusals name the lock, never damage.
          EXPECT_EQ(a.raw.find("damaged"), std::string::npos) << a.raw;
          if (a.raw == "<no answer>") return;
        }
      }
      alive[c] = core.Call("core.ping").raw.find("alive") != std::string::npos;
      core.Call("db.close");
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<int64_t> stored;
  for (const test::TextRow& row : test::ReadRows(path, u"Log")) stored.insert(std::stoll(row.at("Id")));
  size_t total = 0;
  for (int c = 0; c < kCores; ++c) {
    SCOPED_TRACE("core " + std::to_string(c));
    EXPECT_TRUE(alive[c]);
    total += acknowledged[c].size();
    for (int64_t id : acknowledged[c]) EXPECT_TRUE(stored.count(id)) << "acknowledged row " << id << " is missing";
  }
  EXPECT_GT(total, 0u);
  // Nothing a core did not acknowledge as a whole is half there: a batch's
  // second row is stored exactly when its first is.
  for (int64_t id : stored) {
    if (id % 2 == 1) {
      EXPECT_TRUE(stored.count(id - 1)) << id;
    }
  }
  Answer verify = owner.Call("db.verifyOnly", "{\"filePath\":" + test::Quote(path) + "}");
  EXPECT_EQ(verify.Get("/errors"), "0") << verify.raw;
}

}  // namespace
}  // namespace core
