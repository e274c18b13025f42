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

#include "app/pipe_test_support.h"
#include "sys/fs.h"
#include "sys/process.h"
#include "sys/socket.h"

using app::test::CoreBinary;
using app::test::ReadCoreFrame;
using app::test::SendFrame;
using app::test::SendRaw;
using app::test::Spawn;

namespace {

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
                  {"LOCALAPPDATA=" + folder_.path()});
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

  std::string Call(const std::string& request) {
    SendFrame(host_, request);
    return ReadCoreFrame(host_).value_or("<no answer>");
  }

  // True when the core ended with exit code 0 within 10 s.
  bool EndsCleanly() {
    int status = 0;
    if (!sys::WaitChild(core_, 10000, &status)) return false;
    exited_ = true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string Log() const { return app::test::ReadWholeFile(logs_ + "/crash.log"); }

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
            R"("coreBuild":"BETA","sessionToken":"0123456789abcdef0123456789abcdef","capabilities":[)" +
                kCapabilities + R"(],"maxFrameBytes":16777216}})");

  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":7,"method":"core.ping","params":{},"meta":{"operationId":"op-p"}})"),
            R"({"jsonrpc":"2.0","id":"7","result":{"ok":true,"data":{"alive":true},"meta":{"durationMs":0,"operationId":""}}})");
  EXPECT_EQ(Call(R"({"jsonrpc":"2.0","id":"v","method":"API.getVersion","meta":{"operationId":"op-v"}})"),
            R"({"jsonrpc":"2.0","id":"v","result":{"ok":true,"data":{"protocol":"qd-bridge/1","apiVersion":1,"engine":"Quorindale Native","slice":4},"meta":{"durationMs":0,"operationId":"op-v"}}})");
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
  std::string log = Log();
  EXPECT_NE(log.find("] [INFO] [CORE] [RunCore] QuorindaleCore started (slice-9.0), pipe=\\\\.\\pipe\\Quorindale."),
            std::string::npos)
      << log;
  EXPECT_TRUE(log.ends_with("] [INFO] [CORE] [RunCore] QuorindaleCore shutting down cleanly.\r\n")) << log;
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

  std::string report = Call(R"({"jsonrpc":"2.0","id":"r","method":"diag.getReport","params":{"maxLines":"2.5"}})");
  std::string logPath = logs_ + "/crash.log";
  EXPECT_NE(report.find(R"({"ok":true,"data":{"coreBuild":"slice-9.0","engineVersion":"Not Initialized","dbOpen":false,"dbFile":"","readOnly":true,"securityEnabled":false,"currentUser":"","currentRole":"Admin","logPath":")" +
                        logPath + R"(","logSizeBytes":)"),
            std::string::npos)
      << report;
  // Two pieces: the last line and the empty piece after its line end.
  std::string tail = Pointer(report, "/result/data/logTail");
  EXPECT_TRUE(tail.ends_with("] [WARN] [CORE] [UI:Grid] m\n")) << tail;
  EXPECT_EQ(tail.find('\n'), tail.size() - 1);

  EXPECT_TRUE(Call(R"({"jsonrpc":"2.0","id":"c","method":"diag.clearLog"})")
                  .starts_with(R"({"jsonrpc":"2.0","id":"c","result":{"ok":true,"data":{"cleared":true},"meta")"));
  std::string fresh = Log();
  EXPECT_TRUE(fresh.ends_with("] [INFO] [CORE] [Diagnostics] Crash log cleared by user.\r\n"));
  EXPECT_EQ(fresh.find("\r\n"), fresh.size() - 2);
  report = Call(R"({"jsonrpc":"2.0","id":"r2","method":"diag.getReport"})");
  EXPECT_EQ(Pointer(report, "/result/data/logTail"), fresh);
  EXPECT_EQ(Pointer(report, "/result/data/logSizeBytes"), std::to_string(fresh.size()));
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
  EXPECT_TRUE(EndsCleanly());
  EXPECT_TRUE(Log().ends_with("QuorindaleCore shutting down cleanly.\r\n"));
}

TEST_F(CoreProcess, EmptyFrameAndHangUpEndTheCore) {
  Start(folder_.path() + "/a.sock", "tok", ::getpid());
  Hello();
  SendRaw(host_, app::test::HeaderBytes(0));
  EXPECT_TRUE(EndsCleanly());

  server_.Close();
  exited_ = false;
  Start(folder_.path() + "/b.sock", "tok", ::getpid());
  Hello();
  host_.Close();
  EXPECT_TRUE(EndsCleanly());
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
  EXPECT_TRUE(Log().ends_with("QuorindaleCore shutting down cleanly.\r\n"));
}

TEST_F(CoreProcess, AFirstFrameOtherThanTheHelloFailsTheHandshake) {
  // A full log is set aside by the core's first line.
  { std::ofstream(logs_ + "/crash.log", std::ios::binary) << std::string(2097153, 'x'); }
  Start(folder_.path() + "/core.sock", "tok", ::getpid());
  Hello(R"({"jsonrpc":"2.0","id":"1","method":"core.ping","params":{"note":"host.hello"}})");
  EXPECT_TRUE(EndsCleanly());
  EXPECT_EQ(std::filesystem::file_size(logs_ + "/crash.prev.log"), 2097153u);
  std::string log = Log();
  EXPECT_NE(log.find("QuorindaleCore started"), std::string::npos);
  EXPECT_TRUE(log.ends_with("] [ERROR] [CORE] [RunCore] Protocol handshake failed.\r\n")) << log;
  EXPECT_LT(log.size(), 1000u);  // a fresh file
}

}  // namespace
