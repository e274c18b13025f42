#include "classic/shell/classic_window.h"

#include "classic/dbtools/dbtools_binding.h"
#include "classic/designers/designer_binding.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/form_view_binding.h"
#include "classic/shell/main_form.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/tools_binding.h"
#include "forms/stored_designs.h"
#include "platform/win_pal.h"
#include "ui/browser_window.h"
#include "ui/popup_menu.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_display.h"

namespace classic {

int RunClassicWindow(bool runtimeMode, const std::u16string& startupPath) {
  ui::EnsureApplication();
  static ui::QtDialogs dialogs;
  static ui::QtMenus menus;
  platform::SetDialogService(&dialogs);
  platform::SetDisplayServices({ui::QtBeep, ui::QtSystemMetric});
  forms::InstallStoredDesignReader();
  InstallShellHooks();
  SetRuntimeMode(runtimeMode);
  ShellServices services;
  services.dialogs = &dialogs;
  services.menus = &menus;
  MainForm form(std::move(services));
  const DatasheetBinding datasheet(form);
  const DesignerBinding designers(form);
  const ToolsBinding tools(form);
  const FormViewBinding formView(form);
  const QueryDesignBinding queryDesign(form);
  const DatabaseToolsBinding databaseTools(form);
  dialogs.SetOwner(static_cast<uintptr_t>(form.winId()));
  form.show();
  form.MainWindowLoad();
  if (!startupPath.empty()) form.OpenStartupDatabase(startupPath, runtimeMode);
  return ui::RunEventLoop();
}

}  // namespace classic
