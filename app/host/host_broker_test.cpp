// The broker against the real core binary and against the scripted core of
// host_main_test.cpp, with scripted dialogs.
#include "app/host/host_broker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/host/host_test_support.h"
#include "app/id_rule_test_support.h"
#include "automation/text.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "ui/scripted_dialogs.h"

namespace app {
namespace {

using rt::U;

std::string CoreBinary() {
  if (const char* dir = std::getenv("QD_BINARY_DIR")) return std::string(dir) + "/app/quorindale";
  return sys::ExecutableFolder() + "/../quorindale";
}

std::string Narrow(const std::u16string& s) { return rt::Utf16ToUtf8(s); }

// Sets QD_FAKE_CORE for the cores started in the scope.
struct FakeCore {
  explicit FakeCore(const char* mode) { ::setenv("QD_FAKE_CORE", mode, 1); }
  ~FakeCore() { ::unsetenv("QD_FAKE_CORE"); }
};

TEST(HostJsonField, FirstStringMemberRawOrEmpty) {
  struct Case {
    const char16_t* json;
    const char16_t* key;
    const char16_t* want;
  } cases[] = {
      {uR"({"id":"42","params":{"id":"7"}})", u"id", u"42"},
      {uR"({"params":{"id":"7"},"id":"42"})", u"id", u"7"},  // first match anywhere
      {uR"({"id":42,"method":"m"})", u"id", u""},            // numbers are not found
      {uR"({"id" : "x"})", u"id", u""},                     // blanks around the colon
      {uR"({"p":"a\"b"})", u"p", u"a\\"},                   // raw, cut at the escaped quote
      {uR"({"p":""})", u"p", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(QDHostBroker::HostJsonField(c.json, c.key), c.want) << Narrow(c.json);
  EXPECT_EQ(QDHostBroker::JsonEsc(u"a\tb\x01\"\\\r\n"), u"a\\tb\\u0001\\\"\\\\\\r\\n");
  EXPECT_EQ(QDHostBroker::FileDisplayName(u"/srv/d b/x.accdb"), u"x.accdb");
  EXPECT_EQ(QDHostBroker::FileDisplayName(u"C:\\d\\y.mdb"), u"y.mdb");
  EXPECT_EQ(QDHostBroker::FileDisplayName(u"plain"), u"plain");
}

TEST(HostBroker, NeverStartedAnswersCoreDisconnectedAndPickersStillWork) {
  ui::ScriptedDialogs dialogs;
  QDHostBroker broker(dialogs);
  broker.ShutdownCore();  // nothing to do
  EXPECT_FALSE(broker.IsCoreConnected());
  EXPECT_EQ(broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"a1","method":"host.pickFolder"})"),
            uR"({"jsonrpc":"2.0","id":"a1","result":{"ok":false,"error":{"code":"CORE_DISCONNECTED",)"
            uR"("message":"QuorindaleCore not running: "}}})");
  EXPECT_EQ(broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"a2","method":"host.pickCsvSave"})"),
            uR"({"jsonrpc":"2.0","id":"a2","result":{"ok":true,"data":{"cancelled":true}}})");
  ASSERT_EQ(dialogs.fileCalls.size(), 1u);
  EXPECT_TRUE(dialogs.fileCalls[0].save);
  EXPECT_EQ(dialogs.fileCalls[0].title, u"Export CSV File");
  EXPECT_EQ(dialogs.fileCalls[0].defaultExtension, u"csv");
}

TEST(HostBroker, RealCoreAnswersRelayedRequestsAndSeesPickedPaths) {
  ui::ScriptedDialogs dialogs;
  QDHostBroker broker(dialogs);
  ASSERT_TRUE(broker.StartCore(U(CoreBinary()))) << Narrow(broker.LastError());
  EXPECT_EQ(broker.CoreBuild(), u"" QD_VERSION);
  ASSERT_EQ(broker.SessionId().size(), 32u);
  EXPECT_EQ(broker.PipeName(), u"\\\\.\\pipe\\Quorindale." + broker.SessionId());
  std::u16string tag = broker.SessionId().substr(0, 8);

  std::u16string pong = broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"r1","method":"core.ping","params":{}})");
  EXPECT_NE(pong.find(uR"("id":"r1")"), std::u16string::npos) << Narrow(pong);
  EXPECT_NE(pong.find(uR"("alive":true)"), std::u16string::npos) << Narrow(pong);
  // The id rule, as the core keeps it (app/core_process_test.cpp): the same
  // requests get the same answers, refused ones without reaching the core.
  for (const test::IdRuleCase& c : test::IdRuleCases())
    EXPECT_EQ(Narrow(broker.HandleWebMessage(U(c.request))), c.answer) << c.request;
  EXPECT_TRUE(broker.IsCoreConnected());  // the id-less core.shutdown was not relayed
  // A request that names no method, or no JSON at all: answered at once
  // instead of waiting for ever.
  EXPECT_NE(broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"m"})").find(u"names no method"), std::u16string::npos);
  EXPECT_EQ(broker.HandleWebMessage(uR"({"id":"j","method":"x",})"),
            uR"({"jsonrpc":"2.0","id":"j","error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_NE(broker.HandleWebMessage(u"").find(u"-32700"), std::u16string::npos);

  // Picks: lower-case method name, tokens counted per broker, cancel issues none.
  dialogs.fileAnswers = {u"/data/my dir/back\\slash \"q\".accdb", u"", u"/data/b.csv"};
  std::u16string picked = broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"p1","method":"host.pickdatabase"})");
  EXPECT_EQ(picked, uR"({"jsonrpc":"2.0","id":"p1","result":{"ok":true,"data":{"cancelled":false,"fileRef":"tok_1_)" +
                        tag + uR"(","displayName":"slash \"q\".accdb"}}})");
  EXPECT_EQ(dialogs.fileCalls.at(0).title, u"Open Dedodu Database");
  EXPECT_FALSE(dialogs.fileCalls.at(0).save);
  EXPECT_NE(broker.HandleWebMessage(uR"({"id":"p2","method":"host.pickOpenAccdb"})").find(uR"("cancelled":true)"),
            std::u16string::npos);
  EXPECT_NE(broker.HandleWebMessage(uR"({"id":"p3","method":"host.pickCsvOpen"})").find(u"tok_2_" + tag),
            std::u16string::npos);

  // Tokens anywhere in a relayed request become the escaped path; TOK_ and
  // unknown tokens stay.
  std::u16string t1 = u"tok_1_" + tag;
  EXPECT_EQ(broker.LookupFileToken(u"TOK_1_" + tag), u"/data/my dir/back\\slash \"q\".accdb");
  EXPECT_EQ(broker.ResolveFileTokens(u"{\"a\":\"" + t1 + u"\",\"b\":[\"TOK_1_" + tag + u"\",\"tok_9_x\",\"" + t1 + u"\"]}"),
            u"{\"a\":\"/data/my dir/back\\\\slash \\\"q\\\".accdb\",\"b\":[\"TOK_1_" + tag +
                u"\",\"tok_9_x\",\"/data/my dir/back\\\\slash \\\"q\\\".accdb\"]}");

  // The core receives the path: its log shows what the page sent as a token.
  std::u16string logged = broker.HandleWebMessage(
      u"{\"jsonrpc\":\"2.0\",\"id\":\"d1\",\"method\":\"diag.logClientError\",\"params\":{\"level\":\"WARN\","
      u"\"source\":\"tok\",\"message\":\"tok_2_" + tag + u"\"}}");
  EXPECT_NE(logged.find(uR"("logged":true)"), std::u16string::npos) << Narrow(logged);
  EXPECT_NE(test::ReadCrashLog().find("[WARN] [CORE] [UI:tok] /data/b.csv"), std::string::npos);

  pid_t core = broker.CorePid();
  broker.ShutdownCore();
  EXPECT_FALSE(broker.IsCoreConnected());
  EXPECT_TRUE(sys::WaitChild(core, 10000, nullptr));  // the core stopped on its own
  EXPECT_NE(broker.HandleWebMessage(uR"({"id":"z","method":"core.ping"})").find(u"CORE_DISCONNECTED"),
            std::u16string::npos);
}

TEST(HostBroker, HelloChecks) {
  struct Case {
    const char* mode;
    bool ok;
    std::u16string error;
  } cases[] = {
      {"upper", true, u""},
      {"unquoted", false, u"Unexpected hello frame: core.hello " + std::u16string(80 - 11, u'x')},
      {"badtoken", false, u"Core hello carried a wrong session token"},
  };
  for (const Case& c : cases) {
    FakeCore fake(c.mode);
    ui::ScriptedDialogs dialogs;
    QDHostBroker broker(dialogs);
    EXPECT_EQ(broker.StartCore(u"/no/such/binary"), c.ok) << c.mode;  // a missing path: this executable
    EXPECT_EQ(broker.LastError(), c.error) << c.mode;
    EXPECT_EQ(broker.IsCoreConnected(), c.ok) << c.mode;
    if (c.ok) {
      EXPECT_EQ(broker.CoreBuild(), u"FAKE");
    }
    broker.ShutdownCore();
    sys::WaitChild(broker.CorePid(), 10000, nullptr);
  }
}

TEST(HostBroker, UiRequestsAnsweredWhileWaitingAndCoreLoss) {
  FakeCore fake("script");
  ui::ScriptedDialogs dialogs;
  dialogs.messageAnswers = {7};
  dialogs.inputAnswers = {u"typed \"x\"\t"};
  QDHostBroker broker(dialogs);
  ASSERT_TRUE(broker.StartCore(u"")) << Narrow(broker.LastError());
  EXPECT_EQ(broker.CoreBuild(), u"");  // a hello without coreBuild still starts

  std::u16string answer = broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"req-1","method":"test.ui"})");
  // The first frame with the request's id (any case) comes back unchanged;
  // the notification and the other answer were dropped.
  ASSERT_EQ(answer.rfind(uR"({"jsonrpc":"2.0","id":"REQ-1","result":{"ok":true,"got":")", 0), 0u) << Narrow(answer);
  EXPECT_NE(answer.find(uR"(\"id\":\"s-1\",\"result\":{\"button\":7})"), std::u16string::npos) << Narrow(answer);
  EXPECT_NE(answer.find(uR"(\"id\":\"s-2\",\"result\":{\"value\":\"typed \\\"x\\\"\\t\"})"), std::u16string::npos)
      << Narrow(answer);
  EXPECT_NE(answer.find(uR"(\"id\":\"s-3\",\"result\":{\"ok\":true})"), std::u16string::npos) << Narrow(answer);
  // The box got the core's style and unescaped texts; the id-less request got none.
  ASSERT_EQ(dialogs.messageCalls.size(), 1u);
  EXPECT_EQ(dialogs.messageCalls[0].prompt, u"line\nnext \"q\"");
  EXPECT_EQ(dialogs.messageCalls[0].title, u"T\tab");
  EXPECT_EQ(dialogs.messageCalls[0].style, 292);
  ASSERT_EQ(dialogs.inputCalls.size(), 1u);
  EXPECT_EQ(dialogs.inputCalls[0].title, u"Quorindale Studio");
  EXPECT_EQ(dialogs.inputCalls[0].defaultText, u"");

  // The core dies while the host waits, and stays gone: that request and
  // every later one are told so, with how it ended and what to do.
  const std::u16string notRunning = u"QuorindaleCore not running: the core process (pid " +
                                    rt::Utf8ToUtf16(std::to_string(broker.CorePid())) +
                                    u") ended with exit code 0. Close the window and start Quorindale Studio again "
                                    u"for a new core.";
  std::u16string lost = broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"d","method":"test.die"})");
  EXPECT_EQ(lost, uR"({"jsonrpc":"2.0","id":"d","result":{"ok":false,"error":{"code":"CORE_DISCONNECTED",)"
                  uR"("message":")" + notRunning + u"\"}}}");
  std::u16string again = broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"e","method":"test.echo"})");
  EXPECT_NE(again.find(notRunning), std::u16string::npos) << Narrow(again);
  EXPECT_TRUE(broker.CoreLost());
  EXPECT_FALSE(broker.WatchCore());  // already seen
  // The host says how the core ended, once.
  const std::string log = test::ReadCrashLog();
  const std::string line = "[ERROR] [HOST] [QDHostBroker] Lost the connection to the core: the core process (pid " +
                           std::to_string(broker.CorePid()) + ") ended with exit code 0.\r\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST(HostBroker, ACoreThatEndsWhileNothingWaitsIsSeenByTheWatch) {
  FakeCore fake("script");
  ui::ScriptedDialogs dialogs;
  QDHostBroker broker(dialogs);
  ASSERT_TRUE(broker.StartCore(u"")) << Narrow(broker.LastError());
  EXPECT_FALSE(broker.WatchCore());  // it runs
  ASSERT_NE(broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"q","method":"test.quit"})").find(uR"("ok":true)"),
            std::u16string::npos);
  // No request is waiting when it ends.
  bool seen = false;
  for (int i = 0; i < 400 && !seen; ++i) {
    seen = broker.WatchCore();
    if (!seen) sys::SleepMs(10);
  }
  ASSERT_TRUE(seen);
  EXPECT_FALSE(broker.IsCoreConnected());
  EXPECT_EQ(broker.LastError(),
            u"the core process (pid " + rt::Utf8ToUtf16(std::to_string(broker.CorePid())) + u") ended with exit code 3");
  EXPECT_NE(test::ReadCrashLog().find("Lost the connection to the core: the core process (pid " +
                                      std::to_string(broker.CorePid()) + ") ended with exit code 3.\r\n"),
            std::string::npos);
  EXPECT_NE(broker.HandleWebMessage(uR"({"jsonrpc":"2.0","id":"n","method":"core.ping"})")
                .find(u"QuorindaleCore not running: the core process"),
            std::u16string::npos);
}

}  // namespace
}  // namespace app
