/*
 * Hosts a web page in a Qt window and carries text both ways between the page and the program.
 * EnsureApplication must run before a BrowserWindow is made, and the windows must be gone before
 * EndApplication. Text from the page goes through the injected script and WebBridge to
 * onJsMessage; PostWebMessage goes back through the bridge's signal to the page's listeners.
 * Window events, ticks and load results also arrive from Qt's event loop, so nothing happens
 * unless RunEventLoop, ProcessPendingEvents or one of the waiting calls runs it.
 */
#include "ui/browser_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/env.h"

namespace ui {

namespace {

// Copies the text with its explicit length, so the view need not end in a zero.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Installs the page's messaging object. Text posted before the channel is up
// is held and sent once it is; listeners get MessageEvents whose data is the
// window's text.
const char kBridgeScript[] = R"JS(
(function () {
  if (window.chrome && window.chrome.webview) return;
  var listeners = [];
  var held = [];
  var host = null;
  var view = {
    postMessage: function (message) {
      var text = (typeof message === 'string') ? message : JSON.stringify(message);
      if (host) host.postWebMessage(text); else held.push(text);
    },
    addEventListener: function (type, fn) {
      if (type === 'message' && typeof fn === 'function' && listeners.indexOf(fn) < 0) listeners.push(fn);
    },
    removeEventListener: function (type, fn) {
      var i = listeners.indexOf(fn);
      if (i >= 0) listeners.splice(i, 1);
    }
  };
  function deliver(text) {
    var ev = new MessageEvent('message', { data: text });
    listeners.slice().forEach(function (fn) {
      try { fn.call(view, ev); } catch (e) { console.error(e); }
    });
  }
  window.chrome = window.chrome || {};
  window.chrome.webview = view;
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      host = channel.objects.host;
      host.webMessage.connect(deliver);
      held.splice(0).forEach(function (t) { host.postWebMessage(t); });
    });
  }
  connect();
})();
)JS";

}  // namespace

// The object the page talks to through the channel.
class WebBridge : public QObject {
  Q_OBJECT
 public:
  std::function<void(const QString&)> onMessage;
 public slots:
  // The injected script calls this slot by name, so renaming it means changing the script too.
  void postWebMessage(const QString& text) {
    if (onMessage) onMessage(text);
  }
 signals:
  // The script connects its deliver function to this signal by name as well.
  void webMessage(const QString& text);
};

// Passes resize, window-state and close events on as plain callbacks; an unset callback is
// skipped.
class HostWidget : public QWidget {
  Q_OBJECT
 public:
  std::function<void()> onResize;
  std::function<void()> onClose;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (onResize) onResize();
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    // Minimizing or restoring need not change the size, so a state change is reported as a resize
    // too. One user action can therefore call onResize twice.
    if (e->type() == QEvent::WindowStateChange && onResize) onResize();
  }
  void closeEvent(QCloseEvent* e) override {
    if (onClose && !closed_) {
      // Set before the call, so that closing the window again from inside onClose does not raise
      // it a second time.
      closed_ = true;
      onClose();
    }
    e->accept();
  }

 private:
  bool closed_ = false;  // the unload event has been raised
};

// The page uses the channel and the object registered in it without owning
// them: they are declared before the widget (which owns the view and its
// page), so they are destroyed after it.
struct BrowserWindow::Impl {
  WebBridge bridge;
  QWebChannel channel;
  HostWidget widget;
  QWebEngineView* view = nullptr;  // child of widget
  QTimer ticks;  // raises onTick while the window lives
  // Loads finished since the last Navigate or ShowTextPage, which set it back to 0. lastLoadOk
  // means something only while this is above 0.
  int loadsFinished = 0;
  bool lastLoadOk = false;
  // Set by the first Show, so onReady is raised once however often the window is shown.
  bool readyRaised = false;
};

namespace {

// A variable set to the empty string counts as not set.
bool EnvSet(const char* name) {
  std::optional<std::string> v = sys::GetEnv(name);
  return v && !v->empty();
}

[[noreturn]] void NoWindowSystem(const std::string& reason) {
  std::fprintf(stderr,
               "Quorindale Studio: the window cannot open: %s.\n"
               "Start it in a desktop session, under a virtual display (xvfb-run -a scripts/run.sh), or without a "
               "screen with QT_QPA_PLATFORM=offscreen.\n",
               reason.c_str());
  // _Exit runs no exit handlers or destructors and need not flush streams, so the text is flushed
  // by hand.
  std::fflush(stderr);
  std::_Exit(1);
}

// While the application object is being made: Qt's messages are held back,
// and a fatal one (no platform plugin could start) ends the process with
// our own explanation instead of an abort.
std::vector<std::string>& HeldMessages() {
  static std::vector<std::string> held;
  return held;
}

// Qt aborts the process once a handler returns from a fatal message, so that path has to end in
// NoWindowSystem, which does not return.
void HoldStartMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    HeldMessages().push_back(text.toStdString());
    return;
  }
  // The first message held names the cause ("could not connect to display").
  NoWindowSystem(HeldMessages().empty() ? text.toStdString() : HeldMessages().front());
}

}  // namespace

// Does nothing if an application object already exists, so it can be called repeatedly;
// browserControl then has no effect.
void EnsureApplication(bool browserControl) {
  if (QCoreApplication::instance()) return;
  if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY"))
    NoWindowSystem("no display is set (neither DISPLAY nor WAYLAND_DISPLAY)");
  // The browser control's sandbox cannot run as root; it refuses to start
  // then unless it is told to go without one.
  const bool sandboxOff = browserControl && ::geteuid() == 0 && !sys::GetEnv("QTWEBENGINE_DISABLE_SANDBOX");
  if (sandboxOff) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // QApplication keeps references to argc and argv for its whole life, so they must outlive this
  // function.
  static int argc = 1;
  static char name[] = "quorindale";
  static char* argv[] = {name, nullptr};
  // Takes effect only if set before the application object is made; the web engine needs it.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The handler is in place for the constructor only. If that succeeds, the previous handler
  // returns and the held messages are printed, so warnings are delayed but not lost.
  QtMessageHandler previous = qInstallMessageHandler(HoldStartMessage);
  new QApplication(argc, argv);  // until EndApplication
  qInstallMessageHandler(previous);
  for (const std::string& m : HeldMessages()) std::fprintf(stderr, "%s\n", m.c_str());
  HeldMessages().clear();
  if (sandboxOff)
    std::fprintf(stderr, "Quorindale Studio: running as root, so the browser control runs without its sandbox.\n");
  std::fflush(stderr);
}

// Deleting a null instance is harmless, so this may be called without an application.
void EndApplication() { delete QCoreApplication::instance(); }

int RunEventLoop() { return QApplication::exec(); }
void QuitEventLoop() { QCoreApplication::quit(); }
void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::u16string LocalFileUrl(std::u16string_view path) {
  return QUrl::fromLocalFile(Q(path)).toString(QUrl::FullyEncoded).toStdU16String();
}

BrowserWindow::BrowserWindow() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.view = new QWebEngineView(&d.widget);
  d.widget.resize(1280, 800);

  QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (lib.open(QIODevice::ReadOnly)) source = QString::fromUtf8(lib.readAll());
  // The channel library comes first because the bridge script uses its QWebChannel class.
  source += QString::fromUtf8(kBridgeScript);
  QWebEngineScript script;
  script.setName(QStringLiteral("quorindale-bridge"));
  script.setSourceCode(source);
  // Runs before the page's own scripts, so they find window.chrome.webview at once. The main world
  // is needed because objects set in an isolated world are not visible to the page.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  d.view->page()->scripts().insert(script);

  // The script looks the bridge up as channel.objects.host, so the name must match.
  d.channel.registerObject(QStringLiteral("host"), &d.bridge);
  d.view->page()->setWebChannel(&d.channel);

  // These lambdas read the public callbacks when an event comes, so callers can set or replace
  // them after construction. They hold this, so the window object must stay at its address.
  d.bridge.onMessage = [this](const QString& text) {
    if (onJsMessage) onJsMessage(text.toStdU16String());
  };
  d.widget.onResize = [this] {
    if (onResize) onResize();
  };
  d.widget.onClose = [this] {
    if (onUnload) onUnload();
  };
  // With the widget as context, the connection ends when the widget is destroyed.
  QObject::connect(&d.ticks, &QTimer::timeout, &d.widget, [this] {
    if (onTick) onTick();
  });
  QObject::connect(d.view, &QWebEngineView::loadFinished, &d.widget, [this](bool ok) {
    impl_->lastLoadOk = ok;
    ++impl_->loadsFinished;
  });
}

// Defined here because unique_ptr needs the complete Impl type to delete it.
BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::Show() {
  impl_->widget.show();
  if (impl_->readyRaised) return;
  impl_->readyRaised = true;
  // A zero timer puts onReady off until the event loop runs, so it comes after Show has returned.
  QTimer::singleShot(0, &impl_->widget, [this] {
    if (onReady) onReady();
  });
}

// Calling it again restarts the timer with the new interval.
void BrowserWindow::StartTicks(uint32_t intervalMs) { impl_->ticks.start(static_cast<int>(intervalMs)); }

// Goes through closeEvent, so onUnload is raised just as when the user closes the window.
void BrowserWindow::Close() { impl_->widget.close(); }
void BrowserWindow::Resize(int width, int height) { impl_->widget.resize(width, height); }
void BrowserWindow::ShowMinimized() { impl_->widget.showMinimized(); }
void BrowserWindow::ShowNormal() { impl_->widget.showNormal(); }

void BrowserWindow::SetCaption(std::u16string_view caption) { impl_->widget.setWindowTitle(Q(caption)); }
std::u16string BrowserWindow::Caption() const { return impl_->widget.windowTitle().toStdU16String(); }
// Asking for the id makes Qt create the native window if there is none yet.
uintptr_t BrowserWindow::Handle() const { return static_cast<uintptr_t>(impl_->widget.winId()); }
bool BrowserWindow::IsMinimized() const { return impl_->widget.isMinimized(); }
int BrowserWindow::InnerWidth() const { return impl_->widget.width(); }
int BrowserWindow::InnerHeight() const { return impl_->widget.height(); }

void BrowserWindow::Navigate(std::u16string_view url) {
  // Reset before the load starts, so that WaitForLoad does not take an earlier page's result for
  // this one.
  impl_->loadsFinished = 0;
  impl_->view->setUrl(QUrl(Q(url)));
}

// Heading and paragraphs are escaped, so markup in them shows as text: "a<b" is written as
// "a&lt;b". It counts as a load, and WaitForLoad works after it too.
void BrowserWindow::ShowTextPage(std::u16string_view heading, const std::vector<std::u16string>& paragraphs) {
  QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
                 Q(heading).toHtmlEscaped() +
                 QStringLiteral("</title></head><body style=\"font-family:sans-serif;margin:2em\"><h1>") +
                 Q(heading).toHtmlEscaped() + QStringLiteral("</h1>");
  for (const std::u16string& p : paragraphs) html += QStringLiteral("<p>") + Q(p).toHtmlEscaped() + QStringLiteral("</p>");
  html += QStringLiteral("</body></html>");
  impl_->loadsFinished = 0;
  impl_->view->setHtml(html);
}

// Nothing is held in this direction: text sent before the page's script has connected to the
// signal reaches no listener.
void BrowserWindow::PostWebMessage(std::u16string_view text) { emit impl_->bridge.webMessage(Q(text)); }

// Coordinates are relative to the window's inner area. The view is in no layout, so it does not
// follow the window's size by itself; onResize is the place to move it.
void BrowserWindow::MoveControl(int left, int top, int width, int height) {
  impl_->view->setGeometry(left, top, width, height);
}

BrowserWindow::Rect BrowserWindow::ControlRect() const {
  QRect r = impl_->view->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

// Runs the event loop while waiting, so ticks, messages and other callbacks can arrive during the
// call. It returns at once if the load has already finished, and false on a failed load or a
// time-out.
bool BrowserWindow::WaitForLoad(uint32_t timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (impl_->loadsFinished == 0 && t.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return impl_->loadsFinished > 0 && impl_->lastLoadOk;
}

std::optional<std::u16string> BrowserWindow::EvaluateScript(std::u16string_view script, uint32_t timeoutMs) {
  // Shared with the callback, which may still run after a time-out has ended this function; a
  // plain local would be gone by then.
  auto result = std::make_shared<std::optional<std::u16string>>();
  impl_->view->page()->runJavaScript(Q(script), QWebEngineScript::MainWorld, [result](const QVariant& v) {
    *result = v.toString().toStdU16String();
  });
  QElapsedTimer t;
  t.start();
  while (!result->has_value() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Empty optional on a time-out. A script that yields undefined or an object gives an empty
  // string instead, since toString has no text for those.
  return *result;
}

}  // namespace ui

#include "browser_window.moc"
