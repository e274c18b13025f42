// Requests stop where their cancel or the end of the host asks, through
// the real core: a long SELECT, a long run of interpreted code and a wait
// for the host's answer, each leaving the database file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "core/core_test_support.h"
#include "sys/clock.h"
#include "sys/fs.h"

namespace core {
namespace {

using test::Answer;
using test::CancelFrame;
using test::CoreSession;
using test::Quote;
using test::RequestFrame;

// A request that would write and then run on: the code opens a transaction,
// adds a row and then waits for its end.
std::string RunParams(const std::string& tail) {
  return "{\"code\":" +
         Quote("Sub Work()\n  Set db = CurrentDb\n  db.BeginTrans\n  db.Execute \"INSERT INTO Items (Id, Grp) VALUES "
               "(999, 0)\"\n" + tail + "End Sub") +
         ",\"procName\":\"Work\"}";
}
constexpr const char* kEndlessLoop = "  Do\n    s = Left(Space(20000) & s, 20000)\n  Loop\n";

class RequestStop : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeJoinItems(path_);
    core_.Open(path_);
    before_ = app::test::ReadWholeFile(path_);
  }
  // The file holds what it held before the request, no journal is left,
  // and the next request runs to its end.
  void ExpectFileAsBefore() {
    EXPECT_EQ(app::test::ReadWholeFile(path_), before_);
    EXPECT_FALSE(sys::FileExists(path_ + ".journal"));
    Answer next = core_.Call("data.queryPage", R"({"source":"Items","limit":5})");
    EXPECT_TRUE(next.ok) << next.raw;
  }
  CoreSession core_;
  std::string path_ = core_.Path("items.accdb");
  std::string before_;
};

TEST_F(RequestStop, PingsAreAnsweredDuringALongSelectAndItsCancelEndsIt) {
  core_.Send(RequestFrame("q", "data.queryPage", "{\"source\":" + Quote(test::kEndlessJoin) + "}"));
  core_.Send(R"({"jsonrpc":"2.0","id":"p","method":"core.ping"})");
  std::optional<std::string> ping = core_.NextFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(app::test::JsonPointer(*ping, "/id"), "p") << *ping;
  Answer cancelled = core_.CallFrame(CancelFrame("q"), "q");
  EXPECT_EQ(cancelled.code, "OPERATION_CANCELLED") << cancelled.raw;
  EXPECT_EQ(cancelled.category, "CANCELLED");
  EXPECT_EQ(cancelled.nativeCode, 18);
  ExpectFileAsBefore();
}

// A cancel that comes before its request starts stops it at once, with the
// same answer as a cancel during the work.
TEST_F(RequestStop, ACancelBeforeTheRequestStopsItAsOneDuringIt) {
  const struct {
    std::string id, method, params;
  } cases[] = {
      {"early-page", "data.queryPage", R"({"source":"Items","limit":5})"},
      {"early-batch", "data.applyChanges", R"({"changes":[{"op":"insert","tableName":"Items","fields":{"Id":998}}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Answer a = core_.CallFrames({CancelFrame(c.id), RequestFrame(c.id, c.method, c.params)}, c.id);
    EXPECT_EQ(a.code, "OPERATION_CANCELLED") << a.raw;
    EXPECT_EQ(a.nativeCode, 18);
    ExpectFileAsBefore();
  }
}

// Stopped code leaves nothing of its transaction behind, also when its own
// error handling would take the stop as one more error to pass over, and
// when it stops while it waits for the user's answer.
TEST_F(RequestStop, ACancelledRunChangesNothingWhereverItIs) {
  const struct {
    std::string id, tail;
    bool whileAsking;  // the cancel comes while the host has not answered the message box
  } cases[] = {
      {"loop", kEndlessLoop, false},
      {"loop-passing-over-errors", std::string("  On Error Resume Next\n") + kEndlessLoop, false},
      {"message-box", "  If MsgBox(\"Keep the new item?\", 4) = 6 Then db.CommitTrans\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string& id = c.id;
    bool asked = false;
    core_.OnHostRequest([&](const std::string& method, const std::string&) {
      asked = method == "ui.msgBox";
      if (asked) core_.Send(CancelFrame(id));
      return std::string();  // no answer: only the cancel ends the wait
    });
    Answer a = c.whileAsking ? core_.CallFrame(RequestFrame(id, "module.run", RunParams(c.tail)), id)
                             : core_.CallFrames({RequestFrame(id, "module.run", RunParams(c.tail)), CancelFrame(id)}, id);
    EXPECT_EQ(a.code, "OPERATION_CANCELLED") << a.raw;
    EXPECT_EQ(a.nativeCode, 18);
    EXPECT_EQ(asked, c.whileAsking);
    ExpectFileAsBefore();
  }
}

// Code that commits a statement of three rows on every pass stops at its
// cancel between statements or inside a commit: what it committed stays,
// whole statements only, the file verifies and takes the next write.
TEST(RequestStopOfCommits, ACancelledRunOfCommittingStatementsKeepsWholeStatements) {
  CoreSession core;
  const std::string path = core.Path("items.accdb");
  test::MakeJoinItems(path);
  core.Open(path);
  const std::string params =
      "{\"code\":" +
      Quote("Sub Fill()\n  i = 1000\n  Do\n    CurrentDb.Execute \"INSERT INTO Items (Id, Grp) VALUES (\" & i & \", 5), "
            "(\" & (i + 1) & \", 5), (\" & (i + 2) & \", 5)\"\n    i = i + 3\n  Loop\nEnd Sub") +
      ",\"procName\":\"Fill\"}";
  core.Send(RequestFrame("fill", "module.run", params));
  sys::SleepMs(400);
  Answer a = core.CallFrame(CancelFrame("fill"), "fill");
  EXPECT_EQ(a.code, "OPERATION_CANCELLED") << a.raw;
  EXPECT_EQ(a.nativeCode, 18);
  EXPECT_FALSE(sys::FileExists(path + ".journal"));

  Answer verified = core.Call("db.verifyOnly");
  ASSERT_TRUE(verified.ok) << verified.raw;
  EXPECT_EQ(verified.Get("/errors"), "0") << verified.raw;
  Answer rows = core.Call("data.queryPage",
                          "{\"source\":\"SELECT COUNT(*) AS N, MIN(Id) AS Lo, MAX(Id) AS Hi FROM Items WHERE Grp = 5\"}");
  ASSERT_TRUE(rows.ok) << rows.raw;
  const int n = std::stoi(rows.Get("/rows/0/values/0"));
  EXPECT_GT(n, 0) << "nothing was committed in 400 ms";
  EXPECT_EQ(n % 3, 0) << rows.raw;
  if (n > 0) {
    EXPECT_EQ(rows.Get("/rows/0/values/1"), "1000");
    EXPECT_EQ(std::stoi(rows.Get("/rows/0/values/2")), 1000 + n - 1) << rows.raw;
  }
  Answer next = core.Call("data.applyChanges",
                          R"({"changes":[{"op":"insert","tableName":"Items","fields":{"Id":1,"Grp":9}}]})");
  EXPECT_TRUE(next.ok) << next.raw;
}

// The host's end stops what the core serves: it ends, and the file is as
// it was, with no journal left beside it.
TEST(RequestStopOnHostExit, TheHostsEndEndsTheCoreDuringASelectOrARun) {
  const struct {
    const char* name;
    std::string method, params;
  } cases[] = {
      {"a long SELECT", "data.queryPage", "{\"source\":" + Quote(test::kEndlessJoin) + "}"},
      {"a run holding a transaction", "module.run", RunParams(kEndlessLoop)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t host = app::test::Spawn({"sleep", "120"}, {});
    {
      CoreSession core({}, host);
      const std::string path = core.Path("items.accdb");
      test::MakeJoinItems(path);
      core.Open(path);
      const std::string before = app::test::ReadWholeFile(path);
      core.Send(RequestFrame("long", c.method, c.params));
      ASSERT_NE(core.Call("core.ping").raw.find("alive"), std::string::npos);
      ::kill(host, SIGKILL);
      ::waitpid(host, nullptr, 0);
      int status = 0;
      ASSERT_TRUE(core.Ended(10000, &status)) << "the core outlived its host";
      EXPECT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(app::test::ReadWholeFile(path), before);
      EXPECT_FALSE(sys::FileExists(path + ".journal"));
    }
  }
}

}  // namespace
}  // namespace core
