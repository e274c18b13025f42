// View mode 4: one VBA module in the code window. CodeWindowText holds the
// module's own source, which Save Module and Ctrl+S save; the workspace list
// below it shows the framed view with the option lines and the immediate
// window's history.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "ui/dialog_service.h"
#include "ui/key_codes.h"
#include "vba/code_view_text.h"
#include "vba/event_procedures.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/session.h"

namespace classic {

namespace {

constexpr int32_t kOkInformation = 0x40;
constexpr int32_t kOkExclamation = 0x30;

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && rt::TextEquals(text.substr(0, prefix.size()), prefix);
}

// The record source the sample module and the immediate proposal name.
std::u16string SourceOrCustomers(ShellState& shell) {
  const std::u16string& source = shell.activeRecordSource;
  return source.empty() || rt::TextEquals(source, u"SQL Query Result") ? std::u16string(u"Customers") : source;
}

}  // namespace

void MainForm::ShowModuleInCodeView(const std::u16string& moduleName) {
  SetCaption(u"WorkspaceTitleLabel", u"VBA Module Editor (IDE): [" + moduleName + u"]");
  SetCaption(u"PaneCaptionLabel",
             u"IDE Code & Immediate Window Inspector: [" + moduleName + u"] (Editable in IDE Pane on Right)");
  QListWidget* list = List(u"WorkspaceList");
  list->clear();
  std::u16string errorText;
  const auto lines = BuildVbaCodeWindowText(shell, moduleName, errorText);
  if (lines) {
    for (const std::u16string& l : *lines) list->addItem(Q(l));
    SetCaption(u"CodeWindowLabel", u"IDE Code: " + moduleName + u" (Code)");
    // The selection boxes name the module's first procedure.
    std::u16string object, procedure;
    vba::BuildCodeViewText(shell.session.classicLink, shell.Database().get(), moduleName, object, procedure);
    SetCaption(u"ObjectBox", object);
    SetCaption(u"ProcedureBox", procedure);
    SetCaption(u"CodeWindowText", ModuleSourceText(shell, moduleName));
    auto* text = static_cast<QPlainTextEdit*>(Control(u"CodeWindowText"));
    text->setReadOnly(IsDesignRefused(shell));
    text->moveCursor(QTextCursor::Start);
  } else {
    list->addItem(Q(errorText));
    SetCaption(u"CodeWindowText", u"");
    static_cast<QPlainTextEdit*>(Control(u"CodeWindowText"))->setReadOnly(true);
  }
  SetStatus(u"Viewing VBA Module [" + moduleName + u"] in IDE Code Editor. Click 'Run VBA [F5]' to execute.");
}

void MainForm::ViewCodeCommand() {
  const ShellState& s = shell;
  std::u16string name;
  if (!rt::Trim(s.activeFormName).empty()) {
    name = u"Form_" + s.activeFormName;
  } else if (!rt::Trim(s.activeModuleName).empty()) {
    name = s.activeModuleName;
  } else {
    const std::vector<std::u16string> modules = vba::ListCatalogObjects(shell.Database().get(), u"MODULE");
    if (!modules.empty()) name = modules.front();
  }
  if (name.empty()) {
    const std::u16string& source = s.activeRecordSource;
    name = u"Mod_" + (source.empty() || rt::TextEquals(source, u"SQL Query Result") ? std::u16string(u"Database")
                                                                                     : source);
  }
  SetCurrentViewKind(shell, 9);
  UpdateRibbon(u"MODULE");
  LayoutWorkspace(4);
  SetCurrentViewKind(shell, 9);
  ShowModuleInCodeView(name);
}

void MainForm::EvaluateImmediateCommand() {
  const std::u16string source = SourceOrCustomers(shell);
  std::u16string proposal = rt::Trim(Caption(u"SqlCommandBox"));
  if (proposal.empty() || rt::UpperCase(proposal.substr(0, 7)) == u"SELECT ")
    proposal = u"DCount(\"*\", \"" + source + u"\")";
  std::optional<std::u16string> answer = services_.dialogs->ShowInputBox(
      u"Enter Dedodu / VBA Expression or Domain Aggregate (DLookup, DCount, DSum, DAvg, DMin, DMax, IIf):",
      u"Immediate Window - Evaluate Expression", proposal);
  const std::u16string expression = answer ? rt::Trim(*answer) : std::u16string();
  if (expression.empty()) return;
  std::u16string valueText, errorText;
  bool ok = false;
  if (services_.areas.evaluateExpressionText) {
    ok = services_.areas.evaluateExpressionText(expression, valueText, errorText);
  } else {
    errorText = u"The expression evaluator is not part of this build.";
  }
  if (!ok) {
    Message(u"Expression evaluation error: " + errorText, kOkExclamation, u"Immediate Window");
    return;
  }
  SetStatus(u"Immediate Result: " + expression + u" ==> " + valueText);
  if (GetCurrentViewKind(shell) == 9) ShowModuleInCodeView(u"Mod_" + source);
  Message(u"Expression: " + expression + u"\r\nResult: " + valueText, kOkInformation, u"Immediate Window Result");
}

void MainForm::CodeWindowKeyDown(int16_t& keyCode, int16_t shift) {
  if ((shift & ui::shift::kCtrlMask) == 0) return;
  if (keyCode == 'S') {
    SaveVbaModuleCommand();
    keyCode = 0;
  } else if (keyCode == 'F') {
    keyCode = 0;
    std::optional<std::u16string> answer =
        services_.dialogs->ShowInputBox(u"Enter text to find in code:", u"Find in Module", u"");
    if (!answer || answer->empty()) return;
    auto* box = static_cast<QPlainTextEdit*>(Control(u"CodeWindowText"));
    const QString text = box->toPlainText();
    const QString wanted = Q(*answer);
    const int caret = box->textCursor().selectionStart();
    qsizetype at = text.indexOf(wanted, caret + 1, Qt::CaseInsensitive);
    if (at < 0) at = text.indexOf(wanted, 0, Qt::CaseInsensitive);
    if (at < 0) {
      Message(u"Text not found: " + *answer, kOkInformation, u"Find");
      return;
    }
    QTextCursor c = box->textCursor();
    c.setPosition(static_cast<int>(at));
    c.setPosition(static_cast<int>(at + wanted.size()), QTextCursor::KeepAnchor);
    box->setTextCursor(c);
  }
}

void MainForm::SaveVbaModuleCommand() {
  const std::u16string title = u"Save VBA Module";
  if (!GetActiveDatabase(shell)) {
    Message(u"Please open a database first.", kOkInformation, title);
    return;
  }
  ShellState& s = shell;
  std::u16string name = CodeWindowModule();
  if (name.empty()) {
    if (!rt::Trim(s.activeModuleName).empty()) name = s.activeModuleName;
    else if (!rt::Trim(s.activeFormName).empty()) name = u"Form_" + s.activeFormName;
    else if (!rt::Trim(CurrentFormName).empty()) name = u"Form_" + rt::Trim(CurrentFormName);
  }
  if (name.empty()) {
    Message(u"Please select a Module or Form to edit and save.", kOkInformation, title);
    return;
  }
  std::u16string errorText;
  if (!vba::SaveVbaModule(shell.session.classicLink, shell.Database().get(), name, Caption(u"CodeWindowText"), errorText)) {
    SetStatus(u"VBA Save Error: " + errorText);
    Message(u"Error saving VBA code: " + errorText, kOkExclamation, u"Save VBA Error");
    return;
  }
  std::u16string form;
  if (StartsWithFolded(name, u"FORM_")) {
    form = name.substr(5);
    s.activeFormName = form;
    CurrentFormName = form;
  } else if (!rt::Trim(s.activeFormName).empty()) {
    form = s.activeFormName;
  }
  // The form is opened again so its new code runs from now on.
  if (!form.empty() && services_.areas.openFormFromCatalog) services_.areas.openFormFromCatalog(form, u"");
  SetStatus(u"VBA Module [" + name + u"] saved.");
  Message(u"VBA Code for [" + name + u"] saved and compiled successfully!", kOkInformation, u"IDE Code Saved");
}

std::u16string MainForm::CodeWindowModule() const {
  std::u16string name = rt::Trim(Caption(u"CodeWindowLabel"));
  if (!StartsWithFolded(name, u"IDE Code: ")) return {};
  name = rt::Trim(name.substr(10));
  if (name.size() >= 7 && name.ends_with(u" (Code)")) name = rt::Trim(name.substr(0, name.size() - 7));
  return name;
}

void MainForm::GenerateEventProcedure(const std::u16string& controlName, const std::u16string& eventName) {
  const ShellState& s = shell;
  std::u16string formName = rt::Trim(CurrentFormName);
  if (formName.empty()) formName = rt::Trim(s.activeFormName);
  if (formName.empty()) formName = rt::Trim(s.activeRecordSource);
  if (formName.empty()) {
    Message(u"No active Form to edit VBA code.", kOkInformation);
    return;
  }
  const vba::EventProcedure p = vba::DescribeEventProcedure(formName, controlName, eventName);
  std::u16string errorText;
  const bool saved = vba::AddEventProcedure(shell.session.classicLink, shell.Database().get(), p, errorText);
  SetCurrentViewKind(shell, 9);
  UpdateRibbon(u"MODULE");
  LayoutWorkspace(4);
  ShowModuleInCodeView(p.moduleName);
  SetCaption(u"CodeWindowLabel", u"IDE Code: " + p.moduleName + u" (Code)");
  SetCaption(u"ObjectBox", p.objectName);
  SetCaption(u"ProcedureBox", eventName);
  // A locked code view stays empty, as the view shows it.
  std::u16string object, procedure;
  if (!IsDesignLocked(shell)) SetCaption(u"CodeWindowText", vba::BuildCodeViewText(shell.session.classicLink, shell.Database().get(), p.moduleName, object, procedure));
  if (!saved) {
    // The view shows the module as stored, without the stub.
    SetStatus(u"VBA Save Error: " + errorText);
    Message(u"Error saving VBA code: " + errorText, kOkExclamation, u"Save VBA Error");
    return;
  }
  // The caret goes just after the header's "(", nothing selected; the
  // editor's text has one line break where the module has CR LF.
  auto* box = static_cast<QPlainTextEdit*>(Control(u"CodeWindowText"));
  const int64_t caret = vba::EventProcedureCaretOffset(box->toPlainText().toStdU16String(), p.procedureName);
  if (caret >= 0) {
    QTextCursor c = box->textCursor();
    c.setPosition(static_cast<int>(caret));
    box->setTextCursor(c);
  }
  box->setFocus();
  SetStatus(u"IDE: Jumped to event procedure [" + p.procedureName + u"] in [" + p.moduleName + u"].");
}

}  // namespace classic
