/*
 * Drives the studio window from its browser control's events. The ready event loads the page,
 * creates the broker and starts the core; after that each page message goes through the broker and
 * its answer is posted back to the page. Because the broker lets window events run while it waits,
 * handlers can be entered again in the middle of a call, and m_busy and m_pending turn such calls
 * into a queue. Ticks watch the core, and unload shuts it down. Handlers catch their own
 * exceptions and write them to the host log.
 */
#include "app/host/host_window.h"

#include "app/crash_log.h"
#include "app/errors.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "sys/fs.h"
#include "ui/qt_dialogs.h"

namespace app {

namespace {

constexpr std::u16string_view kCaptionPrefix = u"Quorindale Studio \u2014 ";

std::u16string ErrorLine(const rt::Error& e) { return u"Error #" + rt::IntToText(e.number) + u": " + e.description; }

// Sets a flag for the life of a scope.
class BusyScope {
 public:
  // The earlier value is put back, not plain false, so an inner scope can't clear the flag of an
  // outer one. This also holds when an exception leaves the scope.
  explicit BusyScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// A dialog service passed in stays the caller's and must outlive the form. The handlers capture
// this, which is why the destructor takes them off again.
StudioWebForm::StudioWebForm(Options options) : m_dialogs(options.dialogs), m_shellFolder(std::move(options.shellFolder)) {
  if (!m_dialogs) {
    m_ownDialogs = std::make_unique<ui::QtDialogs>();
    m_dialogs = m_ownDialogs.get();
  }
  wvMain.onReady = [this] { wvMain_Ready(); };
  wvMain.onJsMessage = [this](const std::u16string& m) { wvMain_JsMessage(m); };
  wvMain.onResize = [this] { Form_Resize(); };
  wvMain.onUnload = [this] { Form_Unload(); };
  wvMain.onTick = [this] { CoreWatch_Tick(); };
}

StudioWebForm::~StudioWebForm() {
  wvMain.onReady = nullptr;
  wvMain.onJsMessage = nullptr;
  wvMain.onResize = nullptr;
  wvMain.onUnload = nullptr;
  wvMain.onTick = nullptr;
  // Reset by hand because m_broker is declared before m_ownDialogs: left to the automatic order,
  // the dialogs would be destroyed first, while the broker still refers to them.
  m_broker.reset();  // shuts the core down
}

void StudioWebForm::Show() { wvMain.Show(); }

// Strings here are UTF-16 while the sys functions take UTF-8, hence the conversion there and back.
std::u16string StudioWebForm::ShellPath() const {
  std::u16string folder = m_shellFolder;
  if (folder.empty()) folder = rt::Utf8ToUtf16(sys::ExecutableFolder());
  return rt::Utf8ToUtf16(sys::JoinPath(rt::Utf16ToUtf8(folder), rt::Utf16ToUtf8(kShellFileName)));
}

void StudioWebForm::EnsureHostLogFolder(std::u16string_view path) { app::EnsureHostLogFolder(path); }

void StudioWebForm::WriteHostLog(std::u16string_view level, std::u16string_view source,
                                 std::u16string_view message) {
  // The app:: prefix is needed: without it the name would mean this member, which would call
  // itself without end.
  app::WriteHostLog(level, source, message);
}

void StudioWebForm::Form_Resize() {
  try {
    if (!wvMain.IsMinimized()) wvMain.MoveControl(0, 0, wvMain.InnerWidth(), wvMain.InnerHeight());
  } catch (...) {
    // The page keeps its old size; the log says why.
    WriteHostLog(u"WARN", u"Form_Resize", ErrorLine(ErrorFromException(std::current_exception())));
  }
}

void StudioWebForm::wvMain_Ready() {
  try {
    std::u16string shell = ShellPath();
    if (!sys::FileExists(rt::Utf16ToUtf8(shell))) {
      // Without its page the window has nothing to serve: it says what is
      // missing and where, and starts no core.
      wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Shell file missing");
      wvMain.ShowTextPage(u"The studio's web interface is missing",
                          {u"Quorindale Studio shows its interface from the file " + std::u16string(kShellFileName) +
                               u", which it expects beside the executable.",
                           u"Expected at: " + shell,
                           u"Put the shell file there and start the studio again. docs/shell-messages.md describes "
                           u"how the page and the studio exchange messages."});
      WriteHostLog(u"ERROR", u"wvMain_Ready", u"Shell file not found: " + shell);
      return;
    }
    wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Loading UI...");
    wvMain.Navigate(ui::LocalFileUrl(shell));

    // The callback runs window events during the broker's waits. This keeps the window alive, and
    // it is also how a page message can arrive inside StartCore or a relay.
    m_broker = std::make_shared<QDHostBroker>(*m_dialogs, [] { ui::ProcessPendingEvents(); });
    m_broker->OwnerHwnd(wvMain.Handle());
    // Only the Qt dialogs have an owner to set here; another service is used as it was given.
    if (auto* qt = dynamic_cast<ui::QtDialogs*>(m_dialogs)) qt->SetOwner(wvMain.Handle());

    bool started;
    {
      // Messages the page sends before the hello exchange is over wait.
      BusyScope busy(m_busy);
      started = m_broker->StartCore(u"");
    }
    if (started) {
      wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Core Live (" + m_broker->CoreBuild() + u")");
      WriteHostLog(u"INFO", u"wvMain_Ready", u"Host started Core successfully (" + m_broker->CoreBuild() + u")");
      wvMain.StartTicks(kCoreWatchMs);
    } else {
      // The broker is kept after a failed start, so the file pickers still work, and other valid
      // requests get a CORE_DISCONNECTED answer while no core is connected.
      wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Core FAILED: " + m_broker->LastError());
      WriteHostLog(u"ERROR", u"wvMain_Ready", u"StartCore failed: " + m_broker->LastError());
    }
  } catch (...) {
    rt::Error e = ErrorFromException(std::current_exception());
    WriteHostLog(u"FATAL", u"wvMain_Ready", ErrorLine(e));
    wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Host Error: " + e.description);
  }
  // Reached after a failure as well, so messages queued during the start are still handled. If an
  // outer call holds the flag, the queue is left to that call.
  if (!m_busy) DrainPending();
}

void StudioWebForm::wvMain_JsMessage(const std::u16string& message) {
  if (!m_broker) return;  // not ready yet: no answer
  if (m_busy) {
    m_pending.push_back(message);
    return;
  }
  {
    BusyScope busy(m_busy);
    HandleOneMessage(message);
  }
  DrainPending();
}

// The flag stays set for the whole loop. If B is being handled when C arrives, C joins the back of
// the queue and this same loop takes it next, so order of arrival is kept.
void StudioWebForm::DrainPending() {
  BusyScope busy(m_busy);
  while (!m_pending.empty() && m_broker) {
    std::u16string next = std::move(m_pending.front());
    m_pending.pop_front();
    HandleOneMessage(next);
  }
}

// An exception is logged and ends this message only; the queue goes on with the next one.
void StudioWebForm::HandleOneMessage(const std::u16string& message) {
  try {
    std::u16string answer = m_broker->HandleWebMessage(message);
    if (!answer.empty()) wvMain.PostWebMessage(answer);
  } catch (...) {
    WriteHostLog(u"ERROR", u"wvMain_JsMessage", ErrorLine(ErrorFromException(std::current_exception())));
  }
  // A relay that found the core gone shows it at once.
  CoreWatch_Tick();
}

// Called by the timer and after each handled message. Once the loss is shown, m_coreLossShown
// makes further calls return at once, so the caption is not rewritten.
void StudioWebForm::CoreWatch_Tick() {
  if (!m_broker || m_coreLossShown) return;
  try {
    m_broker->WatchCore();
    if (!m_broker->CoreLost()) return;
    m_coreLossShown = true;
    wvMain.SetCaption(std::u16string(kCaptionPrefix) + u"Core stopped: " + m_broker->LastError() +
                      u". Close the window and start Quorindale Studio again.");
  } catch (...) {
    WriteHostLog(u"ERROR", u"CoreWatch_Tick", ErrorLine(ErrorFromException(std::current_exception())));
  }
}

void StudioWebForm::Form_Unload() {
  try {
    WriteHostLog(u"INFO", u"Form_Unload", u"Closing Quorindale Studio host.");
    if (m_broker) m_broker->ShutdownCore();
  } catch (...) {
    WriteHostLog(u"ERROR", u"Form_Unload", ErrorLine(ErrorFromException(std::current_exception())));
  }
}

int RunHostWindow(int argc, char** argv) {
  (void)argc;
  (void)argv;
  ui::EnsureApplication(true);
  int rc = 0;
  {
    StudioWebForm form;
    form.Show();
    rc = ui::RunEventLoop();
  }
  ui::EndApplication();
  return rc;
}

}  // namespace app
