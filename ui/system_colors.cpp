/*
 * Turns packed colour numbers into Qt colours. A literal value is split into its three channels,
 * while a flagged one goes through the index-to-role table and then the palette. The result
 * therefore follows the palette passed in or, in the short overload, the application's palette at
 * the time of the call.
 */
#include "ui/system_colors.h"

#include <QGuiApplication>

namespace ui {

QPalette::ColorRole SystemColorRole(int index, QPalette::ColorGroup& group) {
  // Set before the switch so that each path hands back a defined group; cases 3, 17 and 19 replace
  // it.
  group = QPalette::Active;
  switch (index) {
    case 0: return QPalette::Mid;                // scroll bar track
    case 1: case 12: return QPalette::Dark;      // desktop, application workspace
    case 2: return QPalette::Highlight;          // active caption
    case 3: group = QPalette::Inactive; return QPalette::Highlight;
    case 4: case 5: return QPalette::Base;       // menu, window
    case 6: return QPalette::Shadow;             // window frame
    case 7: case 8: return QPalette::Text;       // menu text, window text
    case 9: return QPalette::HighlightedText;    // caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;            // button face
    case 16: return QPalette::Mid;               // button shadow
    case 17: group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 19: group = QPalette::Inactive; return QPalette::HighlightedText;
    case 20: case 22: return QPalette::Light;    // button highlight, 3D light
    case 21: return QPalette::Shadow;            // 3D dark shadow
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;              // hot-track
    default: return QPalette::Window;
  }
}

QColor ResolveColor(uint32_t value, const QPalette& palette) {
  if (IsSystemColor(value)) {
    QPalette::ColorGroup group;
    // The low byte alone is the index: 0x8000000F gives 15, hence the Button role in the Active
    // group.
    const QPalette::ColorRole role = SystemColorRole(static_cast<int>(value & 0xFF), group);
    return palette.color(group, role);
  }
  // 0x00FF8000 gives red 0, green 128 and blue 255; bits 24 to 30 are ignored.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

QColor ResolveColor(uint32_t value) { return ResolveColor(value, QGuiApplication::palette()); }

}  // namespace ui
