// The window layers' names for the dialog service the platform layer
// declares (platform/dialog_service.h): ui/ implements it over Qt
// (ui/qt_dialogs.h) and with scripted answers (ui/scripted_dialogs.h); the
// window lends its implementation to the session it holds.
#pragma once

#include "platform/dialog_service.h"

namespace ui {

namespace answer = platform::answer;
using platform::DecodeMessageBoxStyle;
using platform::DialogService;
using platform::FileDialogRequest;
using platform::FileFilter;
using platform::MessageBoxStyle;
using platform::MessageIcon;

}  // namespace ui
