// The FILE tab's database commands (Open DB..., New (Template), Close DB),
// the sign-in prompt of a secured database, and the start-up sequence of a
// database handed to the window when it starts, with runtime mode.
#include <QListWidget>

#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/storage/file_errors.h"
#include "shell_core/sign_in_outcome.h"
#include "sys/fs.h"
#include "ui/dialog_service.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic {

namespace {

// Carries out the window's open, create and close commands and the opening of a database at
// start-up. Open and create first get a path, then let SettlePendingWork deal with unsaved input,
// and after that replace the database held in shell; a refusal before that point leaves the old
// one open. A successful open refills the object list, which the display of the first object
// depends on. Start-up is given its path and may switch to runtime mode, where a macro or a
// start-up form takes the place of the first table.
constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkInformation = 0x40;
constexpr int32_t kYesNoQuestion = 4 | 0x20;
// 0x100 makes the second button, No, the default, so that a hasty Enter does not replace a file.
constexpr int32_t kYesNoQuestionSecond = 4 | 0x20 | 0x100;

}  // namespace

std::u16string MainForm::ShowOpenDatabaseDialog() {
  ui::FileDialogRequest r;
  r.owner = static_cast<uintptr_t>(winId());
  r.title = u"Open Dedudedid Ozuvur Database - Quorindale Studio";
  r.filters = {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"},
               {u"ACE 2007-2021 (*.accdb)", u"*.accdb"},
               {u"Jet 4.0 Legacy (*.mdb)", u"*.mdb"},
               {u"All Files (*.*)", u"*.*"}};
  return services_.dialogs->PickFile(r);
}

std::u16string MainForm::PickNewDatabasePath() {
  ui::FileDialogRequest r;
  r.owner = static_cast<uintptr_t>(winId());
  r.title = u"Create New Dedodu Database - Quorindale Studio";
  r.save = true;
  r.defaultExtension = u"accdb";
  r.filters = {{u"Dedodu 2007-2021 Database (*.accdb)", u"*.accdb"}, {u"Jet 4.0 Database (*.mdb)", u"*.mdb"}};
  return services_.dialogs->PickFile(r);
}

// A cancelled box returns false with user and password untouched, because both are assigned after
// the second answer. The failure text of an earlier try goes above the prompt, and the old user is
// offered as the default.
bool MainForm::SignInPrompt(const std::u16string& path, const std::u16string& failure, std::u16string& user,
                            std::u16string& password) {
  const std::u16string title = u"Sign In - Quorindale Studio";
  std::u16string prompt = u"This database requires sign-in:\r\n" + path + u"\r\n\r\nUser name:";
  if (!failure.empty()) prompt = failure + u"\r\n\r\n" + prompt;
  std::optional<std::u16string> name = services_.dialogs->ShowInputBox(prompt, title, user);
  if (!name) return false;
  std::optional<std::u16string> secret = services_.dialogs->ShowPasswordBox(u"Password for " + *name + u":", title);
  if (!secret) return false;
  user = *name;
  password = *secret;
  return true;
}

void MainForm::OpenDatabaseCommand() {
  const std::u16string path = ShowOpenDatabaseDialog();
  if (path.empty()) return;
  // What the user typed in the open database is kept or asked for first.
  if (!SettlePendingWork()) return;
  SetStatus(u"Opening database: " + path + u"...");
  std::u16string errorText;
  if (OpenDatabaseFile(shell, path, errorText)) {
    SetCaption(u"WelcomeLabel", u"Active: " + path);
    SetStatus(u"Database opened successfully. Engine: v" + GetEngineVersionText(shell));
    FillObjectList();
    // Needs the list that FillObjectList has just built, since it opens row 0 of it when that row
    // is a table.
    ShowFirstObject();
  } else if (IsSignInCancelled(errorText)) {
    SetStatus(errorText);  // the user's own choice: said, not reported as an error
  } else {
    SetStatus(u"Error opening file: " + errorText);
    Message(errorText, kOkCritical);
  }
}

void MainForm::NewDatabaseFromTemplateCommand() {
  std::u16string path = PickNewDatabasePath();
  // Stays false for a path typed into the input box, which is the case where this method has to
  // put the replace question itself.
  bool asked = !rt::Trim(path).empty();  // the save picker asks before replacing a file
  if (rt::Trim(path).empty()) {
    std::optional<std::u16string> typed = services_.dialogs->ShowInputBox(
        u"Enter destination file path for the new database (.accdb or .mdb):", u"New Database from Template",
        u"NewDatabase1.accdb");
    path = typed ? rt::Trim(*typed) : std::u16string();
  }
  if (path.empty()) return;
  if (!SettlePendingWork()) return;
  if (!asked && sys::FileExists(storage::PathUtf8(path)) &&
      Message(u"The file already exists:\r\n" + path + u"\r\n\r\nReplace it with a new empty database?",
              kYesNoQuestionSecond, u"New Database from Template") != ui::answer::kYes)
    return;
  SetStatus(u"Creating new database from template: " + path + u"...");
  std::u16string errorText;
  if (CreateNewDatabase(shell, path, false, errorText)) {
    SetCaption(u"WelcomeLabel", u"Active: " + path);
    SetStatus(u"Created and opened database from template: " + path);
    FillObjectList();
    Message(u"New database created from template successfully:\r\n" + path, kOkInformation, u"Database Created");
    return;
  }
  SetStatus(u"Error: " + errorText);
  // Yes starts OpenDatabaseCommand with its own picker; the path that failed is not passed on.
  if (Message(errorText + u"\r\n\r\nWould you like to select an existing Dedodu file (.accdb / .mdb) to open "
                          u"instead?",
              kYesNoQuestion, u"Select Existing File") == ui::answer::kYes)
    OpenDatabaseCommand();
}

void MainForm::CloseDatabaseCommand() {
  if (!SettlePendingWork()) return;
  // Works with nothing open too. The lists are emptied separately below, because this call gets
  // the shell state and not the window.
  CloseDatabase(shell);
  for (std::u16string_view n : {u"ObjectList", u"WorkspaceList", u"CodeLineList", u"SidePaneList"})
    List(n)->clear();
  SetCaption(u"WelcomeLabel", u"No database open. Click 'Open DB...' or 'New DB [+]' to begin.");
  SetCaption(u"WorkspaceTitleLabel", u"Datasheet View:");
  SetStatus(u"Database closed.");
  if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
}

// ---- Start-up and runtime mode ----

void MainForm::ApplyRuntimeMode() {
  SetRuntimeMode(shell, true);
  for (std::u16string_view n : {u"CreateTabButton", u"ToolsTabButton", u"DesignViewButton", u"ModifySchemaButton",
                                u"QueryDesignViewButton", u"QbeDesignButton", u"QueryBuilderButton",
                                u"FormDesignButton", u"NewFormButton", u"AddControlButton", u"VbaButton",
                                u"NewTableButton"})
    Hide(n);
  SetStatus(u"Quorindale Studio [Runtime Mode] - Application Mode Active");
}

void MainForm::OpenStartupDatabase(const std::u16string& path, bool runtime) {
  std::u16string errorText;
  if (!OpenDatabaseFile(shell, path, errorText)) {
    if (IsSignInCancelled(errorText)) {
      SetStatus(errorText);
      return;
    }
    // A file named on the command line that cannot be opened is shown in a
    // box too: the window would otherwise just stand empty.
    SetStatus(u"Runtime Error opening file: " + errorText);
    Message(errorText, kOkCritical);
    return;
  }
  SetCaption(u"WelcomeLabel", u"Active: " + path);
  FillObjectList();
  // A design-locked database enters runtime mode even when runtime is false: an .accde opened
  // without it skips the first table and goes on to AutoExec.
  if (!runtime && !IsDesignLocked(shell)) {
    ShowFirstObject();
    return;
  }
  ApplyRuntimeMode();
  // AutoExec goes before the start-up form and ends the sequence. A macro that is listed but has
  // an empty definition falls through to the form.
  if (MacroExists(shell, u"AutoExec")) {
    std::u16string source, message;
    const std::u16string definition = vba::LoadObjectDefinition(shell.session.classicLink, shell.Database().get(), u"MACRO", u"AutoExec", source, message);
    if (!definition.empty()) {
      RunSavedMacro(u"AutoExec", definition);
      return;
    }
  }
  std::u16string formName;
  // Without a start-up form the window stays as ApplyRuntimeMode left it.
  if (!reports::FindStartupForm(shell.session, formName)) return;
  // The two hooks are alternatives, tried in this order; with neither set, no form opens.
  if (services_.areas.doCmdOpenForm) {
    services_.areas.doCmdOpenForm(formName, u"");
  } else if (services_.areas.openFormFromCatalog) {
    services_.areas.openFormFromCatalog(formName, u"");
  }
}

// Returns before the catalog is read when no database is open, so a caller need not check first.
bool MacroExists(ShellState& shell, const std::u16string& name) {
  if (!GetActiveDatabase(shell)) return false;
  for (const std::u16string& m : vba::ListCatalogObjects(shell.Database().get(), u"MACRO"))
    if (rt::TextEquals(m, name)) return true;
  return false;
}

}  // namespace classic
