/*
 * Shows a command menu and waits for the choice, and finds the list row under a point.
 */
#include "ui/popup_menu.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

namespace ui {

int32_t QtMenus::ShowPopupMenu(QWidget* owner, const QPoint& screenPoint, const std::vector<MenuItem>& items) {
  QMenu menu(owner);
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromStdU16String(item.text));
    // The id travels with the action, so the choice needs no lookup by text, which may repeat.
    a->setData(item.id);
  }
  // Blocks until the menu closes; dismissing it gives null.
  QAction* chosen = menu.exec(screenPoint);
  return chosen ? chosen->data().toInt() : 0;
}

int32_t ListItemFromPoint(const QListWidget& list, const QPoint& clientPoint) {
  if (!list.viewport()->rect().contains(clientPoint)) return -1;
  QListWidgetItem* item = list.itemAt(clientPoint);
  return item ? list.row(item) : -1;
}

}  // namespace ui
