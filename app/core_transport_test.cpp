// The core's transport in one process: frames over a socket pair, the
// dispatcher, the control methods, the pump and requests to the host. The
// test plays the host on the other end of the pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core_loop.h"
#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/envelopes.h"
#include "app/host_requests.h"
#include "app/id_rule_test_support.h"
#include "app/pipe_frames.h"
#include "app/pipe_test_support.h"
#include "automation/error.h"
#include "automation/text.h"
#include "sys/test_util.h"

using namespace app;
using app::test::ReadCoreFrame;
using app::test::SendFrame;
using app::test::SendRaw;

namespace {

// Logs go to a private folder; each test starts with a connected pipe, an
// empty log and a method table of its own.
class CoreTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = folder_.path() + "/QuorindaleStudio/logs";
    std::filesystem::create_directories(logs_);
    ::setenv("LOCALAPPDATA", folder_.path().c_str(), 1);
    // The path is dropped only after LOCALAPPDATA points at the private folder, so the next log
    // line looks the path up again and lands there.
    ResetCachedLogPath();
    host_ = test::ConnectCoreToTestHost(core_);
    core_.Methods.clear();
  }
  void TearDown() override {
    // Handlers often capture locals of the test body by reference. Those are gone by now, so the
    // table is emptied before anything else is closed.
    core_.Methods.clear();
    core_.PipeHandle.Close();
    ResetCachedLogPath();
  }
  // Installs methods of the given names and handlers; db.open and db.close
  // are marked as replacing the open database, as the core's table has them.
  void Install(std::vector<std::pair<std::u16string_view, MethodHandler>> methods) {
    // Replaces the whole table rather than adding to it. The entries carry no parameter kinds, so
    // requests reach these handlers without a check of their params.
    std::vector<MethodEntry> table;
    for (auto& [name, handler] : methods)
      table.push_back({name, u"Handle", name == u"db.open" || name == u"db.close", {}, std::move(handler)});
    core_.Methods = std::move(table);
  }
  std::string Log() const { return test::ReadWholeFile(logs_ + "/crash.log"); }
  // Looks at the waiting bytes without taking them. An expected frame that has not been read yet
  // counts too, so read all expected answers before asking.
  bool NothingMoreWritten() { return host_.Available() == 0; }

  // Declared before core_, so it is destroyed after it: the log folder outlives the core state
  // that may write to it.
  test::TempFolder folder_;
  std::string logs_;
  CoreState core_;
  sys::LocalConnection host_;
};

std::u16string U16(const std::string& s) { return rt::Utf8ToUtf16(s); }

TEST_F(CoreTransport, WriteFrameRefusesEmptyAndOversizedTexts) {
  // A frame of length 0 is refused by the reading side as a broken stream, so the writer must not
  // produce one.
  EXPECT_FALSE(WriteFrame(core_, u""));
  // 8388609 two-byte characters: fewer characters than the limit, more bytes.
  EXPECT_FALSE(WriteFrame(core_, std::u16string(8388609, u'\u0645')));
  // A refusal has to come before the header goes out; a lone header would leave the host waiting
  // for a payload that never follows.
  EXPECT_TRUE(NothingMoreWritten());

  // Six ASCII bytes, four Arabic letters of two bytes each and two closing bytes make 16 bytes,
  // while the text has only 12 characters.
  ASSERT_TRUE(WriteFrame(core_, u"{\"t\":\"\u062c\u062f\u0648\u0644\"}"));
  std::string header, payload;
  // Header and payload are read separately here, so that the length on the wire is itself checked
  // and not just used.
  ASSERT_TRUE(test::ReadBytes(host_, header, 4, 2000));
  EXPECT_EQ(header, test::HeaderBytes(16));  // bytes, not characters
  ASSERT_TRUE(test::ReadBytes(host_, payload, 16, 2000));
  EXPECT_EQ(U16(payload), u"{\"t\":\"\u062c\u062f\u0648\u0644\"}");
}

TEST_F(CoreTransport, ReadFrameAcceptsOnlyLengthsOneToTheLimit) {
  std::u16string text;
  // One byte is the smallest payload a frame may have.
  SendFrame(host_, "1");
  ASSERT_TRUE(ReadFrame(core_, text, 1000));
  EXPECT_EQ(text, u"1");

  // The explicit 5 counts the quote, the letter, two bytes that are not valid UTF-8 and the
  // closing quote. Each bad byte turns into one U+FFFD, and the frame is still accepted.
  SendFrame(host_, std::string("\"a\xFF\xFE\"", 5));
  ASSERT_TRUE(ReadFrame(core_, text, 1000));
  EXPECT_EQ(text, u"\"a\uFFFD\uFFFD\"");

  // These are zero, one byte over the limit of 16777216, and a value with the top bit set. The
  // last would be negative as a signed 32-bit number and so slip past a check of the upper limit
  // alone.
  for (uint32_t bad : {0u, 16777217u, 0x80000010u}) {
    // A refused header leaves its payload unread in the stream, so each length needs a fresh
    // connection.
    host_ = test::ConnectCoreToTestHost(core_);
    SendRaw(host_, test::HeaderBytes(bad) + "payload");
    EXPECT_FALSE(ReadFrame(core_, text, 1000)) << bad;
    EXPECT_EQ(core_.PipeHandle.Available(), 7u) << "no payload byte may be read";
  }
}

TEST_F(CoreTransport, ReadFrameEndsWhenTheHostHangsUpMidFrame) {
  // Ten bytes are announced and three arrive before the close, so the remaining seven can never
  // come.
  SendRaw(host_, test::HeaderBytes(10) + "abc");
  host_.Close();
  std::u16string text;
  EXPECT_FALSE(ReadFrame(core_, text, 1000));
}

TEST_F(CoreTransport, TheFrameTimeOutIsOneSecondUnlessTheEnvironmentSetsAWholeNumber) {
  // The accepted range is 1 to 3600000. One more than that, zero, a sign, a fraction, letters and
  // empty text all fall back to 1000, and none is clamped to the nearest limit.
  const std::vector<std::pair<const char*, uint32_t>> cases = {
      {nullptr, 1000}, {"60000", 60000}, {"1", 1},       {"3600000", 3600000}, {"0", 1000},
      {"-5", 1000},    {"1.5", 1000},   {"abc", 1000}, {"", 1000},           {"3600001", 1000},
  };
  for (const auto& [value, expected] : cases) {
    // The variable changes on every pass, so the expectations hold only while FrameTimeoutMs reads
    // the environment at each call and keeps no earlier result.
    sys::testing::ScopedEnv env("QD_FRAME_TIMEOUT_MS", value);
    // A null pointer must not be streamed as a C string, hence the label for the unset case.
    EXPECT_EQ(FrameTimeoutMs(), expected) << (value ? value : "(unset)");
  }
}

TEST_F(CoreTransport, PumpStopsWhenTheRestOfAFrameDoesNotComeInTime) {
  // A silent peer after half a frame, with a short time-out: no machine is
  // too slow for this, and the pump does not wait a whole second.
  sys::testing::ScopedEnv env("QD_FRAME_TIMEOUT_MS", "50");
  // The header promises 100 bytes and only 21 follow. The pump cannot find the start of the next
  // frame after this, so it gives the stream up.
  SendRaw(host_, test::HeaderBytes(100) + R"({"jsonrpc":"2.0","id")");
  PumpPipe(core_);
  EXPECT_TRUE(core_.StopFlag);
  EXPECT_TRUE(core_.RequestQueue.empty());
  EXPECT_TRUE(NothingMoreWritten());
}

TEST_F(CoreTransport, PumpAnswersControlMethodsAndQueuesTheRest) {
  // The numeric id 1 comes back as the text "1", the method matches in capitals, and the ping's
  // answer leaves the operation id empty although "o1" was sent.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":1,"method":"CORE.PING","meta":{"operationId":"o1"}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"a","method":"db.open","params":{}})");
  // An id without a method marks an answer to one of the core's own requests, so it goes to
  // ResponseQueue and nothing is sent back.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"s-9","result":{"ok":true}})");
  // The id inside params does not count; only one at the top level makes the frame a request.
  SendFrame(host_, R"({"jsonrpc":"2.0","method":"host.notice","params":{"id":"x"}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"c1","method":"op.cancel","params":{"operationId":"op-5"}})");
  // A missing operationId is accepted, but one that is present and not a text is refused with
  // -32602, as the next two frames show.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"c2","method":"op.cancel","params":{}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"c3","method":"op.cancel","params":{"operationId":5}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"c4","method":"op.cancel","params":{"operationId":{}}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"v","method":"api.getVersion","meta":{"operationId":"op-v"}})");
  // Three of the four length bytes are there. The pump must neither wait for the fourth nor
  // consume these, or the next pump would start in the middle of a header.
  SendRaw(host_, test::HeaderBytes(40).substr(0, 3));  // a header not yet complete
  PumpPipe(core_);

  // Nine complete frames give seven answers, in order of arrival. The db.open request and the
  // answer "s-9" are only queued, so they add nothing here.
  const std::vector<std::string> expected = {
      R"({"jsonrpc":"2.0","id":"1","result":{"ok":true,"data":{"alive":true},"meta":{"durationMs":0,"operationId":""}}})",
      test::kNoIdAnswer,  // the notification is no request: refused at once, not queued
      R"({"jsonrpc":"2.0","id":"c1","result":{"ok":true,"data":{"accepted":true,"state":"cancelling"},"meta":{"durationMs":0,"operationId":""}}})",
      R"({"jsonrpc":"2.0","id":"c2","result":{"ok":true,"data":{"accepted":true,"state":"cancelling"},"meta":{"durationMs":0,"operationId":""}}})",
      R"({"jsonrpc":"2.0","id":"c3","error":{"code":-32602,"message":"Invalid params: operationId must be a string.","data":{"param":"operationId"}}})",
      R"({"jsonrpc":"2.0","id":"c4","error":{"code":-32602,"message":"Invalid params: operationId must be a string.","data":{"param":"operationId"}}})",
      R"({"jsonrpc":"2.0","id":"v","result":{"ok":true,"data":{"protocol":"qd-bridge/1","apiVersion":1,"engine":"Quorindale Native","coreBuild":")" QD_VERSION R"("},"meta":{"durationMs":0,"operationId":"op-v"}}})",
  };
  for (const std::string& e : expected) EXPECT_EQ(ReadCoreFrame(host_), e);
  EXPECT_TRUE(NothingMoreWritten());

  CoreState& s = core_;
  EXPECT_FALSE(s.StopFlag);
  EXPECT_EQ(s.Control.KeptCancelId(), u"op-5");  // an op.cancel without a text operationId leaves it
  // The pump parses and queues an ordinary request but does not run it, which is why db.open needs
  // no handler in this test.
  ASSERT_EQ(s.RequestQueue.size(), 1u);
  EXPECT_EQ(s.RequestQueue[0].Id(), u"a");
  ASSERT_EQ(s.ResponseQueue.size(), 1u);
  EXPECT_EQ(s.ResponseQueue[0].Id(), u"s-9");
  EXPECT_EQ(s.PipeHandle.Available(), 3u);  // left for the next pump
}

TEST_F(CoreTransport, PumpStopsOnShutdownHangUpAndBadHeaders) {
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"host-shutdown","method":"core.shutdown","params":{}})");
  PumpPipe(core_);
  EXPECT_TRUE(core_.StopFlag);
  // The shutdown is acknowledged before the core stops, so the host can tell an orderly end from a
  // lost connection.
  EXPECT_EQ(ReadCoreFrame(host_),
            R"({"jsonrpc":"2.0","id":"host-shutdown","result":{"ok":true,"data":{"shuttingDown":true},"meta":{"durationMs":0,"operationId":""}}})");

  host_ = test::ConnectCoreToTestHost(core_);
  SendRaw(host_, test::HeaderBytes(0));
  PumpPipe(core_);
  EXPECT_TRUE(core_.StopFlag);

  host_ = test::ConnectCoreToTestHost(core_);
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"p","method":"core.ping"})");
  host_.Close();
  PumpPipe(core_);  // the frame sent before the hang-up is still served
  EXPECT_TRUE(core_.StopFlag);
}

TEST_F(CoreTransport, DispatcherAnswersUnknownAndUnbuiltMethods) {
  std::vector<MethodEntry> table;
  // A null handler marks a method that is known but not built. It answers NOT_IMPLEMENTED, while a
  // name absent from the table gets -32601.
  table.push_back({u"db.open", u"HandleDbOpen", true, {}, nullptr});
  table.push_back({u"query.list", u"HandleQueryList", false, {}, nullptr});
  core_.Methods = std::move(table);
  // Calling HandleNormalFrame directly skips the pump, and with it the refusal of requests without
  // an id. That is why the next request, which has none, is answered with an empty id.
  HandleNormalFrame(core_, u"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"db.nope\"}");
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"5","error":{"code":-32601,"message":"Method not found: db.nope"}})");
  HandleNormalFrame(core_, u"{\"jsonrpc\":\"2.0\",\"method\":\"db.open \"}");  // a trailing blank matches nothing
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"","error":{"code":-32601,"message":"Method not found: db.open "}})");
  HandleNormalFrame(core_, u"not json at all");
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"","error":{"code":-32700,"message":"Parse error"}})");
  // The trailing comma makes the parser refuse the frame, yet the id is still recovered, so the
  // caller's wait for "j" can end.
  HandleNormalFrame(core_, u"{\"id\":\"j\",\"method\":\"db.nope\",}");
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"j","error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(Log(), "");

  // The message names the method in lower case although the request used capitals, and the source
  // is "QuorindaleCore." followed by the handler name from the table.
  HandleNormalFrame(core_, u"{\"id\":\"q\",\"method\":\"QUERY.LIST\",\"meta\":{\"operationId\":\"op1\"}}");
  auto frame = ReadCoreFrame(host_);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->starts_with(
      R"({"jsonrpc":"2.0","id":"q","result":{"ok":false,"error":{"code":"NOT_IMPLEMENTED","nativeCode":0,"category":"INTERNAL","source":"QuorindaleCore.HandleQueryList","message":"Method is not available in this build: query.list"},"data":null,"meta":{"durationMs":)"))
      << *frame;
  // The duration varies from run to run, so the text before it and the text after it are compared
  // separately.
  EXPECT_TRUE(frame->ends_with(R"(,"operationId":"op1"}}})"));
  EXPECT_TRUE(NothingMoreWritten());
  // A method this build lacks is no failure of the core: not logged.
  EXPECT_EQ(Log().find("NOT_IMPLEMENTED"), std::string::npos) << Log();
}

TEST_F(CoreTransport, AnswersAndRequestsOverTheFrameLimitNeverLeaveAWaiterHanging) {
  // With its quotes the data has 16777218 bytes. The envelope around it adds 99, which gives the
  // 16777317 named in the error.
  std::u16string big = u"\"" + std::u16string(16777216, u'd') + u"\"";
  SendResult(core_, u"r1", u"op", big, 4);
  EXPECT_EQ(ReadCoreFrame(host_),
            R"({"jsonrpc":"2.0","id":"r1","result":{"ok":false,"error":{"code":"RESPONSE_TOO_LARGE","nativeCode":0,"category":"INTERNAL","source":"QuorindaleCore.SendAnswerFrame","message":"The answer of 16777317 bytes is larger than the frame limit of 16777216 bytes and was not sent."},"data":null,"meta":{"durationMs":4,"operationId":"op"}}})");
  // An error can outgrow the frame as well. Its own code X is then replaced by RESPONSE_TOO_LARGE,
  // under the same request id.
  SendError(core_, u"r2", u"", u"X", 0, u"VALIDATION", u"S", std::u16string(16777216, u'm'), u"", u"", 0);
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("id":"r2","result":{"ok":false,"error":{"code":"RESPONSE_TOO_LARGE")"),
            std::string::npos);
  // An id too long to echo even in the error: the loss is logged.
  SendResult(core_, std::u16string(3000000, u'\u0001'), u"", u"1", 0);
  // JSON writes U+0001 as a six-character escape, so the id alone takes 18000000 bytes and even
  // the short replacement error does not fit.
  EXPECT_TRUE(NothingMoreWritten());
  EXPECT_NE(Log().find("The request id is too long to be echoed; its answer is lost."), std::string::npos);

  // A request to the host that cannot be framed ends its wait at once.
  EXPECT_EQ(SendHostRequest(core_, u"ui.msgBox", u"{\"prompt\":\"" + std::u16string(16777216, u'p') + u"\"}", u""), u"");
  EXPECT_TRUE(NothingMoreWritten());
  // An empty text is also what SendHostRequest returns on shutdown. Here the flag stays false,
  // because one oversized request does not break the connection.
  EXPECT_FALSE(core_.StopFlag);
  EXPECT_NE(Log().find("[ERROR] [CORE] [SendHostRequest] ui.msgBox of 16777"), std::string::npos) << Log();
}

TEST_F(CoreTransport, TheInstalledTableIsServedByNameWithItsParameterKinds) {
  std::u16string seenId, seenOp, seenName;
  uint64_t seenTick = 0;
  static constexpr ParamSpec kParams[] = {{u"name", ParamType::Text}, {u"count", ParamType::Integer}};
  std::vector<MethodEntry> table;
  table.push_back({u"schema.listTables", u"HandleSchemaListTables", false, kParams,
                   [&](CoreState&, const std::u16string& id, const std::u16string& op, const JsonDoc& req, uint64_t tick) {
                     // The handler records what the dispatcher passes in, so that the id,
                     // operation id, parameter and start tick can be checked after the call.
                     seenId = id;
                     seenOp = op;
                     seenName = JsonGetString(req, u"name");
                     seenTick = tick;
                     SendResult(core_, id, op, u"{\"tables\":[]}", ElapsedMs(tick));
                   }});
  core_.Methods = std::move(table);
  // Full-width letters match too: names compare ignoring width.
  HandleNormalFrame(core_, u"{\"id\":\"t\",\"method\":\"SCHEMA.\uFF4CistTables\",\"params\":{\"name\":\"n\",\"count\":2},\"meta\":{\"operationId\":\"op\"}}");
  EXPECT_EQ(seenId, u"t");
  EXPECT_EQ(seenOp, u"op");
  EXPECT_EQ(seenName, u"n");
  EXPECT_GT(seenTick, 0u);
  auto frame = ReadCoreFrame(host_);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->starts_with(R"({"jsonrpc":"2.0","id":"t","result":{"ok":true,"data":{"tables":[]},"meta":{"durationMs":)"));

  // A parameter of another kind never reaches the handler.
  seenId.clear();
  // The text "2" is not converted to a number. The dispatcher checks the kinds from the table
  // first and answers with the name of the offending parameter.
  HandleNormalFrame(core_, u"{\"id\":\"k\",\"method\":\"schema.listTables\",\"params\":{\"name\":\"n\",\"count\":\"2\"}}");
  EXPECT_EQ(ReadCoreFrame(host_),
            R"({"jsonrpc":"2.0","id":"k","error":{"code":-32602,"message":"Invalid params: count must be a number from -2147483648 to 2147483647.","data":{"param":"count"}}})");
  // The id was cleared before the call, so it would now hold "k" if the handler had run.
  EXPECT_TRUE(seenId.empty());
}

TEST_F(CoreTransport, EscapingHandlerErrorBecomesInternalErrorAndTwoLogLines) {
  // The raised number is 3024 on the automation base of -2147221504, which gives the -2147218480
  // seen in the answer and in the log.
  Install({{u"expr.eval", [](auto&&...) { rt::Raise(rt::OnBase(3024), u"DBEngine.OpenDatabase", u"Bad\r\nthing"); }},
           {u"rel.list", [](auto&&...) { throw std::runtime_error("boom"); }}});
  HandleNormalFrame(core_, u"{\"id\":\"e\",\"method\":\"expr.eval\",\"meta\":{\"operationId\":\"op-e\"}}");
  auto frame = ReadCoreFrame(host_);
  ASSERT_TRUE(frame);
  // The raised source DBEngine.OpenDatabase is not passed on; the answer names HandleNormalFrame,
  // where the error was caught. The line break stays in the message, escaped as JSON.
  EXPECT_TRUE(frame->starts_with(
      R"({"jsonrpc":"2.0","id":"e","result":{"ok":false,"error":{"code":"INTERNAL_ERROR","nativeCode":-2147218480,"category":"INTERNAL","source":"QuorindaleCore.HandleNormalFrame","message":"Bad\r\nthing"},"data":null,)"))
      << *frame;
  std::string log = Log();
  // In the log the carriage return becomes a blank and the line feed becomes " | ", hence the two
  // blanks after "Bad" and a record that stays on one line.
  EXPECT_NE(log.find("] [ERROR] [CORE] [HandleNormalFrame(expr.eval)] Unhandled error #-2147218480: Bad  | thing\r\n"),
            std::string::npos)
      << log;
  // This second line comes from sending the error, since category INTERNAL is logged there; the
  // first is written where the exception is trapped.
  EXPECT_NE(log.find("] [ERROR] [CORE] [QuorindaleCore.HandleNormalFrame [INTERNAL_ERROR]] #-2147218480 Bad  | thing\r\n"),
            std::string::npos)
      << log;

  // Any other exception is trapped the same way; the core goes on serving.
  HandleNormalFrame(core_, u"{\"id\":\"r\",\"method\":\"rel.list\"}");
  frame = ReadCoreFrame(host_);
  ASSERT_TRUE(frame);
  // A C++ exception carries no error number of its own and is reported as 51.
  EXPECT_NE(frame->find(R"("code":"INTERNAL_ERROR","nativeCode":51)"), std::string::npos) << *frame;
}

TEST_F(CoreTransport, SendErrorLogsOnlyTheSeriousCategories) {
  SendError(core_, u"1", u"", u"BAD_INPUT", 0, u"VALIDATION", u"QuorindaleCore.X", u"no", u"", u"", 3);
  EXPECT_EQ(ReadCoreFrame(host_),
            R"({"jsonrpc":"2.0","id":"1","result":{"ok":false,"error":{"code":"BAD_INPUT","nativeCode":0,"category":"VALIDATION","source":"QuorindaleCore.X","message":"no"},"data":null,"meta":{"durationMs":3,"operationId":""}}})");
  EXPECT_EQ(Log(), "");

  // The category is matched ignoring case: "io" is logged as an error, and the answer repeats it
  // as it was given.
  SendError(core_, u"2", u"op", u"IO_FAILED", -5, u"io", u"QuorindaleCore.Y", u"disk", u"Col", u"", 0);
  EXPECT_EQ(ReadCoreFrame(host_),
            R"({"jsonrpc":"2.0","id":"2","result":{"ok":false,"error":{"code":"IO_FAILED","nativeCode":-5,"category":"io","source":"QuorindaleCore.Y","message":"disk","fieldName":"Col"},"data":null,"meta":{"durationMs":0,"operationId":"op"}}})");
  // The two texts before the duration are the field name and the constraint name. An empty one is
  // left out of the answer.
  SendError(core_, u"3", u"", u"C", 1, u"DATA", u"S", u"m", u"", u"PK", 0);
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("message":"m","constraintName":"PK"})"), std::string::npos);
  EXPECT_NE(Log().find("] [ERROR] [CORE] [QuorindaleCore.Y [IO_FAILED]] #-5 disk\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("[C]"), std::string::npos);
  // A refusal for the caller's reasons is a warning, not an error of the core.
  SendError(core_, u"4", u"", u"AUTH_REQUIRED", 3033, u"SECURITY", u"QuorindaleCore", u"Sign in", u"", u"", 0);
  // The frame is taken off the pipe without a check, as only the log level matters here.
  ReadCoreFrame(host_);
  EXPECT_NE(Log().find("] [WARN] [CORE] [QuorindaleCore [AUTH_REQUIRED]] #3033 Sign in\r\n"), std::string::npos) << Log();
}

// module.run stands for interpreted code that asks the host for a message
// box; while it waits, the host's next requests are served.
TEST_F(CoreTransport, HostRequestWaitsServeRequestsButKeepTheOpenDatabase) {
  std::u16string answer;
  bool dbCloseRan = false;
  Install({{u"module.run",
            [&](CoreState&, const std::u16string& id, const std::u16string& op, const JsonDoc&, uint64_t tick) {
              // This call does not return until the host's answer is found. Meanwhile it serves
              // incoming requests, so other handlers run nested inside this one.
              answer = SendHostRequest(core_, u"ui.msgBox", u"{\"prompt\":\"Hi\"}", op);
              SendResult(core_, id, op, u"{\"ran\":true}", ElapsedMs(tick));
            }},
           {u"db.close", [&](auto&&...) { dbCloseRan = true; }},
           {u"query.list", [&](CoreState&, const std::u16string& id, const std::u16string& op, const JsonDoc&, uint64_t tick) {
              SendResult(core_, id, op, u"{}", ElapsedMs(tick));
              // Sending the answer from inside this handler fixes the order: the wait cannot end
              // before both db.close and query.list have been dealt with.
              SendFrame(host_, R"({"jsonrpc":"2.0","id":"S-1","result":{"button":1}})");  // the host's answer, id in capitals
            }}});

  // Both requests lie in the pipe before module.run starts, so its wait finds them at once and one
  // thread can play both ends.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"c","method":"db.close","params":{}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"q","method":"query.list","params":{}})");
  HandleNormalFrame(core_, u"{\"id\":\"m\",\"method\":\"module.run\",\"meta\":{\"operationId\":\"op-m\"}}");

  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"s-1","method":"ui.msgBox","params":{"prompt":"Hi"},"meta":{"operationId":"op-m"}})");
  auto refused = ReadCoreFrame(host_);
  ASSERT_TRUE(refused);
  // Install marks db.close as replacing the open database. Such a method is refused while a host
  // request is pending, because the waiting code may still be using that database.
  EXPECT_NE(refused->find(R"("id":"c","result":{"ok":false,"error":{"code":"HOST_REQUEST_PENDING","nativeCode":0,"category":"STATE")"),
            std::string::npos)
      << *refused;
  EXPECT_FALSE(dbCloseRan);
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("id":"q","result":{"ok":true)"), std::string::npos);
  // The answer for "m" comes last, since its handler goes on only after the wait is over.
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("id":"m","result":{"ok":true,"data":{"ran":true})"), std::string::npos);
  // The caller receives the whole frame as it arrived, not just its result, and "S-1" matches the
  // "s-1" that was sent.
  EXPECT_EQ(answer, uR"({"jsonrpc":"2.0","id":"S-1","result":{"button":1}})");
  // The count must fall back to 0 when the wait ends, or db.close would go on being refused below.
  EXPECT_EQ(core_.HostRequestsPending, 0);

  // After the wait the same method is served again.
  HandleNormalFrame(core_, u"{\"id\":\"c2\",\"method\":\"db.close\"}");
  EXPECT_TRUE(dbCloseRan);
}

TEST_F(CoreTransport, NestedHostRequestsMatchTheirOwnAnswers) {
  std::u16string outer, inner;
  // The outer wait serves form.triggerEvent, whose handler starts a second wait inside the first.
  // The inner one must finish before the outer can go on.
  Install({{u"module.run", [&](auto&&...) { outer = SendHostRequest(core_, u"ui.inputBox", u"{}", u""); }},
           {u"form.triggerEvent", [&](auto&&...) {
              // The outer answer arrives first and must wait in the queue.
              SendFrame(host_, R"({"jsonrpc":"2.0","id":"s-1","result":{"value":"outer"}})");
              // The ids can be written down in advance: the counter starts at 0 and grows by one
              // per request, so the outer request is s-1 and the inner s-2.
              SendFrame(host_, R"({"jsonrpc":"2.0","id":"s-2","result":{"value":"inner"}})");
              // The inner wait passes over the answer for s-1 and leaves it queued for the outer
              // one. Empty params text is sent as an empty object.
              inner = SendHostRequest(core_, u"ui.inputBox", u"", u"");
            }}});
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"f","method":"form.triggerEvent"})");
  HandleNormalFrame(core_, u"{\"id\":\"m\",\"method\":\"module.run\"}");
  EXPECT_NE(outer.find(u"\"outer\""), std::u16string::npos);
  EXPECT_NE(inner.find(u"\"inner\""), std::u16string::npos);
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"s-1","method":"ui.inputBox","params":{},"meta":{"operationId":""}})");
  EXPECT_EQ(ReadCoreFrame(host_), R"({"jsonrpc":"2.0","id":"s-2","method":"ui.inputBox","params":{},"meta":{"operationId":""}})");
  EXPECT_EQ(core_.HostRequestCounter, 2);
}

TEST_F(CoreTransport, ShutdownDuringAHostRequestEndsTheWaitEmpty) {
  // The shutdown is already in the pipe when the request is made. The request still goes out
  // first, as only the wait that follows reads the pipe.
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"x","method":"core.shutdown"})");
  EXPECT_EQ(SendHostRequest(core_, u"ui.msgBox", u"{}", u"op"), u"");
  EXPECT_TRUE(core_.StopFlag);
  ReadCoreFrame(host_);  // the request
  EXPECT_NE(ReadCoreFrame(host_)->find("shuttingDown"), std::string::npos);
}

TEST_F(CoreTransport, MainLoopServesInOrderUntilShutdown) {
  // The core is taken as a parameter and nothing is captured, so the same handler serves both
  // methods.
  const auto answer = [](CoreState& core, const std::u16string& id, const std::u16string& op, const JsonDoc&,
                          uint64_t tick) { SendResult(core, id, op, u"{}", ElapsedMs(tick)); };
  Install({{u"db.getCapabilities", answer}, {u"diag.logClientError", answer}});
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"1","method":"db.getCapabilities"})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"2","method":"diag.logClientError","params":{"message":"m"}})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"3","method":"core.shutdown"})");
  SendFrame(host_, R"({"jsonrpc":"2.0","id":"4","method":"db.getCapabilities"})");
  // The loop runs on this thread and returns because of the shutdown frame, so all four frames
  // have to be in the pipe beforehand.
  RunMainLoop(core_);
  // The shutdown overtakes the queue; of the queued requests only the one
  // taken in the same pass is still served.
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("id":"3")"), std::string::npos);
  EXPECT_NE(ReadCoreFrame(host_)->find(R"("id":"1")"), std::string::npos);
  EXPECT_TRUE(NothingMoreWritten());
  // Requests 1, 2 and 4 were queued, and only 1 was taken. Number 4 is there because the pump went
  // on reading after the shutdown; 2 and 4 stay unanswered.
  EXPECT_EQ(core_.RequestQueue.size(), 2u);
}

}  // namespace
