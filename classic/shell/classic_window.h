// The classic window's role: the Qt application, the window with the
// desktop's dialogs and menus, and the start-up database.
#pragma once

#include <memory>
#include <string>

#include "classic/shell/shell_services.h"

namespace vba {
class Session;
}

namespace classic {

class MainForm;
class DatasheetBinding;
class DesignerBinding;
class ToolsBinding;
class FormViewBinding;
class QueryDesignBinding;
class DatabaseToolsBinding;

// The window as the program assembles it: MainForm with every area bound
// (datasheet, designers, tools, Form View with the Immediate window's
// interpreter, query designer, Database Tools). The role below and the
// tests that drive the whole window make it the same way.
class ClassicWindow {
 public:
  explicit ClassicWindow(ShellServices services);
  ~ClassicWindow();
  ClassicWindow(const ClassicWindow&) = delete;
  ClassicWindow& operator=(const ClassicWindow&) = delete;

  MainForm& Form() { return *form_; }
  DatasheetBinding& Datasheet() { return *datasheet_; }
  DesignerBinding& Designers() { return *designers_; }
  FormViewBinding& FormView() { return *formView_; }
  QueryDesignBinding& QueryDesign() { return *queryDesign_; }

 private:
  std::unique_ptr<MainForm> form_;
  std::unique_ptr<DatasheetBinding> datasheet_;
  std::unique_ptr<DesignerBinding> designers_;
  std::unique_ptr<ToolsBinding> tools_;
  std::unique_ptr<FormViewBinding> formView_;
  std::unique_ptr<QueryDesignBinding> queryDesign_;
  std::unique_ptr<DatabaseToolsBinding> databaseTools_;
};

// Shows MainForm (in runtime mode when asked), opens the start-up database
// when a path is given, and runs the event loop until the window closes;
// returns the process's exit code. Ends the process with code 1 when no
// window system can be reached.
int RunClassicWindow(vba::Session& session, bool runtimeMode, const std::u16string& startupPath);

}  // namespace classic
