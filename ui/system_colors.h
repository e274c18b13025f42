// Colour values of the classic window: 32-bit numbers with red in the low
// byte, then green, then blue. A value with the top bit set names a system
// colour by the index in its low byte, which the window resolves through the
// application palette's roles, so themes of the desktop apply.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPalette>

namespace ui {

inline constexpr uint32_t kSystemColorFlag = 0x80000000u;

// System colour indices the window uses.
namespace syscolor {
inline constexpr int kScrollBar = 0;
inline constexpr int kWindow = 5;
inline constexpr int kWindowText = 8;
inline constexpr int kHighlight = 13;
inline constexpr int kHighlightText = 14;
inline constexpr int kButtonFace = 15;
inline constexpr int kButtonShadow = 16;
inline constexpr int kGrayText = 17;
inline constexpr int kButtonText = 18;
}  // namespace syscolor

inline constexpr uint32_t SystemColor(int index) { return kSystemColorFlag | static_cast<uint32_t>(index & 0xFF); }
inline constexpr bool IsSystemColor(uint32_t value) { return (value & kSystemColorFlag) != 0; }
// A colour value of red, green and blue (0 to 255 each).
inline constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
         (static_cast<uint32_t>(b & 0xFF) << 16);
}

// The palette role and group that stand for a system colour index; indices
// without a role of their own take the nearest one (Button for 3D faces,
// Window for backgrounds, WindowText for texts).
QPalette::ColorRole SystemColorRole(int index, QPalette::ColorGroup& group);

// The colour a value stands for, under the palette given (the application's
// when none).
QColor ResolveColor(uint32_t value, const QPalette& palette);
QColor ResolveColor(uint32_t value);

}  // namespace ui
