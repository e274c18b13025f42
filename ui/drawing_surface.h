// A persistent drawing surface: a widget that keeps a backing image. Painters
// draw into Backing() with a QPainter whenever they like; Present() shows the
// image, and a repaint of the widget (exposure, resize) shows the same image
// again without asking anyone to draw. Mouse and key events are reported in
// the framework's own codes (ui/key_codes.h), Tab included.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

namespace ui {

class DrawingSurface : public QWidget {
  Q_OBJECT

 public:
  explicit DrawingSurface(QWidget* parent = nullptr);

  // The backing image, at least the widget's size; growing the widget keeps
  // what was drawn and fills the new area with the background colour.
  QImage& Backing();
  // Fills the whole backing image with the background colour.
  void Clear();
  void SetBackground(const QColor& colour);
  QColor Background() const { return background_; }
  // Shows the backing image (schedules a repaint).
  void Present();

  // Events: button and shift in the framework's codes, the point in pixels
  // of the surface. The key handler may set the key code to 0 to swallow it.
  std::function<void(int16_t button, int16_t shift, int x, int y)> onMouseDown, onMouseUp, onMouseMove,
      onDoubleClick;
  std::function<void(int16_t& keyCode, int16_t shift)> onKeyDown;
  std::function<void(int16_t& keyAscii)> onKeyPress;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab and Shift+Tab reach the key handler first; only a Tab it leaves
  // alone moves the focus on.
  bool event(QEvent* event) override;

 private:
  void EnsureSize(int width, int height);

  QImage image_;                       // what painters drew, kept between repaints
  QColor background_ = Qt::white;      // fills a cleared or newly grown area
};

}  // namespace ui
