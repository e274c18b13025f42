// Main of the host tests. Started by a broker under test with "--pipe", the
// binary becomes a core: the real one (RunCore), or, when QD_FAKE_CORE is
// set, a scripted core that shows the host's side of the protocol:
//   QD_FAKE_CORE=upper     hello with the method written "CORE.HELLO"
//   QD_FAKE_CORE=unquoted  a first frame naming core.hello without quotes
//   QD_FAKE_CORE=badtoken  a hello carrying another session token
//   QD_FAKE_CORE=script    a good hello, then per request:
//     "test.ui"   sends db.closed, an answer for another id, ui.msgBox
//                 (style 0x124, escaped line break), ui.inputBox, ui.openForm
//                 and a ui.msgBox without id; then answers the request (its
//                 id upper-cased) with the host's answers as "got"
//     "test.echo" answers with the request text as "got"
//     "test.slow" answers like test.echo after 300 ms
//     "test.die"  ends the process without answering
//     "test.quit" answers, then ends the process 100 ms later with exit
//                 code 3 while the host waits for nothing
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/core_main.h"
#include "app/core_state.h"
#include "app/host/host_test_support.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "app/program_entry.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/socket.h"

namespace {

using app::test::ReadFrameFrom;
using app::test::WriteFrameTo;

int RunFakeCore(const std::string& mode, const std::u16string& commandLine) {
  std::u16string pipe = app::GetCommandLineValue(commandLine, u"--pipe");
  std::u16string session = app::GetCommandLineValue(commandLine, u"--session");
  auto conn = sys::LocalConnection::Connect(sys::PipeSocketPath(rt::Utf16ToUtf8(pipe)), 5000);
  if (!conn) return 2;
  sys::LocalConnection& c = *conn;
  std::string token = rt::Utf16ToUtf8(session);
  if (mode == "upper") {
    WriteFrameTo(c, R"({"jsonrpc":"2.0","method":"CORE.HELLO","params":{"coreBuild":"FAKE","sessionToken":")" + token + "\"}}");
  } else if (mode == "unquoted") {
    WriteFrameTo(c, "core.hello " + std::string(100, 'x'));
  } else if (mode == "badtoken") {
    WriteFrameTo(c, R"({"jsonrpc":"2.0","method":"core.hello","params":{"coreBuild":"FAKE","sessionToken":"0123"}})");
  } else {
    WriteFrameTo(c, R"({"jsonrpc":"2.0","method":"core.hello","params":{"sessionToken":")" + token + "\"}}");
  }
  std::string frame;
  if (!ReadFrameFrom(c, frame, 10000)) return 3;
  if (frame.find("host.hello") == std::string::npos) return 4;
  for (;;) {
    if (!ReadFrameFrom(c, frame, 10000)) return 0;  // idle: a host stuck in a wait fails, not hangs
    app::JsonDoc req(rt::Utf8ToUtf16(frame));
    std::string id = rt::Utf16ToUtf8(req.Id());
    std::string method = rt::Utf16ToUtf8(req.Method());
    std::string got;
    if (method == "core.shutdown") return 0;
    if (method == "test.die") _exit(0);
    if (method == "test.slow") sys::SleepMs(300);
    if (method == "test.ui") {
      WriteFrameTo(c, R"({"jsonrpc":"2.0","method":"db.closed","params":{}})");
      WriteFrameTo(c, R"({"jsonrpc":"2.0","id":"other","result":{"ok":true}})");
      WriteFrameTo(c, R"({"jsonrpc":"2.0","id":"s-1","method":"ui.msgBox","params":{"prompt":"line\nnext \"q\"","title":"T\tab","buttons":292}})");
      std::string a;
      if (!ReadFrameFrom(c, a, 10000)) return 5;
      got += a + "|";
      WriteFrameTo(c, R"({"jsonrpc":"2.0","id":"s-2","method":"ui.inputBox","params":{"prompt":"Name?","title":"","defaultValue":"d"}})");
      if (!ReadFrameFrom(c, a, 10000)) return 5;
      got += a + "|";
      WriteFrameTo(c, R"({"jsonrpc":"2.0","id":"s-3","method":"ui.openForm","params":{"formName":"F"}})");
      if (!ReadFrameFrom(c, a, 10000)) return 5;
      got += a;
      WriteFrameTo(c, R"({"jsonrpc":"2.0","id":"","method":"ui.msgBox","params":{"prompt":"never"}})");
      for (char& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else {
      got = frame;
    }
    WriteFrameTo(c, R"({"jsonrpc":"2.0","id":")" + rt::Utf16ToUtf8(app::JsonEscape(rt::Utf8ToUtf16(id))) +
                        R"(","result":{"ok":true,"got":")" + rt::Utf16ToUtf8(app::JsonEscape(rt::Utf8ToUtf16(got))) +
                        "\"}}");
    if (method == "test.quit") {
      sys::SleepMs(100);
      _exit(3);
    }
  }
}

void SetDefault(const char* name, const char* value) {
  if (!std::getenv(name)) ::setenv(name, value, 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string commandLine = app::BuildCommandLine(argc, argv);
  if (app::ChooseRole(commandLine).role == app::Role::Core) {
    if (const char* fake = std::getenv("QD_FAKE_CORE")) return RunFakeCore(fake, commandLine);
    app::InitModuleArrays();
    app::SetApplicationTitle(app::kApplicationTitle);
    // A core with no methods: the broker's tests need its transport only.
    app::RoleStarters starters;
    starters.core = [](std::u16string_view line) {
      app::CoreState core;
      return app::RunCore(core, line);
    };
    return app::Main(commandLine, starters);
  }
  SetDefault("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) SetDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
  SetDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage");
  // Both processes' crash logs go to a private folder of this run.
  app::test::UseFreshLocalAppData();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
