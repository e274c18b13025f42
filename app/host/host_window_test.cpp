// The host window with a test page in a real browser control, the real core
// (this test binary started as the core) and scripted dialogs.
#include "app/host/host_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTimer>

#include <filesystem>
#include <iostream>
#include <string>

#include "app/host/host_test_support.h"
#include "app/process_test_support.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/process.h"
#include "ui/browser_window.h"
#include "ui/scripted_dialogs.h"

namespace app {
namespace {

// Turns the form's UTF-16 texts into UTF-8, so that they compare with plain literals and print
// readably when a check fails.
std::string S(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// A shell folder whose name holds a blank, "#" and "%".
std::u16string MakeShellFolder() {
  // With process id 4321 and tick count 98765 the name is "qd host #1 %41 4321-98765", so tests
  // and runs don't share a folder. In a URL an unescaped "#" would cut the path off and "%41"
  // would be read as "A", so the page loads only if the path is escaped properly.
  std::filesystem::path dir = std::filesystem::path(sys::TempFolder()) /
                              ("qd host #1 %41 " + std::to_string(sys::CurrentPid()) + "-" +
                               std::to_string(sys::TickMs()));
  std::filesystem::create_directories(dir);
  // The test page takes the name the form looks for, so the form loads it as if it were the
  // studio's own shell.
  std::filesystem::copy_file(std::filesystem::path(QD_HOST_TESTDATA) / "test_shell.html",
                             dir / rt::Utf16ToUtf8(kShellFileName),
                             std::filesystem::copy_options::overwrite_existing);
  return rt::Utf8ToUtf16(dir.string());
}

// Polls done() and runs the waiting UI events between two polls, since the page and the window
// need this thread's event loop to move on. done() is asked before the clock is read, so a
// condition that already holds gives true even after a slow step. The limit is checked only
// between polls: a done() that blocks for long can overrun it.
template <class Pred>
bool PumpUntil(Pred done, uint32_t timeoutMs) {
  uint64_t start = sys::TickMs();
  while (!done()) {
    if (sys::TickMs() - start > timeoutMs) return false;
    ui::ProcessPendingEvents();
    sys::SleepMs(5);
  }
  return true;
}

// The page's answers, joined with newlines, once at least n have arrived.
std::string Answers(StudioWebForm& form, int n) {
  // The outcome of the wait is dropped on purpose: after 15 s the caller gets whatever answers did
  // arrive, and its own checks fail with that text printed.
  std::string text;
  PumpUntil([&] {
    // The script returns the count as text, which std::stoi reads. A script that gave no result
    // counts as "not yet" and is tried again.
    auto count = form.wvMain.EvaluateScript(u"String(document.querySelectorAll('#answers li').length)", 2000);
    return count && std::stoi(S(*count)) >= n;
  }, 15000);
  // The doubled backslash leaves '\n' for JavaScript to read, so each list item becomes one line,
  // in list order.
  auto all = form.wvMain.EvaluateScript(
      u"Array.from(document.querySelectorAll('#answers li')).map(function(li){return li.textContent;}).join('\\n')",
      2000);
  return all ? S(*all) : std::string();
}

class HostWindow : public ::testing::Test {
 protected:
  // Forms, timers and event pumping need the application object, so it is set up before the first
  // test of this suite builds a window.
  static void SetUpTestSuite() { ui::EnsureApplication(); }
};

// The test program ends the application as the studio does: after its last
// window, before the exit-time destructors.
class EndTheApplication : public ::testing::Environment {
 public:
  // googletest calls this once, after the last test of the whole program and not after each suite,
  // so no later test finds the application gone.
  void TearDown() override { ui::EndApplication(); }
};
// The constant exists for its initialiser: it registers the environment before main runs the
// tests. googletest takes ownership of the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const kEndTheApplication =
    ::testing::AddGlobalTestEnvironment(new EndTheApplication);

// One whole session: start, load, three requests, a resize and the close, with the crash log
// compared from before to after. The steps build on each other, so the ones that later steps rely
// on are ASSERTs.
TEST_F(HostWindow, PageTalksToTheRealCoreThroughTheBroker) {
  // Other tests of this program make the host write errors to the log too, so only what is added
  // after this length is judged at the end.
  const size_t logBefore = test::ReadCrashLog().size();
  ui::ScriptedDialogs dialogs;
  // host.pickDatabase takes this answer instead of opening a dialog. The blank in the name must
  // come through to displayName unchanged.
  dialogs.fileAnswers = {u"/data/picked one.accdb"};
  StudioWebForm form({&dialogs, MakeShellFolder()});
  form.wvMain_JsMessage(u"{\"id\":\"early\",\"method\":\"core.ping\"}");  // before ready: ignored
  // No broker exists before the window is shown, so the early message had nothing to reach and
  // must not have created one.
  EXPECT_EQ(form.Broker(), nullptr);
  form.Show();
  // The broker pointer is null at first, so it is tested before it is used; the same pattern
  // serves the other tests.
  ASSERT_TRUE(PumpUntil([&] { return form.Broker() != nullptr && form.Broker()->IsCoreConnected(); }, 20000));
  EXPECT_EQ(form.wvMain.Caption(), u"Quorindale Studio \u2014 Core Live (" QD_VERSION u")");
  // A connected core does not mean a loaded page. The scripts below call send(), which the page
  // defines, so the load has to be over first.
  ASSERT_TRUE(form.wvMain.WaitForLoad(20000)) << "the shell did not load from a folder with blank, # and %";

  // Three requests in a row: the later ones arrive while the first waits for
  // the core and are answered after it, in order.
  form.wvMain.EvaluateScript(
      u"send({jsonrpc:'2.0',id:'p1',method:'api.getVersion',params:{}});"
      u"send({jsonrpc:'2.0',id:'p2',method:'core.ping',params:{}});"
      u"send({jsonrpc:'2.0',id:'p3',method:'host.pickDatabase',params:{}});'sent'",
      5000);
  // The list grows in order of arrival, so offsets in the joined text can stand for the order of
  // the answers.
  std::string answers = Answers(form, 3);
  size_t a1 = answers.find("\"id\":\"p1\""), a2 = answers.find("\"id\":\"p2\""), a3 = answers.find("\"id\":\"p3\"");
  ASSERT_NE(a1, std::string::npos) << answers;
  ASSERT_NE(a2, std::string::npos) << answers;
  ASSERT_NE(a3, std::string::npos) << answers;
  EXPECT_LT(a1, a2);
  EXPECT_NE(answers.find("\"alive\":true"), std::string::npos) << answers;
  // The expected token is "tok_1_" and the first 8 characters of the session id: a session id
  // starting "0a1b2c3d4e" gives "tok_1_0a1b2c3d". The display name is the last part of the path
  // only, without "/data/".
  EXPECT_NE(answers.find("\"fileRef\":\"tok_1_" + S(form.Broker()->SessionId().substr(0, 8)) +
                         "\",\"displayName\":\"picked one.accdb\""),
            std::string::npos)
      << answers;
  // Exactly one dialog was asked for, and the main window owned it.
  ASSERT_EQ(dialogs.fileCalls.size(), 1u);
  EXPECT_EQ(dialogs.fileCalls[0].owner, form.wvMain.Handle());

  // The control fills the window after a resize.
  form.wvMain.Resize(640, 480);
  // A time-out is not checked here, because the comparisons below then fail and show the actual
  // rectangle.
  PumpUntil([&] { return form.wvMain.ControlRect().width == 640; }, 3000);
  ui::BrowserWindow::Rect r = form.wvMain.ControlRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.width, form.wvMain.InnerWidth());
  EXPECT_EQ(r.height, form.wvMain.InnerHeight());

  // Read before Close so that the core's end can still be awaited by its pid once the connection
  // is gone.
  pid_t core = form.Broker()->CorePid();
  form.Close();
  EXPECT_FALSE(form.Broker()->IsCoreConnected());
  EXPECT_TRUE(sys::WaitChild(core, 10000, nullptr));
  std::string log = test::ReadCrashLog();
  // A session that went well adds nothing to the crash log.
  EXPECT_EQ(log.substr(logBefore), "") << log;
}

// The core process inherits QD_FAKE_CORE when it is started, so the variable has to be set before
// the form is shown and stay set until the start has succeeded or failed.
TEST_F(HostWindow, FailedCoreStartShowsInCaptionLogAndAnswers) {
  ::setenv("QD_FAKE_CORE", "badtoken", 1);
  ui::ScriptedDialogs dialogs;
  StudioWebForm form({&dialogs, MakeShellFolder()});
  form.Show();
  // This core never counts as connected, so the wait looks for the broker's error text instead.
  bool started = PumpUntil([&] { return form.Broker() != nullptr && !form.Broker()->LastError().empty(); }, 20000);
  ::unsetenv("QD_FAKE_CORE");
  // Checked only after the variable is removed: a failed ASSERT leaves the test at once, and later
  // tests would otherwise start the fake core too.
  ASSERT_TRUE(started);
  EXPECT_EQ(form.wvMain.Caption(), u"Quorindale Studio \u2014 Core FAILED: Core hello carried a wrong session token");
  // The page loads although the core failed, so it can still send requests and be told why they
  // fail.
  ASSERT_TRUE(form.wvMain.WaitForLoad(20000));
  // The host answers for the absent core under the request's own id. The failure arrives as a
  // result with "ok":false, not as a JSON-RPC error member, and repeats the reason shown in the
  // caption.
  form.wvMain.EvaluateScript(u"send({jsonrpc:'2.0',id:'x1',method:'db.open',params:{}});'sent'", 5000);
  std::string answers = Answers(form, 1);
  EXPECT_NE(answers.find("{\"jsonrpc\":\"2.0\",\"id\":\"x1\",\"result\":{\"ok\":false,\"error\":{\"code\":"
                         "\"CORE_DISCONNECTED\",\"message\":\"QuorindaleCore not running: Core hello carried a wrong "
                         "session token\"}}}"),
            std::string::npos)
      << answers;
  // Gives the child up to 10 s to end; whether it did is not judged here.
  sys::WaitChild(form.Broker()->CorePid(), 10000, nullptr);
  form.Close();
  EXPECT_NE(test::ReadCrashLog().find(
                "[ERROR] [HOST] [wvMain_Ready] StartCore failed: Core hello carried a wrong session token"),
            std::string::npos);
}

// Two requests overlap on purpose: the second arrives inside the host's wait for the first, and
// its answer must still come second.
TEST_F(HostWindow, MessageArrivingDuringAWaitIsQueuedNotNested) {
  ::setenv("QD_FAKE_CORE", "script", 1);
  ui::ScriptedDialogs dialogs;
  StudioWebForm form({&dialogs, MakeShellFolder()});
  form.Show();
  bool started = PumpUntil([&] { return form.Broker() != nullptr && form.Broker()->IsCoreConnected(); }, 20000);
  ::unsetenv("QD_FAKE_CORE");
  ASSERT_TRUE(started);
  ASSERT_TRUE(form.wvMain.WaitForLoad(20000));
  // The core takes 300 ms for the first; the second comes from an event
  // that runs while the broker waits for it (as window events do).
  QTimer::singleShot(50, [&form] { form.wvMain_JsMessage(u"{\"jsonrpc\":\"2.0\",\"id\":\"w2\",\"method\":\"test.echo\"}"); });
  // Called directly and not through the page, so this very call does the waiting. The timer is
  // armed beforehand and fires at 50 ms, with about 250 ms of the first request still to go; a
  // nested dispatch could then answer w2 ahead of w1.
  form.wvMain_JsMessage(u"{\"jsonrpc\":\"2.0\",\"id\":\"w1\",\"method\":\"test.slow\"}");
  std::string answers = Answers(form, 2);
  // The search includes the start of the envelope, so a mere mention of the id elsewhere in an
  // answer does not match.
  size_t a1 = answers.find("{\"jsonrpc\":\"2.0\",\"id\":\"w1\""), a2 = answers.find("{\"jsonrpc\":\"2.0\",\"id\":\"w2\"");
  ASSERT_NE(a1, std::string::npos) << answers;
  ASSERT_NE(a2, std::string::npos) << answers;
  EXPECT_LT(a1, a2);
  pid_t core = form.Broker()->CorePid();
  form.Close();
  sys::WaitChild(core, 10000, nullptr);
}

// The core killed while the page is idle: without any request, the caption
// says the core stopped and how to get a new one, and the crash log how it
// ended; the page's next request is told the core is not running.
TEST_F(HostWindow, AKilledIdleCoreShowsInTheCaptionTheLogAndTheAnswers) {
  ui::ScriptedDialogs dialogs;
  StudioWebForm form({&dialogs, MakeShellFolder()});
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return form.Broker() != nullptr && form.Broker()->IsCoreConnected(); }, 20000));
  ASSERT_TRUE(form.wvMain.WaitForLoad(20000));
  const pid_t core = form.Broker()->CorePid();
  // Built from the pid before the kill, because caption, log and answer must all carry this same
  // wording, as in "the core process (pid 4321) was ended by signal 9".
  const std::string how = "the core process (pid " + std::to_string(core) + ") was ended by signal 9";
  // SIGKILL cannot be caught, so the core has no chance to announce its end and the host must
  // notice it alone.
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  // Waits for a fragment of the caption only; the full wording is compared next, so a wrong text
  // shows up as a difference and not as a time-out.
  ASSERT_TRUE(PumpUntil([&] { return form.wvMain.Caption().find(u"Core stopped") != std::u16string::npos; }, 10000))
      << S(form.wvMain.Caption());
  EXPECT_EQ(S(form.wvMain.Caption()), "Quorindale Studio \u2014 Core stopped: " + how +
                                          ". Close the window and start Quorindale Studio again.");
  EXPECT_NE(test::ReadCrashLog().find("[ERROR] [HOST] [QDHostBroker] Lost the connection to the core: " + how + "."),
            std::string::npos);
  // The connection is already known to be lost, so the answer comes from the host and gives the
  // same reason, ending in "for a new core" where the caption does not.
  form.wvMain.EvaluateScript(u"send({jsonrpc:'2.0',id:'k1',method:'db.open',params:{}});'sent'", 5000);
  const std::string answers = Answers(form, 1);
  EXPECT_NE(answers.find("{\"jsonrpc\":\"2.0\",\"id\":\"k1\",\"result\":{\"ok\":false,\"error\":{\"code\":"
                         "\"CORE_DISCONNECTED\",\"message\":\"QuorindaleCore not running: " +
                         how + ". Close the window and start Quorindale Studio again for a new core.\"}}}"),
            std::string::npos)
      << answers;
  form.Close();
}

TEST_F(HostWindow, AMissingShellFileShowsAPageOfItsOwnAndStartsNoCore) {
  ui::ScriptedDialogs dialogs;
  std::u16string folder = MakeShellFolder();
  // Only the file goes; the folder stays, so the case is a missing page and not a missing folder.
  std::filesystem::remove(std::filesystem::path(S(folder)) / S(kShellFileName));
  StudioWebForm form({&dialogs, folder});
  form.Show();
  // There is no broker to wait for in this case, so the caption tells when the host has decided.
  ASSERT_TRUE(PumpUntil([&] { return form.wvMain.Caption().find(u"Shell file missing") != std::u16string::npos; },
                        20000));
  EXPECT_EQ(form.wvMain.Caption(), u"Quorindale Studio \u2014 Shell file missing");
  // The substitute page loads like any other, and its visible text must give both the file name
  // and the full path where the file was expected.
  ASSERT_TRUE(form.wvMain.WaitForLoad(20000));
  auto text = form.wvMain.EvaluateScript(u"document.body.innerText", 5000);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(kShellFileName), std::u16string::npos) << S(*text);
  EXPECT_NE(text->find(u"Expected at: " + form.ShellPath()), std::u16string::npos) << S(*text);
  // A null broker shows that no core was started for a page that could not use it.
  EXPECT_EQ(form.Broker(), nullptr);
  form.Close();
  EXPECT_NE(test::ReadCrashLog().find("[ERROR] [HOST] [wvMain_Ready] Shell file not found: " + S(form.ShellPath())),
            std::string::npos);
}

// The studio's own executable, started as a newcomer starts it, in a folder
// of its own beside a shell page that talks to the core once it has loaded.
class StudioExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    // QD_BINARY_DIR wins when set; otherwise the parent of the test program's folder is used.
    std::string binaryDir = std::getenv("QD_BINARY_DIR") ? std::getenv("QD_BINARY_DIR") : sys::ExecutableFolder() + "/..";
    dir_ = binaryDir + "/first-run-" + std::to_string(sys::CurrentPid());
    // A process id can come round again, so leftovers of an earlier run are cleared first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/appdata");
    std::error_code ec;
    // A hard link works only within one file system. The overload with an error code reports the
    // failure instead of throwing, and a copy takes its place.
    std::filesystem::create_hard_link(test::StudioBinary(), dir_ + "/quorindale", ec);
    if (ec) std::filesystem::copy_file(test::StudioBinary(), dir_ + "/quorindale");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The environment of a user without our test settings: no sandbox flag,
  // no Chromium flags, an empty local app data folder.
  std::vector<std::string> UserEnvironment(const std::vector<std::string>& extra) const {
    // The display and platform variables are in the list below along with the test settings, so a
    // test that wants one must pass it in extra.
    std::vector<std::string> env = {"LOCALAPPDATA=" + dir_ + "/appdata"};
    env.insert(env.end(), extra.begin(), extra.end());
    return test::Environment({"QTWEBENGINE_DISABLE_SANDBOX=", "QTWEBENGINE_CHROMIUM_FLAGS=", "LOCALAPPDATA=",
                              "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
                             env);
  }
  // The path lies under the LOCALAPPDATA given to the program, so it holds only what runs in this
  // folder have written.
  std::string Log() const { return test::ReadWholeFile(dir_ + "/appdata/QuorindaleStudio/logs/crash.log"); }

  std::string dir_;
};

TEST_F(StudioExecutable, WithoutADisplayItSaysWhatToDoInsteadOfAborting) {
  // Two cases: no display variable at all, and one that names a display number where no server is
  // expected.
  for (const std::string& display : {std::string(), std::string("DISPLAY=:4711")}) {
    std::vector<std::string> extra;
    if (!display.empty()) extra.push_back(display);
    std::vector<std::string> argv{dir_ + "/quorindale"};
    pid_t pid = test::Spawn(argv, UserEnvironment(extra), dir_ + "/out.txt", dir_ + "/err.txt");
    auto ending = test::WaitForEnd(pid, 20000);
    ASSERT_TRUE(ending) << display;
    // Qt aborts by default when no platform plugin can start, which would show here as an end by
    // signal. The program must leave by itself, with code 1 and a message naming a setting that
    // helps.
    EXPECT_TRUE(ending->exited) << display << ": signal " << ending->signal;
    EXPECT_EQ(ending->code, 1) << display;
    std::string err = test::ReadWholeFile(dir_ + "/err.txt");
    EXPECT_NE(err.find("Quorindale Studio: the window cannot open: "), std::string::npos) << err;
    EXPECT_NE(err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << err;
  }
}

TEST_F(StudioExecutable, AFirstRunShowsTheShellWhichReachesTheCore) {
  // The page logs "shell loaded" through the core and, once that request is answered, logs the
  // outcome. The second log line therefore proves the way to the core and back. The temporary
  // stream closes the file at the end of this statement, before the studio starts.
  std::ofstream(dir_ + "/" + S(kShellFileName)) << R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
  function log(id, message) {
    window.chrome.webview.postMessage({jsonrpc: '2.0', id: id, method: 'diag.logClientError',
                                       params: {level: 'WARN', source: 'first-run', message: message}});
  }
  window.chrome.webview.addEventListener('message', function (e) {
    var a = JSON.parse(e.data);
    if (a.id === 'loaded') log('answered', 'answered:' + a.result.ok);
  });
  log('loaded', 'shell loaded');
</script></body></html>)";
  pid_t pid = test::Spawn({dir_ + "/quorindale"}, UserEnvironment({"QT_QPA_PLATFORM=offscreen"}), dir_ + "/out.txt",
                          dir_ + "/err.txt");
  bool answered = false;
  // Up to 600 rounds of 100 ms, so 60 s. The studio is another process, so its log file is the
  // only sign watched.
  for (int i = 0; i < 600 && !answered; ++i) {
    sys::SleepMs(100);
    answered = Log().find("[WARN] [CORE] [UI:first-run] answered:true") != std::string::npos;
  }
  ::kill(pid, SIGTERM);
  auto ending = test::WaitForEnd(pid, 20000);
  EXPECT_TRUE(ending);
  std::string err = test::ReadWholeFile(dir_ + "/err.txt");
  // Asserted only after the studio was told to end and waited for, so a failure here leaves no
  // running program behind.
  ASSERT_TRUE(answered) << Log() << err;
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
  // Chromium's sandbox does not run for root, so a run as root must say that it goes without;
  // other users skip this check.
  if (::geteuid() == 0) {
    EXPECT_NE(err.find("running as root, so the browser control runs without its sandbox"), std::string::npos) << err;
  }
  // The core follows its host out: no process is left that names the host
  // as its parent.
  const std::string parentArgs = std::string("--parent") + '\0' + std::to_string(pid) + '\0';
  auto coreRuns = [&] {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string cmdline = test::ReadWholeFile(entry.path().string() + "/cmdline");
      // /proc separates arguments by null characters, and the search text includes them: the one
      // closing the pid keeps 4321 from matching 43210.
      if (cmdline.find(parentArgs) != std::string::npos) return true;
    }
    return false;
  };
  bool coreEnded = false;
  // The core may outlive its host briefly, so it gets 200 rounds of 50 ms, 10 s in all.
  for (int i = 0; i < 200 && !coreEnded; ++i) {
    sys::SleepMs(50);
    coreEnded = !coreRuns();
  }
  EXPECT_TRUE(coreEnded);
  // Looked at again because the shutdown of host and core must not log an error either.
  EXPECT_EQ(Log().find("[ERROR]"), std::string::npos) << Log();
}

}  // namespace
}  // namespace app
