// What a process with a Qt display answers for the platform layer's display
// services (platform::DisplayServices): the bell and the system metrics of a
// GetSystemMetrics index. The header uses no Qt.
#pragma once

#include <cstdint>
#include <optional>

namespace ui {

// Sounds the desktop's bell; False when the process has no Qt application.
bool QtBeep();

// The metric of a GetSystemMetrics index, from the primary screen and the
// application's style: 0/1 screen size, 16/17 size of the work area, 76 to
// 79 the virtual screen, 80 screen count, 2/3/20/21 scroll bar sizes, 9/10
// scroll thumb sizes, 4 caption height, 5/6 border, 7/8 dialog frame, 11/12
// icon, 49/50 small icon, 13/14 cursor, 19 mouse present, 23 buttons swapped,
// 43 mouse buttons, 75 wheel present. nullopt for any other index, and for
// every index when the process has no Qt application.
std::optional<int32_t> QtSystemMetric(int32_t index);

}  // namespace ui
