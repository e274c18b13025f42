#include "classic/shell/classic_window.h"

#include <QScreen>

#include "classic/dbtools/dbtools_binding.h"
#include "classic/designers/designer_binding.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/form_view_binding.h"
#include "classic/shell/main_form.h"
#include "classic/shell/query_design_binding.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/tools_binding.h"
#include "ui/browser_window.h"
#include "ui/popup_menu.h"
#include "ui/qt_dialogs.h"
#include "vba/session.h"

namespace classic {

ClassicWindow::ClassicWindow(ShellServices services)
    : form_(std::make_unique<MainForm>(std::move(services))),
      datasheet_(std::make_unique<DatasheetBinding>(*form_)),
      designers_(std::make_unique<DesignerBinding>(*form_)),
      tools_(std::make_unique<ToolsBinding>(*form_)),
      formView_(std::make_unique<FormViewBinding>(*form_)),
      queryDesign_(std::make_unique<QueryDesignBinding>(*form_)),
      databaseTools_(std::make_unique<DatabaseToolsBinding>(*form_)) {}

// The bindings go before the window they are bound to.
ClassicWindow::~ClassicWindow() {
  databaseTools_.reset();
  queryDesign_.reset();
  formView_.reset();
  tools_.reset();
  designers_.reset();
  datasheet_.reset();
  form_.reset();
}

int RunClassicWindow(vba::Session& session, bool runtimeMode, const std::u16string& startupPath) {
  ui::EnsureApplication();
  // The window's prompt service and menus: they outlive the window, which
  // lends the prompts to the session while it stands.
  ui::QtDialogs dialogs;
  ui::QtMenus menus;
  session.runtimeMode = runtimeMode;
  ShellServices services;
  services.session = &session;
  services.dialogs = &dialogs;
  services.menus = &menus;
  ClassicWindow window(std::move(services));
  MainForm& form = window.Form();
  dialogs.SetOwner(static_cast<uintptr_t>(form.winId()));
  // The design size within the screen's room: on a small screen the window
  // fits it, and the panes and the ribbon row arrange themselves to it.
  if (const QScreen* screen = form.screen())
    form.resize(form.size().boundedTo(screen->availableGeometry().size()));
  form.show();
  form.MainWindowLoad();
  if (!startupPath.empty()) form.OpenStartupDatabase(startupPath, runtimeMode);
  return ui::RunEventLoop();
}

}  // namespace classic
