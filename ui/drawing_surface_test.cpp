// The classic window's stand-ins in ui/: the drawing surface keeps what was
// drawn and reports keys and buttons in the framework's codes; colour values
// and system colours; the text widths every machine agrees on; list hit tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include "ui/browser_window.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"
#include "ui/popup_menu.h"
#include "ui/system_colors.h"
#include "ui/text_measure.h"

namespace ui {
namespace {

// Gives each test an application without needing a display. The platform variable is set before
// the application is made because Qt reads it at that moment, and the final 0 leaves a value from
// the environment in force.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureApplication();
  }
};

TEST_F(SurfaceTest, KeepsItsDrawingAcrossResizeAndRepaint) {
  DrawingSurface s;
  s.resize(40, 30);
  s.SetBackground(QColor(10, 20, 30));
  s.Clear();
  {
    // The inner block ends the painter before the resize below, which leads to the backing image
    // being replaced by a larger one.
    QPainter p(&s.Backing());
    p.fillRect(5, 5, 10, 10, QColor(200, 0, 0));
  }
  s.Present();
  s.resize(80, 60);
  const QImage shot = s.grab().toImage();
  // The red square covers 5 to 14 on both axes, so (8, 8) lies inside it and (2, 2) in the cleared
  // area around it.
  EXPECT_EQ(shot.pixelColor(8, 8), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(10, 20, 30));
  EXPECT_EQ(shot.pixelColor(70, 50), QColor(10, 20, 30));  // the grown area takes the background
}

TEST_F(SurfaceTest, ReportsKeysAndButtonsInTheFrameworksCodes) {
  DrawingSurface s;
  s.resize(50, 50);
  std::vector<std::pair<int16_t, int16_t>> downs;
  std::vector<int16_t> presses;
  // The parameter does not hide the namespace of the same name: before "::" only namespaces and
  // types are looked up.
  s.onKeyDown = [&](int16_t& key, int16_t shift) {
    downs.emplace_back(key, shift);
    if (key == key::kReturn) key = 0;  // swallowed: no KeyPress follows
  };
  s.onKeyPress = [&](int16_t& ascii) { presses.push_back(ascii); };
  auto send = [&](int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent e(QEvent::KeyPress, qtKey, mods, text);
    QCoreApplication::sendEvent(&s, &e);
  };
  send(Qt::Key_Tab, Qt::ShiftModifier, QString());
  // Return carries the text "\r", so its absence from the presses shows that swallowing works, not
  // that there was nothing to report.
  send(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // The two handlers get different values for one key: the key code is 'A' (65), the character
  // comes from the text and is 'a' (97). F5 and Down have no text and so add no press.
  send(Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
  send(Qt::Key_F5, Qt::NoModifier, QString());
  send(Qt::Key_Down, Qt::AltModifier, QString());
  EXPECT_EQ(downs, (std::vector<std::pair<int16_t, int16_t>>{
                       {key::kTab, shift::kShiftMask}, {key::kReturn, 0}, {'A', shift::kCtrlMask}, {key::kF5, 0},
                       {key::kDown, shift::kAltMask}}));
  EXPECT_EQ(presses, std::vector<int16_t>{'a'});

  // A Tab the handler takes leaves the focus where it is; one it leaves alone
  // moves it on.
  QWidget parent;
  auto* surface = new DrawingSurface(&parent);
  auto* next = new QWidget(&parent);
  // A plain QWidget takes no focus by default, and Tab would then have nowhere to go.
  next->setFocusPolicy(Qt::StrongFocus);
  parent.show();
  parent.activateWindow();
  // QApplication::focusWidget reports a widget only in the active window, so the focus checks
  // depend on this activation.
  QApplication::setActiveWindow(&parent);
  bool take = true;
  surface->onKeyDown = [&](int16_t& key, int16_t) {
    if (key == key::kTab && take) key = 0;
  };
  for (bool taken : {true, false}) {
    take = taken;
    // Focus is put back for each pass, so the result depends on that pass's Tab alone.
    surface->setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &tab);
    // Compares two truths: the surface still has the focus exactly when the handler took the key.
    EXPECT_EQ(QApplication::focusWidget() == surface, taken);
  }

  std::vector<std::tuple<int16_t, int16_t, int, int>> clicks;
  s.onMouseDown = [&](int16_t b, int16_t sh, int x, int y) { clicks.emplace_back(b, sh, x, y); };
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(7, 9), QPointF(7, 9), Qt::RightButton, Qt::RightButton,
                    Qt::ShiftModifier);
  QCoreApplication::sendEvent(&s, &right);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], std::make_tuple(button::kRight, shift::kShiftMask, 7, 9));
  // Without a double-click handler the second of two quick clicks is a press.
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&s, &twice);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[1], std::make_tuple(button::kLeft, int16_t{0}, 3, 4));
}

TEST_F(SurfaceTest, ColourValuesAndSystemColours) {
  // 0x252526 splits into 0x26 for red, 0x25 for green and 0x25 for blue, reading from the low byte
  // up.
  EXPECT_EQ(ResolveColor(0x252526), QColor(0x26, 0x25, 0x25));  // red in the low byte
  EXPECT_EQ(ResolveColor(Rgb(1, 2, 3)), QColor(1, 2, 3));
  // A palette with made-up, distinct colours keeps the results independent of the desktop theme
  // and shows which role was read.
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(11, 12, 13));
  palette.setColor(QPalette::Active, QPalette::Base, QColor(21, 22, 23));
  palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(31, 32, 33));
  EXPECT_EQ(ResolveColor(0x8000000F, palette), QColor(11, 12, 13));  // button face
  EXPECT_EQ(ResolveColor(0x80000005, palette), QColor(21, 22, 23));  // window
  EXPECT_EQ(ResolveColor(0x80000012, palette), QColor(31, 32, 33));  // button text
  EXPECT_TRUE(IsSystemColor(SystemColor(syscolor::kHighlight)));
  // All bits but the highest are set, so the highest bit is what marks a system colour.
  EXPECT_FALSE(IsSystemColor(0x7FFFFFFF));
}

TEST(TextMeasureTest, WidthsComeFromTheFixedTable) {
  struct Case {
    std::u16string text;
    int points, width;
  };
  // Rounding comes after scaling: "Customers" is 47.5 at 8 points and gives 48, but at 16 points
  // it gives 95, not twice 48. Size 0 still yields a width, so it has to stand for a usable size.
  for (const Case& c : std::vector<Case>{{u"", 8, 0},
                                         {u"i", 8, 3},
                                         {u"Customers", 8, 48},  // 47.5 rounded up
                                         {u"Customers", 16, 95},
                                         {u"W", 0, 9},
                                         {u"\u6771\u4eac", 8, 22},  // two wide characters
                                         {u"a\tb", 8, 11}})
    EXPECT_EQ(MeasureTextWidth(c.text, c.points), c.width) << c.points;
  // Equal letter counts with different widths show that the table is proportional.
  EXPECT_GT(MeasureTextWidth(u"MMMM"), MeasureTextWidth(u"iiii"));
  EXPECT_EQ(MeasureTextHeight(8), 13);
}

TEST_F(SurfaceTest, ListItemFromPointAnswersTheRowOrNone) {
  QListWidget list;
  list.resize(120, 200);
  list.addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  list.show();
  // This rectangle is in viewport coordinates, the same ones ListItemFromPoint takes, so its
  // centre can be passed on unchanged.
  const QRect second = list.visualItemRect(list.item(1));
  EXPECT_EQ(ListItemFromPoint(list, second.center()), 1);
  // Relies on three rows being shorter than the 200 pixel list, which leaves empty space at the
  // bottom.
  EXPECT_EQ(ListItemFromPoint(list, QPoint(5, list.viewport()->height() - 2)), -1);  // below the last row
  // The height matches the second row, so only the position left of the viewport can cause the -1.
  EXPECT_EQ(ListItemFromPoint(list, QPoint(-3, second.center().y())), -1);
  ScriptedMenus menus;
  // One answer serves two menus: the first call uses it up and the second finds the queue empty
  // and gives 0, yet both are recorded.
  menus.answers = {2};
  EXPECT_EQ(menus.ShowPopupMenu(&list, QPoint(), {{1, u"One"}, {0, u""}, {2, u"Two"}}), 2);
  EXPECT_EQ(menus.ShowPopupMenu(&list, QPoint(), {{1, u"One"}}), 0);
  EXPECT_EQ(menus.shown.size(), 2u);
}

}  // namespace
}  // namespace ui
