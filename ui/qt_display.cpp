/*
 * Answers the bell and metric lookups from Qt's live state. Both functions first check for a
 * widgets application and give up quietly without one. A metric then comes from the primary
 * screen, the application's style or a constant, and it is read afresh on each call, so nothing is
 * cached when screens or themes change.
 */
#include "ui/qt_display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStyle>

namespace ui {

bool QtBeep() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QApplication::beep();
  return true;
}

std::optional<int32_t> QtSystemMetric(int32_t index) {
  // A plain QCoreApplication or QGuiApplication fails this cast too, because the style read below
  // belongs to QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
  QScreen* screen = QGuiApplication::primaryScreen();
  QStyle* style = QApplication::style();
  if (!screen || !style) return std::nullopt;
  const QRect all = screen->geometry(), work = screen->availableGeometry(), virt = screen->virtualGeometry();
  switch (index) {
    case 0: return all.width();
    case 1: return all.height();
    case 16: return work.width();
    case 17: return work.height();
    // The origin can be negative when another screen lies to the left of or above the primary one.
    case 76: return virt.x();
    case 77: return virt.y();
    case 78: return virt.width();
    case 79: return virt.height();
    case 80: return static_cast<int32_t>(QGuiApplication::screens().size());
    case 2:
    case 3:
    case 9:
    case 10:
    case 20:
    case 21: return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case 4: return style->pixelMetric(QStyle::PM_TitleBarHeight);
    case 5:
    case 6: return 1;
    case 7:
    case 8: return style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    case 11:
    case 12: return style->pixelMetric(QStyle::PM_LargeIconSize);
    case 49:
    case 50: return style->pixelMetric(QStyle::PM_SmallIconSize);
    case 13:
    case 14: return 32;
    case 19:
    case 75: return 1;
    case 23: return 0;
    case 43: return 3;
    default: return std::nullopt;
  }
}

}  // namespace ui
