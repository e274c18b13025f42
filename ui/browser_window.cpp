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

namespace ui {

namespace {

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
  void postWebMessage(const QString& text) {
    if (onMessage) onMessage(text);
  }
 signals:
  void webMessage(const QString& text);
};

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
    if (e->type() == QEvent::WindowStateChange && onResize) onResize();
  }
  void closeEvent(QCloseEvent* e) override {
    if (onClose && !closed_) {
      closed_ = true;
      onClose();
    }
    e->accept();
  }

 private:
  bool closed_ = false;  // the unload event has been raised
};

struct BrowserWindow::Impl {
  HostWidget widget;
  QWebEngineView* view = nullptr;  // child of widget
  QWebChannel channel;
  WebBridge bridge;
  int loadsFinished = 0;
  bool lastLoadOk = false;
  bool readyRaised = false;
};

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "quorindale";
  static char* argv[] = {name, nullptr};
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  new QApplication(argc, argv);  // lives for the process
}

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
  source += QString::fromUtf8(kBridgeScript);
  QWebEngineScript script;
  script.setName(QStringLiteral("quorindale-bridge"));
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  d.view->page()->scripts().insert(script);

  d.channel.registerObject(QStringLiteral("host"), &d.bridge);
  d.view->page()->setWebChannel(&d.channel);

  d.bridge.onMessage = [this](const QString& text) {
    if (onJsMessage) onJsMessage(text.toStdU16String());
  };
  d.widget.onResize = [this] {
    if (onResize) onResize();
  };
  d.widget.onClose = [this] {
    if (onUnload) onUnload();
  };
  QObject::connect(d.view, &QWebEngineView::loadFinished, &d.widget, [this](bool ok) {
    impl_->lastLoadOk = ok;
    ++impl_->loadsFinished;
  });
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::Show() {
  impl_->widget.show();
  if (impl_->readyRaised) return;
  impl_->readyRaised = true;
  QTimer::singleShot(0, &impl_->widget, [this] {
    if (onReady) onReady();
  });
}

void BrowserWindow::Close() { impl_->widget.close(); }
void BrowserWindow::Resize(int width, int height) { impl_->widget.resize(width, height); }
void BrowserWindow::ShowMinimized() { impl_->widget.showMinimized(); }
void BrowserWindow::ShowNormal() { impl_->widget.showNormal(); }

void BrowserWindow::SetCaption(std::u16string_view caption) { impl_->widget.setWindowTitle(Q(caption)); }
std::u16string BrowserWindow::Caption() const { return impl_->widget.windowTitle().toStdU16String(); }
uintptr_t BrowserWindow::Handle() const { return static_cast<uintptr_t>(impl_->widget.winId()); }
bool BrowserWindow::IsMinimized() const { return impl_->widget.isMinimized(); }
int BrowserWindow::InnerWidth() const { return impl_->widget.width(); }
int BrowserWindow::InnerHeight() const { return impl_->widget.height(); }

void BrowserWindow::Navigate(std::u16string_view url) {
  impl_->loadsFinished = 0;
  impl_->view->setUrl(QUrl(Q(url)));
}

void BrowserWindow::PostWebMessage(std::u16string_view text) { emit impl_->bridge.webMessage(Q(text)); }

void BrowserWindow::MoveControl(int left, int top, int width, int height) {
  impl_->view->setGeometry(left, top, width, height);
}

BrowserWindow::Rect BrowserWindow::ControlRect() const {
  QRect r = impl_->view->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

bool BrowserWindow::WaitForLoad(uint32_t timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (impl_->loadsFinished == 0 && t.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return impl_->loadsFinished > 0 && impl_->lastLoadOk;
}

std::optional<std::u16string> BrowserWindow::EvaluateScript(std::u16string_view script, uint32_t timeoutMs) {
  auto result = std::make_shared<std::optional<std::u16string>>();
  impl_->view->page()->runJavaScript(Q(script), QWebEngineScript::MainWorld, [result](const QVariant& v) {
    *result = v.toString().toStdU16String();
  });
  QElapsedTimer t;
  t.start();
  while (!result->has_value() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return *result;
}

}  // namespace ui

#include "browser_window.moc"
