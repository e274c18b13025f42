/*
 * Translates Qt's key, modifier and button values into the framework's numbers, one event at a
 * time and without keeping state. Keys and buttons outside the known set become 0, which callers
 * can tell apart because no code has that value. Modifiers become bits that add up.
 */
#include "ui/key_codes.h"

#include <Qt>

namespace ui {

int16_t KeyCodeFromQt(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<int16_t>(qtKey);  // Qt's letters and digits are their ASCII codes
  // Both ranges run without gaps, so the offset carries over: F5 is 112 + 4 = 116.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<int16_t>(key::kF1 + (qtKey - Qt::Key_F1));
  switch (qtKey) {
    case Qt::Key_Backspace: return key::kBack;
    case Qt::Key_Tab:
    // Qt usually reports Shift+Tab as Backtab; the direction survives only in the shift state.
    case Qt::Key_Backtab: return key::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return key::kReturn;
    case Qt::Key_Shift: return key::kShift;
    case Qt::Key_Control: return key::kControl;
    case Qt::Key_Alt: return key::kMenu;
    case Qt::Key_Escape: return key::kEscape;
    case Qt::Key_Space: return key::kSpace;
    case Qt::Key_PageUp: return key::kPageUp;
    case Qt::Key_PageDown: return key::kPageDown;
    case Qt::Key_End: return key::kEnd;
    case Qt::Key_Home: return key::kHome;
    case Qt::Key_Left: return key::kLeft;
    case Qt::Key_Up: return key::kUp;
    case Qt::Key_Right: return key::kRight;
    case Qt::Key_Down: return key::kDown;
    case Qt::Key_Insert: return key::kInsert;
    case Qt::Key_Delete: return key::kDelete;
    default: return 0;
  }
}

// Shift with Alt gives 1 + 4 = 5; other modifiers, such as the keypad's, are dropped.
int16_t ShiftStateFromQt(int qtModifiers) {
  int16_t s = 0;
  if (qtModifiers & Qt::ShiftModifier) s |= shift::kShiftMask;
  if (qtModifiers & Qt::ControlModifier) s |= shift::kCtrlMask;
  if (qtModifiers & Qt::AltModifier) s |= shift::kAltMask;
  return s;
}

// Expects a single button, since a combination matches no case and gives 0.
int16_t ButtonFromQt(int qtButton) {
  switch (qtButton) {
    case Qt::LeftButton: return button::kLeft;
    case Qt::RightButton: return button::kRight;
    case Qt::MiddleButton: return button::kMiddle;
    default: return 0;
  }
}

}  // namespace ui
