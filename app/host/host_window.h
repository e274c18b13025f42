// The host window role: one window whose client area is a browser control
// showing the web interface (QuorindaleStudio_Shell_v1.html beside the
// executable), with the broker that starts the core and relays the page's
// requests to it. When the shell file is missing, the window shows a page of
// its own naming the file and the path it expected, and starts no core.
//
// Web messages are handled one at a time: a message that arrives while an
// earlier one is still being answered (the broker processes window events
// while it waits for the core, and dialogs are modal) is queued and handled
// after it, never inside the wait.
//
// Once the core runs, the window looks at it every kCoreWatchMs (also while
// a request waits): a core that ended on its own changes the caption to say
// so and how to get a new one, the crash log says how it ended, and every
// request is answered "QuorindaleCore not running: ...". The window starts
// no second core.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "app/host/host_broker.h"
#include "ui/browser_window.h"
#include "ui/dialog_service.h"

namespace app {

inline constexpr std::u16string_view kShellFileName = u"QuorindaleStudio_Shell_v1.html";
inline constexpr uint32_t kCoreWatchMs = 250;

class StudioWebForm {
 public:
  struct Options {
    ui::DialogService* dialogs = nullptr;  // pickers and boxes; Qt dialogs when null
    std::u16string shellFolder;            // folder of the shell file; the executable's when empty
  };
  StudioWebForm() : StudioWebForm(Options{}) {}
  explicit StudioWebForm(Options options);
  ~StudioWebForm();

  // Shows the window; the control's ready event follows from the event loop.
  void Show();
  void Close() { wvMain.Close(); }

  // The crash log lines of the host ("[HOST]").
  void EnsureHostLogFolder(std::u16string_view path);
  void WriteHostLog(std::u16string_view level, std::u16string_view source, std::u16string_view message);

  // Event handlers.
  void Form_Resize();
  void wvMain_Ready();
  void wvMain_JsMessage(const std::u16string& message);
  void Form_Unload();
  // The core watch: shows a lost core in the caption, once.
  void CoreWatch_Tick();

  ui::BrowserWindow wvMain;
  QDHostBroker* Broker() const { return m_broker.get(); }
  std::u16string ShellPath() const;

 private:
  void HandleOneMessage(const std::u16string& message);
  void DrainPending();

  std::shared_ptr<QDHostBroker> m_broker;      // empty until the control is ready
  std::unique_ptr<ui::DialogService> m_ownDialogs;  // the Qt dialogs when none was given
  ui::DialogService* m_dialogs;                // the service the broker uses
  std::u16string m_shellFolder;                // "" for the executable's folder
  bool m_busy = false;                         // a message or the core start is being handled
  bool m_coreLossShown = false;                // the caption says the core stopped
  std::deque<std::u16string> m_pending;        // messages that arrived while busy
};

// Runs the host window role until its window closes; the process's exit code.
int RunHostWindow(int argc, char** argv);

}  // namespace app
