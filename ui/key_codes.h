// The window framework's own key codes, shift states and mouse buttons, as
// the classic window's handlers receive them: a key handler gets a key code
// it may set to 0 to swallow the key, and a shift state; a mouse handler gets
// a button, a shift state and the point. The header uses no Qt.
#pragma once

#include <cstdint>

namespace ui {

namespace key {
inline constexpr int16_t kBack = 8;
inline constexpr int16_t kTab = 9;
inline constexpr int16_t kReturn = 13;
inline constexpr int16_t kShift = 16;
inline constexpr int16_t kControl = 17;
inline constexpr int16_t kMenu = 18;
inline constexpr int16_t kEscape = 27;
inline constexpr int16_t kSpace = 32;
inline constexpr int16_t kPageUp = 33;
inline constexpr int16_t kPageDown = 34;
inline constexpr int16_t kEnd = 35;
inline constexpr int16_t kHome = 36;
inline constexpr int16_t kLeft = 37;
inline constexpr int16_t kUp = 38;
inline constexpr int16_t kRight = 39;
inline constexpr int16_t kDown = 40;
inline constexpr int16_t kInsert = 45;
inline constexpr int16_t kDelete = 46;
inline constexpr int16_t kF1 = 112;  // F1 .. F12 are 112 .. 123
inline constexpr int16_t kF5 = 116;
}  // namespace key

// Shift state bits of key and mouse events.
namespace shift {
inline constexpr int16_t kShiftMask = 1;
inline constexpr int16_t kCtrlMask = 2;
inline constexpr int16_t kAltMask = 4;
}  // namespace shift

// Mouse buttons.
namespace button {
inline constexpr int16_t kLeft = 1;
inline constexpr int16_t kRight = 2;
inline constexpr int16_t kMiddle = 4;
}  // namespace button

// The framework key code of a Qt key (Qt::Key value); letters and digits
// keep their upper-case ASCII code; 0 for a key without a code.
int16_t KeyCodeFromQt(int qtKey);
// The shift state of Qt keyboard modifiers (Qt::KeyboardModifiers as int).
int16_t ShiftStateFromQt(int qtModifiers);
// The button of a Qt mouse button (Qt::MouseButton as int); 0 for others.
int16_t ButtonFromQt(int qtButton);

}  // namespace ui
