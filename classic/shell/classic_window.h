// The classic window's role: the Qt application, the window with the
// desktop's dialogs and menus, and the start-up database.
#pragma once

#include <string>

namespace classic {

// Shows MainForm (in runtime mode when asked), opens the start-up database
// when a path is given, and runs the event loop until the window closes;
// returns the process's exit code. Ends the process with code 1 when no
// window system can be reached.
int RunClassicWindow(bool runtimeMode, const std::u16string& startupPath);

}  // namespace classic
