// The real core process, started the way the host starts it, against a test
// host that owns the socket and speaks frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core_main.h"
#include "app/id_rule_test_support.h"
#include "app/pipe_test_support.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "sys/socket.h"

using app::test::CoreBinary;
using app::test::ReadCoreFrame;
using app::test::SendFrame;
using app::test::SendRaw;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& errFile = {}) {
  return app::test::Spawn(args, app::test::Environment({"LOCALAPPDATA="}, extraEnv), {}, errFile);
}

std::string Pointer(const std::string& json, const char* pointer) { return app::test::JsonPointer(json, pointer); }

const std::string kCapabilities =
    R"("db.open","db.close","db.verifyOnly","db.backup","db.compact","db.smartCompact","db.exportBundle",)"
    R"("db.splitDatabase","link.list","link.inspectSource","link.attach","link.refresh","schema.listTables",)"
    R"("schema.getTable","schema.createTable","schema.alterTable","schema.dropTable","schema.createIndex",)"
    R"("schema.dropIndex","data.queryPage","data.insertRow","data.updateRowByKey","data.deleteRowByKey",)"
    R"("data.applyChanges","data.exportDelimited","data.importDelimited","sql.describe","query.list",)"
    R"("query.getDef","query.saveDef","query.deleteDef","query.validate","query.executeCommand","rel.list",)"
    R"("rel.create","rel.alter","rel.delete","expr.eval","module.run","module.listProcs","app.listObjects",)"
    R"("app.getForm","app.saveForm","app.getReport","app.saveReport","app.getModule","app.saveModule",)"
    R"("app.deleteObject","app.getConfig","app.saveConfig","app.packToDb","app.unpackFromDb",)"
    R"("app.exportProtected","app.listSnapshots","app.getSnapshot","app.restoreSnapshot","form.openSession",)"
    R"("form.closeSession","form.triggerEvent","security.getStatus","security.login","security.logout",)"
    R"("security.listUsers","security.saveUser","security.deleteUser","security.disable","diag.getReport",)"
    R"("diag.logClientError","attach.list","attach.get","attach.add","attach.delete","diag.clearLog","op.cancel")";

// Starts a core connected to a socket of the test; the crash log goes to a
// private LOCALAPPDATA whose folder the test makes, as the host would.
class CoreProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = folder_.path() + "/QuorindaleStudio/logs";
    std::filesystem::create_directories(logs_);
  }
  void TearDown() override {
    if (core_ > 0 && !exited_) sys::KillChild(core_);
    if (parent_ > 0) {
      ::kill(parent_, SIGKILL);
      ::waitpid(parent_, nullptr, 0);
    }
  }

  // Listens on pipeName, starts the core and accepts it.
  void Start(const std::string& pipeName, const std::string& session, pid_t parentPid) {
    server_.Listen(sys::PipeSocketPath(pipeName));
    core_ = Spawn({CoreBinary(), "--pipe", pipeName, "--session", session, "--parent", std::to_string(parentPid)},
                  frameTimeout_.empty() ? std::vector<std::string>{"LOCALAPPDATA=" + folder_.path()}
                                        : std::vector<std::string>{"LOCALAPPDATA=" + folder_.path(), frameTimeout_},
                  folder_.path() + "/stderr.txt");
    auto conn = server_.AcceptOne(10000, ::getuid(), core_);
    ASSERT_TRUE(conn) << "the core did not connect";
    host_ = std::move(*conn);
  }

  // The hello exchange; returns the core's hello.
  std::string Hello(const std::string& hostHello = R"({"jsonrpc":"2.0","method":"host.hello","params":{"maxFrameBytes":16777216,"heartbeatMs":5000}})") {
    auto hello = ReadCoreFrame(host_);
    EXPECT_TRUE(hello);
    SendFrame(host_, hostHello);
    return hello.value_or("");
  }

  // A busy machine may take long over a frame of many megabytes: the wait
  // is generous, the test is about the answer, not its speed.
  std::string Call(const std::string& request, uint32_t timeoutMs = 10000) {
    SendFrame(host_, request);
    return ReadCoreFrame(host_, timeoutMs).value_or("<no answer>");
  }

  // True when the core ended with exit code 0 within 10 s.
  bool EndsCleanly() { return EndsWith(0); }
  // A broken stream ends the core with its own exit code and one log line.
  bool EndsWithLostStream() {
    const bool ended = EndsWith(app::kCoreExitStreamLost);
    EXPECT_NE(Log().find("] [ERROR] [CORE] [RunCore] The connection to the host broke"), std::string::npos) << Log();
    return ended;
  }
  // True when the core ended with that exit code within 10 s.
  bool EndsWith(int code) {
    int status = 0;
    if (!sys::WaitChild(core_, 10000, &status)) return false;
    exited_ = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
  }
  std::string Stderr() const { return app::test::ReadWholeFile(folder_.path() + "/stderr.txt"); }

  std::string Log() const { return app::test::ReadWholeFile(logs_ + "/crash.log"); }

  // Frames of many megabytes may take long on a busy machine: the core
  // waits for the rest of a frame as long as a test waits for an answer.
  // Empty: the core's own time-out.
  std::string frameTimeout_ = "QD_FRAME_TIMEOUT_MS=120000";
  app::test::TempFolder folder_;
  std::string logs_;
  sys::LocalServer server_;
  sys::LocalConnection host_;
  pid_t core_ = 0;
  pid_t parent_ = 0;
  bool exited_ = false;
};

TEST_F(CoreProcess, HandshakeControlMethodsAndShutdown) {
  Start("\\\\.\\pipe\\Quorindale.0123456789abcdef0123456789abcdef" + std::to_string(::getpid()),
        "0123456789abcdef0123456789abcdef", ::getpid());
  std::string hello = Hello(R"({"jsonrpc":"2.0","method":"HOST.HELLO","params":{}})");
  EXPECT_EQ(hello,
            R"({"jsonrpc":"2.0","method":"core.hello","params":{"protocol":"qd-bridge/1","apiVersion":1,)"
            R"("coreBuild":")" QD_VERSION R"(","sessionToken":"0123456789abcdef0123456789abcdef","capabilities":[)" +
                kCapabilities + R"(],"maxFrameBytes":16777216}})");

  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":7,"method":"core.ping","params":{},"meta":{"operationId":"op-p"}})"),
            R"({"jsonrpc":"2.0","id":"7","result":{"ok":true,"data":{"alive":true},"meta":{"durationMs":0,"operationId":""}}})");
  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"v","method":"API.getVersion","meta":{"operationId":"op-v"}})"),
            R"({"jsonrpc":"2.0","id":"v","result":{"ok":true,"data":{"protocol":"qd-bridge/1","apiVersion":1,"engine":"Quorindale Native","coreBuild":")" QD_VERSION R"("},"meta":{"durationMs":0,"operationId":"op-v"}}})");
  EXPECT_NE(Call(R"({"jsonrpc":"2.0","id":"c","method":"Db.GetCapabilities"})")
                .find(R"("data":{"readOnlyDefault":true,"keysetPagination":true,"offsetPagination":true,"optimisticConcurrency":true,"atomicApplyChanges":true,"defaultPageSize":200,"maxPageSize":5000,"dateFormat":"naive-iso8601"},"meta":{"durationMs":)"),
            std::string::npos);
  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"u","method":"db.frobnicate"})"),
            R"({"jsonrpc":"2.0","id":"u","error":{"code":-32601,"message":"Method not found: db.frobnicate"}})");
  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"x","method":"op.cancel","params":{"operationId":"op-9"}})"),
            R"({"jsonrpc":"2.0","id":"x","result":{"ok":true,"data":{"accepted":true,"state":"cancelling"},"meta":{"durationMs":0,"operationId":""}}})");
  // The executable's entry plugs the core's handlers in: db.open is served.
  const std::string open =
      Call(R"({"jsonrpc":"2.0","id":"o","method":"db.open","params":{"filePath":"/nonexistent/x.accdb"}})");
  EXPECT_EQ(Pointer(open, "/result/error/code"), "OPEN_FAILED") << open;
  EXPECT_EQ(Pointer(open, "/result/error/source"), "QuorindaleCore.HandleDbOpen");

  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"s","method":"core.shutdown","params":{}})"),
            R"({"jsonrpc":"2.0","id":"s","result":{"ok":true,"data":{"shuttingDown":true},"meta":{"durationMs":0,"operationId":""}}})");
  EXPECT_TRUE(EndsCleanly());
  // The log holds the failed open only: no activity, and never the session token.
  const std::string log = Log();
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
  EXPECT_NE(log.find("] [ERROR] [CORE] [QuorindaleCore.HandleDbOpen [OPEN_FAILED]] "), std::string::npos) << log;
}

TEST_F(CoreProcess, DiagnosticsMethods) {
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  EXPECT_TRUE(Call(R"({"jsonrpc":"2.0","id":"l","method":"diag.logClientError","params":{"message":"Boom\nhere","stack":")" +
                   std::string(1000, 's') + R"("}})")
                  .starts_with(R"({"jsonrpc":"2.0","id":"l","result":{"ok":true,"data":{"logged":true},"meta")"));
  Call(R"({"jsonrpc":"2.0","id":"l2","method":"diag.logClientError","params":{"level":" warn ","source":"Grid","message":"m"}})");
  std::string log = Log();
  EXPECT_NE(log.find("] [ERROR] [CORE] [UI:UI] Boom | here | Stack: " + std::string(600, 's') + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("] [WARN] [CORE] [UI:Grid] m\r\n"), std::string::npos);

  std::string report = Call(R"({"jsonrpc":"2.0","id":"r","method":"diag.getReport","params":{"maxLines":2.5}})");
  std::string logPath = logs_ + "/crash.log";
  EXPECT_NE(report.find(R"({"ok":true,"data":{"coreBuild":")" QD_VERSION R"(","engineVersion":"Not Initialized","dbOpen":false,"dbFile":"","readOnly":true,"securityEnabled":false,"currentUser":"","currentRole":"Admin","logPath":")" +
                        logPath + R"(","logSizeBytes":)"),
            std::string::npos)
      << report;
  // Two pieces: the last line and the empty piece after its line end.
  std::string tail = Pointer(report, "/result/data/logTail");
  EXPECT_TRUE(tail.ends_with("] [WARN] [CORE] [UI:Grid] m\n")) << tail;
  EXPECT_EQ(tail.find('\n'), tail.size() - 1);

  EXPECT_TRUE(Call(R"({"jsonrpc":"2.0","id":"c","method":"diag.clearLog"})")
                  .starts_with(R"({"jsonrpc":"2.0","id":"c","result":{"ok":true,"data":{"cleared":true},"meta")"));
  EXPECT_EQ(Log(), "");  // clearing is no warning: nothing is written
  Call(R"({"jsonrpc":"2.0","id":"l3","method":"diag.logClientError","params":{"level":"info","message":"dropped"}})");
  EXPECT_EQ(Log(), "");
  report = Call(R"({"jsonrpc":"2.0","id":"r2","method":"diag.getReport"})");
  EXPECT_EQ(Pointer(report, "/result/data/logTail"), "");
  EXPECT_EQ(Pointer(report, "/result/data/logSizeBytes"), "0");
}

TEST_F(CoreProcess, TheLargestFrameIsServedAndBadLengthsEndTheCore) {
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  std::string head = R"({"jsonrpc":"2.0","id":"big","method":"core.ping","params":{"pad":")";
  std::string tail = R"("}})";
  std::string big = head + std::string(16777216 - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(big.size(), 16777216u);
  EXPECT_EQ(Call(big), R"({"jsonrpc":"2.0","id":"big","result":{"ok":true,"data":{"alive":true},"meta":{"durationMs":0,"operationId":""}}})");

  SendRaw(host_, app::test::HeaderBytes(16777217));
  EXPECT_TRUE(EndsWithLostStream());
}

TEST_F(CoreProcess, EmptyFrameAndHangUpEndTheCore) {
  Start(folder_.path() + "/a.sock", "tok", ::getpid());
  Hello();
  SendRaw(host_, app::test::HeaderBytes(0));
  EXPECT_TRUE(EndsWithLostStream());

  server_.Close();
  exited_ = false;
  Start(folder_.path() + "/b.sock", "tok", ::getpid());
  Hello();
  host_.Close();
  EXPECT_TRUE(EndsWithLostStream());
}

TEST_F(CoreProcess, TheParentsExitEndsTheCore) {
  parent_ = Spawn({"sleep", "30"}, {});
  Start(folder_.path() + "/core.sock", "tok", parent_);
  Hello();
  ASSERT_NE(Call(R"({"jsonrpc":"2.0","id":"p","method":"core.ping"})").find("alive"), std::string::npos);
  ::kill(parent_, SIGKILL);
  ::waitpid(parent_, nullptr, 0);
  parent_ = 0;
  EXPECT_TRUE(EndsCleanly());  // the pipe is still open: only the watch ends it
  EXPECT_EQ(Log(), "");
}

TEST_F(CoreProcess, AFirstFrameOtherThanTheHelloFailsTheHandshake) {
  // A full log is set aside by the core's first line.
  { std::ofstream(logs_ + "/crash.log", std::ios::binary) << std::string(2097153, 'x'); }
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello(R"({"jsonrpc":"2.0","id":"1","method":"core.ping","params":{"note":"host.hello"}})");
  EXPECT_TRUE(EndsWith(1));
  EXPECT_EQ(std::filesystem::file_size(logs_ + "/crash.prev.log"), 2097153u);
  std::string log = Log();
  EXPECT_TRUE(log.ends_with("] [ERROR] [CORE] [RunCore] Protocol handshake failed.\r\n")) << log;
  EXPECT_LT(log.size(), 1000u);  // a fresh file
}

TEST_F(CoreProcess, AStalledFrameOrASilentHostEndsTheCore) {
  // The header arrived, the payload stops: the frame time-out of the core
  // (one second) ends it.
  frameTimeout_.clear();
  Start(folder_.path() + "/a.sock", "tok", ::getpid());
  Hello();
  SendRaw(host_, app::test::HeaderBytes(100) + R"({"jsonrpc":"2.0","id")");
  EXPECT_TRUE(EndsWithLostStream());

  // A host that accepts and never sends its hello.
  server_.Close();
  exited_ = false;
  Start(folder_.path() + "/b.sock", "tok", ::getpid());
  ASSERT_TRUE(ReadCoreFrame(host_));
  EXPECT_TRUE(EndsWith(1));
  EXPECT_TRUE(Log().ends_with("] [ERROR] [CORE] [RunCore] Protocol handshake failed.\r\n")) << Log();
  EXPECT_NE(Stderr().find("the host did not answer the handshake"), std::string::npos) << Stderr();
}

TEST_F(CoreProcess, TheParentsExitEndsAWaitForRoomInThePipe) {
  parent_ = Spawn({"sleep", "30"}, {});
  Start(folder_.path() + "/core.sock", "tok", parent_);
  Hello();
  // An answer far larger than the pipe holds, to a host that stops reading.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"w","method":")" + std::string(4 << 20, 'w') + R"("})");
  for (int i = 0; i < 500 && host_.Available() == 0; ++i) sys::SleepMs(10);
  ASSERT_GT(host_.Available(), 0u) << "the core did not start its answer";
  ::kill(parent_, SIGKILL);
  ::waitpid(parent_, nullptr, 0);
  parent_ = 0;
  EXPECT_TRUE(EndsCleanly());
}

TEST_F(CoreProcess, AnswersOverTheFrameLimitBecomeErrorsWithTheirIds) {
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  std::string controls;
  for (int i = 0; i < 1000000; ++i) controls += "\\u0001";
  for (const char* id : {"c1", "c2", "c3"})
    ASSERT_NE(Call(std::string(R"({"jsonrpc":"2.0","id":")") + id +
                   R"(","method":"diag.logClientError","params":{"message":")" + controls + R"("}})")
                  .find(R"("logged":true)"),
              std::string::npos);
  // The tail is cut by size, so the report travels.
  std::string report = Call(R"({"jsonrpc":"2.0","id":"r","method":"diag.getReport","params":{}})");
  ASSERT_NE(report.find(R"({"jsonrpc":"2.0","id":"r","result":{"ok":true,)"), std::string::npos) << report.substr(0, 200);
  std::string tail = Pointer(report, "/result/data/logTail");
  EXPECT_GT(tail.size(), 0u);
  EXPECT_LE(tail.size(), 1048576u);

  // An unknown method of 16 MB cannot be echoed back whole.
  std::string head = R"({"jsonrpc":"2.0","id":"huge","method":")", end = R"("})";
  std::string huge = head + std::string(16777216 - head.size() - end.size(), 'm') + end;
  std::string answer = Call(huge, 120000);
  EXPECT_TRUE(answer.starts_with(
      R"({"jsonrpc":"2.0","id":"huge","result":{"ok":false,"error":{"code":"RESPONSE_TOO_LARGE","nativeCode":0,"category":"INTERNAL","source":"QuorindaleCore.SendAnswerFrame","message":"The answer of 16777)"))
      << answer.substr(0, 300);
  EXPECT_NE(Call(R"({"jsonrpc":"2.0","id":"p","method":"core.ping"})").find("alive"), std::string::npos);
  EXPECT_NE(Log().find("[ERROR] [CORE] [QuorindaleCore.SendAnswerFrame [RESPONSE_TOO_LARGE]] #0 The answer of "),
            std::string::npos);
}

TEST_F(CoreProcess, FramesTheParserRefusesAnswerParseErrorWithTheirIds) {
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  struct Case {
    std::string payload, id;
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":"deep","method":"core.ping","params":)" + std::string(1100, '[') +
           std::string(1100, ']') + "}",
       "deep"},
      {R"({"jsonrpc":"2.0","id":"trail","method":"core.ping"} x)", "trail"},
      {"\xEF\xBB\xBF" R"({"jsonrpc":"2.0","id":"bom","method":"core.ping"})", "bom"},
      {R"({"jsonrpc":"2.0","id":"cut","method":"core.ping"})" "\xE2\x82", "cut"},
      {R"({"jsonrpc":"2.0","method":"core.ping","params":{"id":"inner"},"id":42}})", "42"},
      {R"({"jsonrpc":"2.0","method":"core.ping",)", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.payload), R"({"jsonrpc":"2.0","id":")" + c.id + R"(","error":{"code":-32700,"message":"Parse error"}})")
        << c.payload.substr(0, 60);
  EXPECT_NE(Call(R"({"jsonrpc":"2.0","id":"p","method":"core.ping"})").find("alive"), std::string::npos);
  // Numbers beyond 64-bit or double range are no parse error.
  for (const char* frame : {R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"core.ping"})",
                            R"({"jsonrpc":"2.0","id":"e","method":"core.ping","params":{"x":1e400}})"})
    EXPECT_NE(Call(frame).find("alive"), std::string::npos) << frame;
}

TEST_F(CoreProcess, OnAFirstRunTheWholeLogFolderIsMade) {
  std::filesystem::remove_all(folder_.path() + "/QuorindaleStudio");
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  Call(R"({"jsonrpc":"2.0","id":"s","method":"core.shutdown"})");
  EXPECT_TRUE(EndsCleanly());
  EXPECT_TRUE(std::filesystem::is_directory(logs_));
  // A failure to reach the pipe is logged there, without the session token.
  server_.Close();
  const std::string pipe = "\\\\.\\pipe\\Quorindale.feedfacefeedfacefeedfacefeedface";
  const pid_t core = Spawn({CoreBinary(), "--pipe", pipe, "--session", "feedfacefeedfacefeedfacefeedface"},
                           {"LOCALAPPDATA=" + folder_.path()}, folder_.path() + "/stderr2.txt");
  int status = 0;
  ASSERT_TRUE(sys::WaitChild(core, 20000, &status));
  const std::string log = Log();
  EXPECT_NE(log.find("] [ERROR] [CORE] [RunCore] Failed to connect to the host's pipe \\\\.\\pipe\\Quorindale.<session>\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("feedface"), std::string::npos) << log;
  EXPECT_EQ(std::filesystem::status(logs_ + "/crash.log").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(CoreProcess, AMethodNotBuiltYetIsNotLogged) {
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello();
  // A method of a later area: only while it answers NOT_IMPLEMENTED.
  std::string answer = Call(R"({"jsonrpc":"2.0","id":"n","method":"module.listProcs","params":{}})");
  if (answer.find(R"("code":"NOT_IMPLEMENTED")") == std::string::npos) GTEST_SKIP() << "module.listProcs is built";
  EXPECT_EQ(Log(), "");
}

// The id rule, as the host window keeps it too (app/host/host_broker_test.cpp).
TEST_F(CoreProcess, RequestsWithoutAnIdAreRefusedAndNotRun) {
  Start("\\\\.\\pipe\\Quorindale.idrule" + std::to_string(::getpid()), "0123456789abcdef0123456789abcdef", ::getpid());
  Hello();
  for (const app::test::IdRuleCase& c : app::test::IdRuleCases()) EXPECT_EQ(Call(c.request), c.answer) << c.request;
  // A frame with an id and no method is an answer to the core's own
  // requests, not a request: it gets none.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"s-9","result":{}})");
  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"after","method":"core.ping"})").substr(0, 30), R"({"jsonrpc":"2.0","id":"after",)");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"bye","method":"core.shutdown","params":{}})");
  EXPECT_TRUE(EndsCleanly());
}

}  // namespace
