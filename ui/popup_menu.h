// Pop-up menus and list hit tests for the classic window. A menu is a list
// of items with command ids; showing it returns the id chosen, 0 when the
// user chose nothing. The chooser is a service handed to the window, so a
// test answers menus from a script as it answers message boxes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class QListWidget;
class QPoint;
class QWidget;

namespace ui {

struct MenuItem {
  int32_t id = 0;        // 0 marks a separator
  std::u16string text;
};

class MenuService {
 public:
  virtual ~MenuService() = default;
  // Shows the menu at a point of the screen, owned by the window; the id of
  // the item chosen, 0 for none.
  virtual int32_t ShowPopupMenu(QWidget* owner, const QPoint& screenPoint, const std::vector<MenuItem>& items) = 0;
};

// The menu as a QMenu of the desktop.
class QtMenus : public MenuService {
 public:
  int32_t ShowPopupMenu(QWidget* owner, const QPoint& screenPoint, const std::vector<MenuItem>& items) override;
};

// Answers from a queue of ids (0 when empty) and records every menu shown.
class ScriptedMenus : public MenuService {
 public:
  std::deque<int32_t> answers;
  std::vector<std::vector<MenuItem>> shown;
  int32_t ShowPopupMenu(QWidget*, const QPoint&, const std::vector<MenuItem>& items) override {
    shown.push_back(items);
    if (answers.empty()) return 0;
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
};

// The index of the list's item under a point of the list's client area
// (its viewport), -1 when the point is outside the list or below the last
// item.
int32_t ListItemFromPoint(const QListWidget& list, const QPoint& clientPoint);

}  // namespace ui
