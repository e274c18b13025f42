/*
 * Keeps one image per widget, which painters fill and paintEvent copies to the screen, so drawing
 * and showing are separate steps. Backing, Clear, resizing and painting all go through EnsureSize
 * first, so the image covers the widget whenever it is used. Input takes the other direction: Qt
 * events are translated to the framework's codes and passed to whichever handlers are set.
 */
#include "ui/drawing_surface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/key_codes.h"

namespace ui {

DrawingSurface::DrawingSurface(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the widget before a paint, so paintEvent has to cover every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

// The image grows but never shrinks, each side on its own: a 40 by 30 image asked for 20 by 60
// becomes 40 by 60.
void DrawingSurface::EnsureSize(int width, int height) {
  // A QImage with a zero side is null and cannot be painted on, hence the minimum of 1.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (!image_.isNull() && image_.width() >= width && image_.height() >= height) return;
  QImage grown(std::max(width, image_.isNull() ? 0 : image_.width()),
               std::max(height, image_.isNull() ? 0 : image_.height()), QImage::Format_RGB32);
  grown.fill(background_);
  if (!image_.isNull()) {
    QPainter p(&grown);
    p.drawImage(0, 0, image_);
  }
  image_ = std::move(grown);
}

QImage& DrawingSurface::Backing() {
  // Growth replaces the image, so a painter opened on the returned reference must end before the
  // widget can grow.
  EnsureSize(width(), height());
  return image_;
}

void DrawingSurface::Clear() {
  EnsureSize(width(), height());
  image_.fill(background_);
}

// Pixels already drawn keep their colour; the new one shows at the next Clear or growth.
void DrawingSurface::SetBackground(const QColor& colour) { background_ = colour; }

void DrawingSurface::Present() { update(); }

void DrawingSurface::paintEvent(QPaintEvent*) {
  EnsureSize(width(), height());
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void DrawingSurface::resizeEvent(QResizeEvent* event) {
  EnsureSize(width(), height());
  QWidget::resizeEvent(event);
}

namespace {

void Report(const std::function<void(int16_t, int16_t, int, int)>& handler, QMouseEvent* event) {
  if (!handler) return;
  const QPoint at = event->position().toPoint();
  handler(ButtonFromQt(static_cast<int>(event->button())), ShiftStateFromQt(static_cast<int>(event->modifiers())),
          at.x(), at.y());
}

}  // namespace

void DrawingSurface::mousePressEvent(QMouseEvent* event) { Report(onMouseDown, event); }
void DrawingSurface::mouseReleaseEvent(QMouseEvent* event) { Report(onMouseUp, event); }
// A surface that takes no double clicks sees the second click as a press
// (two quick clicks on a heading sort it twice).
void DrawingSurface::mouseDoubleClickEvent(QMouseEvent* event) { Report(onDoubleClick ? onDoubleClick : onMouseDown, event); }

void DrawingSurface::mouseMoveEvent(QMouseEvent* event) {
  if (!onMouseMove) return;
  const QPoint at = event->position().toPoint();
  int16_t b = 0;
  // A move has no single causing button, so the held ones are combined: left and right together
  // give 3.
  if (event->buttons() & Qt::LeftButton) b |= button::kLeft;
  if (event->buttons() & Qt::RightButton) b |= button::kRight;
  if (event->buttons() & Qt::MiddleButton) b |= button::kMiddle;
  onMouseMove(b, ShiftStateFromQt(static_cast<int>(event->modifiers())), at.x(), at.y());
}

bool DrawingSurface::event(QEvent* event) {
  // QWidget::event would use Tab for focus before keyPressEvent saw it, so it is caught here.
  // Returning true also means that onKeyPress gets no Tab.
  if (event->type() == QEvent::KeyPress && onKeyDown) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      int16_t code = key::kTab;
      const int16_t s = ShiftStateFromQt(static_cast<int>(key->modifiers()));
      onKeyDown(code, s);
      // Going back is recognised either by Backtab or by Tab with the shift bit set.
      if (code != 0) focusNextPrevChild(key->key() == Qt::Key_Tab && (s & shift::kShiftMask) == 0);
      return true;
    }
  }
  return QWidget::event(event);
}

void DrawingSurface::keyPressEvent(QKeyEvent* event) {
  int16_t code = KeyCodeFromQt(event->key());
  // Remembers whether the key had a code at all, since 0 afterwards would otherwise mean both
  // swallowed and unmapped. An unmapped key such as "+" still goes on to onKeyPress.
  const bool hadCode = code != 0;
  const int16_t s = ShiftStateFromQt(static_cast<int>(event->modifiers()));
  if (hadCode && onKeyDown) onKeyDown(code, s);
  if (hadCode && code == 0) return;  // the handler swallowed the key
  const QString text = event->text();
  // Keys without text, such as arrows, stop here, as does text of more than one UTF-16 unit.
  if (onKeyPress && text.size() == 1) {
    int16_t ascii = static_cast<int16_t>(text.at(0).unicode());
    onKeyPress(ascii);
  }
}

}  // namespace ui
