// A top-level window whose client area holds one browser control (Qt
// WebEngine). Pages loaded in it find the messaging object they use:
// window.chrome.webview with postMessage(text) to reach this window and
// "message" events (the text in event.data) for the window's answers. A
// script injected at document creation installs it over a Qt WebChannel.
//
// The header uses no Qt: the host logic drives the window through these
// operations and its four event callbacks. Needs ui::EnsureApplication().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Makes the process's one QApplication when there is none yet. When no
// window system can be reached (no display set, or Qt's platform plugin
// fails to start) it says so on standard error, with what to do instead,
// and ends the process with exit code 1 rather than letting Qt abort it.
// For a process that shows a browser control (browserControl), run as root,
// it turns the control's sandbox off (which cannot run as root) unless
// QTWEBENGINE_DISABLE_SANDBOX is set, and says so; other windows have no
// browser control and hear nothing of it.
void EnsureApplication(bool browserControl = false);
// Destroys the process's QApplication once every window is gone, so that the
// browser control's engine stops its threads and frees its pages before the
// process's exit-time destructors run (left running, those threads can
// corrupt the heap as the process ends). Does nothing when there is none.
void EndApplication();
// Runs the event loop until QuitEventLoop or the last window closes.
int RunEventLoop();
void QuitEventLoop();
// Processes every pending event of this thread, then returns.
void ProcessPendingEvents();

// The file URL of a local path, built by Qt's own conversion, so blanks,
// "#" and "%" in folder names are encoded and reach the same file.
std::u16string LocalFileUrl(std::u16string_view path);

class BrowserWindow {
 public:
  BrowserWindow();
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Events. Ready is raised once, from the event loop, after Show.
  std::function<void()> onReady;
  std::function<void(const std::u16string&)> onJsMessage;
  std::function<void()> onResize;
  std::function<void()> onUnload;  // the window is closing; never cancelled
  // Raised every intervalMs from the event loop (also from the events that
  // a wait processes) once StartTicks was called, until the window is gone.
  std::function<void()> onTick;
  void StartTicks(uint32_t intervalMs);

  void Show();
  void Close();
  void Resize(int width, int height);
  void ShowMinimized();
  void ShowNormal();

  void SetCaption(std::u16string_view caption);
  std::u16string Caption() const;
  uintptr_t Handle() const;
  bool IsMinimized() const;
  int InnerWidth() const;
  int InnerHeight() const;

  // The browser control.
  void Navigate(std::u16string_view url);
  // Shows a page of the program's own instead of a URL: a heading and
  // paragraphs, all shown as plain text (never read as markup).
  void ShowTextPage(std::u16string_view heading, const std::vector<std::u16string>& paragraphs);
  void PostWebMessage(std::u16string_view text);
  void MoveControl(int left, int top, int width, int height);
  struct Rect {
    int left, top, width, height;
  };
  Rect ControlRect() const;

  // For tests: waits (processing events) until the load started by the last
  // Navigate has finished,
  // true when it succeeded; runs a script in the page and returns its
  // result as text (nullopt when no result came within the time).
  bool WaitForLoad(uint32_t timeoutMs);
  std::optional<std::u16string> EvaluateScript(std::u16string_view script, uint32_t timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
