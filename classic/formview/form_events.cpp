// The event code of the form shown in Form View: Load, list box and command
// button events run the form module's procedures through the interpreter,
// and the DoCmd requests the code queued are applied once it has finished.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/formview/form_view_area.h"
#include "classic/shell/form_opening.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "ui/dialog_service.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"
#include "vba/session.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/procedure_runner.h"
#include "vba/object_catalog.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/project_reader.h"

namespace classic {

using datasheet::kExclamation;
using datasheet::kInformation;

namespace {

// The dialogs of interpreted code during one run: every message box goes to
// the window's prompt service (or is answered with its dismiss answer when
// the run shows no messages), and its text is kept for the run's output.
class RunDialogs : public ui::DialogService {
 public:
  // The window's service is borrowed and may be null. The show flag governs message boxes alone:
  // input, password and file prompts are passed on to the window even in a run that shows no
  // messages.
  RunDialogs(ui::DialogService* window, bool show) : window_(window), show_(show) {}
  std::vector<std::u16string> messages;

  int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) override {
    // Kept before the box is answered, so a message that is never displayed still reaches the
    // output and the history.
    messages.emplace_back(prompt);
    // The code gets the answer that dismissing a box of this style would give, so it can continue
    // without anyone at the window.
    if (!show_ || !window_) return ui::DecodeMessageBoxStyle(style).DismissAnswer();
    return window_->ShowMessageBox(prompt, style, title);
  }
  // Without a window the prompt returns no value, the same as the password prompt below; the file
  // prompt returns an empty path.
  std::optional<std::u16string> ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                             std::u16string_view defaultText) override {
    return window_ ? window_->ShowInputBox(prompt, title, defaultText) : std::nullopt;
  }
  std::optional<std::u16string> ShowPasswordBox(std::u16string_view prompt, std::u16string_view title) override {
    return window_ ? window_->ShowPasswordBox(prompt, title) : std::nullopt;
  }
  std::u16string PickFile(const ui::FileDialogRequest& request) override {
    return window_ ? window_->PickFile(request) : std::u16string();
  }

 private:
  ui::DialogService* window_;
  bool show_;
};

// Lends the run's dialogs to the session in place of the window's for the
// scope's lifetime.
class DialogScope {
 public:
  DialogScope(vba::InterpreterSession& session, ui::DialogService* run)
      : session_(session), before_(std::exchange(session.dialogs, run)) {}
  // Restoring in the destructor also covers a run that ends by an exception. Otherwise the session
  // would keep a pointer to a RunDialogs object that no longer exists. Copying is ruled out
  // because a second scope would restore a second time.
  ~DialogScope() { session_.dialogs = before_; }
  DialogScope(const DialogScope&) = delete;
  DialogScope& operator=(const DialogScope&) = delete;

 private:
  vba::InterpreterSession& session_;
  ui::DialogService* before_;
};

// The line break goes in front of every line but the first: "one" and then "two" give
// "one\r\ntwo", with no break at the end.
void AppendLine(std::u16string& output, std::u16string_view line) {
  if (!output.empty()) output += u"\r\n";
  output += line;
}

}  // namespace

// Builds the module from its text for this one run. Form events use RunModuleCode directly with
// the module kept in State.
bool FormViewArea::RunProcedureText(const std::u16string& moduleText, const std::u16string& procedureName,
                                    bool showMessages, std::u16string& output, std::u16string& errorText) {
  return RunModuleCode(vba::ModuleCode(moduleText), procedureName, showMessages, output, errorText);
}

// The common path of interpreted procedures: it checks the module and name, runs the code with
// this run's dialogs, lets the form follow its rows, and reports messages and DoCmd requests in
// output. It only mentions requests; callers carry them out with ApplyPendingDoCmdActions.
bool FormViewArea::RunModuleCode(const vba::ModuleCode& module, const std::u16string& procedureName,
                                 bool showMessages, std::u16string& output, std::u16string& errorText) {
  // Only errorText is cleared. Lines are appended to output, so a caller that wants just this
  // run's lines must pass it empty.
  errorText.clear();
  if (module.Blank()) {
    errorText = u"Empty VBA module code.";
    return false;
  }
  const std::u16string name = rt::Trim(procedureName);
  // A missing procedure is refused before anything runs. An empty name passes this check and is
  // handed on as it is.
  if (!name.empty() && !vba::ModuleHasProcedure(module, name)) {
    errorText = u"The module has no procedure [" + name + u"].";
    return false;
  }
  vba::InterpreterSession& session = form_.shell.session.interpreter;
  vba::SetInterpreterDatabase(session, form_.shell.Database());
  // A copy, not a reference: the run changes the session's requests, and the comparison at the end
  // needs the state from before it.
  const vba::PendingDoCmdRequests before = vba::PendingDoCmd(session);
  RunDialogs dialogs(form_.Services().dialogs, showMessages);
  bool ran = true;
  // The form shown is Me of its event code and of code run beside it.
  const bool shown = form_.ViewMode == 10 && runtime_.FormViewLayoutLoaded;
  rt::Variant rows;
  int32_t position = 0;
  if (shown) {
    // Both the recordset and its position are noted before the run, so that a move made by the
    // code can be told from a position that was already there.
    TakeShellRecordset();
    rows = runtime_.GetCurrentRecordset();
    position = runtime_.GetRecordPosition();
  }
  {
    // The inner block ends the scope straight after the run, so the window's own dialogs are back
    // before the form is updated.
    const DialogScope scope(session, &dialogs);
    try {
      // Code run while no form is shown gets no form object.
      vba::RunProcedureCode(session, module, shown ? FormObject() : nullptr, name, rt::Variant());
    } catch (const rt::Error& e) {
      // An error without a description is shown by its number, for example "Error 13".
      errorText = e.description.empty() ? u"Error " + rt::IntToText(e.number) : e.description;
      ran = false;
    }
  }
  // Code that moved the form's rows (Me.Recordset.MoveNext ...) moved the
  // form: the record shown and the navigation row follow.
  if (shown && form_.ViewMode == 10 && rows.isObject() && !rows.isNothing()) {
    // Form View is tested again above because the run itself may have left it. The update then
    // needs the same recordset object as before and another position; if the code put a different
    // recordset in place, this branch does nothing.
    TakeShellRecordset();
    const rt::Variant after = runtime_.GetCurrentRecordset();
    if (after.isObject() && after.object() == rows.object() && runtime_.GetRecordPosition() != position)
      UpdateNavigationCaption();
  }
  // Each message box is logged in the code window's list as well.
  ShellState& shell = form_.shell;
  shell.immediateHistoryMade = true;
  // Reached after a failed run too, so messages shown before the error are still in output and in
  // the history.
  for (const std::u16string& m : dialogs.messages) {
    AppendLine(output, m);
    shell.immediateHistory.push_back(u"[VBA MsgBox] (" + (procedureName.empty() ? std::u16string(u"Module") : procedureName) +
                                     u") ==> \"" + m + u"\"");
  }
  // Names are compared with those from before the run. If "A" was waiting and the code asks for
  // "B", a line is added; if "A" is still waiting, none is.
  const vba::PendingDoCmdRequests& after = vba::PendingDoCmd(session);
  if (!after.openFormName.empty() && after.openFormName != before.openFormName)
    AppendLine(output, u"DoCmd.OpenForm [" + after.openFormName + u"]");
  if (!after.openReportName.empty() && after.openReportName != before.openReportName)
    AppendLine(output, u"DoCmd.OpenReport [" + after.openReportName + u"]");
  if (after.closeRequested && !before.closeRequested) AppendLine(output, u"DoCmd.Close");
  if (!after.openQueryName.empty() && after.openQueryName != before.openQueryName)
    AppendLine(output, u"DoCmd.OpenQuery [" + after.openQueryName + u"]");
  return ran;
}

// Runs a procedure of the module that OpenFormViewAndLoad placed in State, and drops its output. A
// blank module gives false without a message, so a form that has no code stays quiet.
bool FormViewArea::RunFormModuleProcedure(const std::u16string& procedureName) {
  std::u16string output, errorText;
  const bool ran = RunModuleCode(State.FormModule, procedureName, true, output, errorText);
  if (!ran && !errorText.empty() && !State.FormModule.Blank())
    Message(u"Form event error: " + errorText, kExclamation, u"Form Event");
  return ran;
}

// Blank names are filled in from the shell: the active form for the form, its button name for the
// button. The two output texts are cleared first, as RunModuleCode would otherwise add to old
// output.
bool FormViewArea::RunButtonClickProcedure(const std::u16string& formName, const std::u16string& buttonName,
                                           bool showMessages, std::u16string& output, std::u16string& errorText) {
  output.clear();
  errorText.clear();
  std::u16string form = rt::Trim(formName);
  if (form.empty()) form = form_.shell.activeFormName;
  std::u16string button = rt::Trim(buttonName);
  if (button.empty()) button = form_.shell.formButtonName;
  // The last resort when neither the caller nor the shell names a button; the procedure looked for
  // is then Command2_Click.
  if (button.empty()) button = u"Command2";
  if (form.empty()) {
    errorText = u"No active Form selected.";
    return false;
  }
  // The module text is read from the database on each call, so a click runs what is stored now
  // rather than the copy State has held since the form was opened.
  const std::u16string text = vba::GetModuleSource(form_.shell.Database().get(), u"Form_" + form);
  if (rt::Trim(text).empty()) {
    errorText = u"No VBA event module found for Form [" + form + u"].";
    return false;
  }
  return RunProcedureText(text, button + u"_Click", showMessages, output, errorText);
}

// True means the event is dealt with and the form module must not be run for it as well. Without
// an installed handler the answer is false, and the module gets its turn.
bool FormViewArea::TakenByBuiltIn(const std::u16string& formName, const std::u16string& controlName,
                                  const std::u16string& eventName, bool& cancel) {
  if (!BuiltInEvents) return false;
  try {
    return BuiltInEvents(formName, controlName, eventName, cancel);
  } catch (const rt::Error& e) {
    // An error the handler does not handle ends it and is reported as event code's are.
    Message(u"Form event error: " + (e.description.empty() ? u"Error " + rt::IntToText(e.number) : e.description),
            kExclamation, u"Form Event");
    // A handler that failed still counts as having taken the event, so its error is not followed
    // by a second attempt through the module.
    return true;
  }
}

// The built-in handler comes first, then the form module. The procedure name is put together as
// control, underscore, event: List1 and DblClick give List1_DblClick.
bool FormViewArea::DispatchFormControlEvent(const std::u16string& formName, const std::u16string& controlName,
                                            const std::u16string& eventName, bool& cancel) {
  std::u16string form = rt::Trim(formName);
  if (form.empty()) form = State.EventFormName;
  if (TakenByBuiltIn(form, controlName, eventName, cancel)) return true;
  return RunFormModuleProcedure(controlName + u"_" + eventName);
}

// A form's own event reaches the built-in handler with an empty control name and the module as
// Form_ plus the event, such as Form_Load.
bool FormViewArea::RaiseFormEvent(const std::u16string& formName, const std::u16string& eventName, bool& cancel) {
  std::u16string form = rt::Trim(formName);
  if (form.empty()) form = State.EventFormName;
  if (TakenByBuiltIn(form, u"", eventName, cancel)) return true;
  return RunFormModuleProcedure(u"Form_" + eventName);
}

// The order matters: the form name, the reset sample state and the module must be in place before
// Load is raised, as RunFormModuleProcedure reads the module from State. The result is true
// whatever Load does, and a cancel set by it is not looked at.
bool FormViewArea::OpenFormViewAndLoad(const std::u16string& formName) {
  const std::u16string name = rt::Trim(formName);
  State.EventFormName = name;
  if (ResetSampleState) ResetSampleState();
  State.FormModule = vba::ModuleCode(vba::GetModuleSource(form_.shell.Database().get(), u"Form_" + name));
  bool cancel = false;
  RaiseFormEvent(name, u"Load", cancel);
  return true;
}

// While the renderer itself sets control properties, the signals this causes are not user clicks
// and are dropped.
void FormViewArea::RouteControlClick(int32_t listBox) {
  if (renderer_.ApplyingControlProperties || listBox < 1 || listBox > kPoolListBoxes) return;
  // All pooled controls share one numbering: text boxes start at 1, combo boxes at 25, list boxes
  // at 33, buttons at 37 and check boxes at 45. List box 1 is therefore entry 33. The entry gives
  // the index of the layout control it shows, and a negative one means it shows none.
  const int32_t owner = renderer_.PoolOwner[size_t(32 + listBox)];
  if (owner < 0 || !runtime_.FormViewLayoutLoaded) return;
  bool cancel = false;
  DispatchFormControlEvent(State.FormViewFormName, runtime_.FormViewLayout.Controls[size_t(owner)].CtlName,
                           u"Click", cancel);
}

// Differs from the click in passing the caller's cancel through, so that the caller learns whether
// the event code cancelled.
void FormViewArea::RouteControlDblClick(int32_t listBox, bool& cancel) {
  if (renderer_.ApplyingControlProperties || listBox < 1 || listBox > kPoolListBoxes) return;
  const int32_t owner = renderer_.PoolOwner[size_t(32 + listBox)];
  if (owner < 0 || !runtime_.FormViewLayoutLoaded) return;
  DispatchFormControlEvent(State.FormViewFormName, runtime_.FormViewLayout.Controls[size_t(owner)].CtlName,
                           u"DblClick", cancel);
}

// Tries the built-in handler, then the form's click procedure. After either succeeds, the queued
// DoCmd requests are applied, which is why a button can open another form without the code doing
// so in mid-run.
void FormViewArea::FormButtonClick(int32_t button) {
  if (renderer_.ApplyingControlProperties || renderer_.ListFilling || button < 1 || button > kPoolButtons) return;
  const int32_t owner = renderer_.PoolOwner[size_t(36 + button)];
  if (owner < 0 || !runtime_.FormViewLayoutLoaded || !GetActiveDatabase(form_.shell)) return;
  // The shell's active form has priority over the name of the form on show. With neither, the
  // click becomes the general run command, provided one is installed.
  std::u16string form = GetActiveFormName(form_.shell);
  if (form.empty()) form = State.FormViewFormName;
  if (form.empty()) {
    if (const auto& run = form_.Services().areas.runFormOrModuleCode) run();
    return;
  }
  // The name is copied out of the layout because the event code and the requests applied after it
  // may replace that layout, while the status line still needs the name.
  const std::u16string name = runtime_.FormViewLayout.Controls[size_t(owner)].CtlName;
  bool cancel = false;
  if (TakenByBuiltIn(form, name, u"Click", cancel)) {
    ApplyPendingDoCmdActions();
    Status(u"Executed Form [" + form + u"] Button [" + name + u"] event.");
    return;
  }
  std::u16string output, errorText;
  if (RunButtonClickProcedure(form, name, true, output, errorText)) {
    ApplyPendingDoCmdActions();
    Status(u"Executed Form [" + form + u"] Button [" + name + u"] ==> " + output);
    return;
  }
  if (errorText.empty()) errorText = u"No procedure " + name + u"_Click in the form's module.";
  Message(u"Form event error: " + errorText, kExclamation, u"Form Event");
}

// Carries out at most one waiting request per call, in the order form, query, close, report. If
// code asked for both a form and a close, the form is opened now and the close stays queued.
void FormViewArea::ApplyPendingDoCmdActions() {
  vba::PendingDoCmdRequests& q = vba::PendingDoCmd(form_.shell.session.interpreter);
  if (!q.openFormName.empty()) {
    // Name and condition are copied and the queue cleared before the form opens. Opening it can
    // run code that comes back here, and that must not find the same request again.
    const std::u16string name = q.openFormName, condition = q.openFormArgument;
    q.openFormName.clear();
    q.openFormArgument.clear();
    DoCmdOpenForm(name, condition);
    return;
  }
  if (!q.openQueryName.empty()) {
    const std::u16string name = q.openQueryName;
    q.openQueryName.clear();
    form_.OpenQueryDatasheet(name);
    return;
  }
  if (q.closeRequested) {
    q.closeRequested = false;
    // The shell's active form and the name of the form on show are both cleared before the layout
    // changes, so later clicks do not find the closed form by either name.
    SelectActiveForm(form_.shell, u"");
    State.FormViewFormName.clear();
    form_.LayoutWorkspace(0);
    Status(u"Closed active form via DoCmd.Close.");
    return;
  }
  if (!q.openReportName.empty()) {
    // Reports are not shown from event code in this window; the request is
    // taken and said so, never dropped unseen.
    const std::u16string name = q.openReportName;
    q.openReportName.clear();
    q.openReportArgument.clear();
    Status(u"DoCmd.OpenReport [" + name + u"] is not supported in Form View.");
  }
}

// ---- Edit reports ----

void FormViewArea::ReportControlEdit(int32_t poolNumber, const std::u16string& detail) {
  // The change is only marked and announced; nothing is written to the record. A control that is
  // not bound to a field is left out, so typing in it never marks an edit.
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded || poolNumber < 1 || poolNumber > kPoolSize) return;
  const int32_t owner = renderer_.PoolOwner[size_t(poolNumber)];
  if (owner < 0) return;
  const std::u16string field = runtime_.BoundFieldName(owner);
  if (field.empty()) return;
  renderer_.PoolEdited[size_t(poolNumber)] = true;
  Status(FormPrefix() + u" | [" + field + u"] edited" + detail + u" (Save Form Record to write it)");
}

// One change can do three things in turn: mark a bound field as edited, run the control's Change
// code, and filter the form if the box is a search box.
void FormViewArea::FormTextBoxChange(int32_t textBox) {
  if (form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  if (renderer_.ApplyingControlProperties || renderer_.ListFilling || textBox < 1 || textBox > kPoolTextBoxes) return;
  ReportControlEdit(textBox, u"");
  const int32_t owner = renderer_.PoolOwner[size_t(textBox)];
  if (owner < 0 || !runtime_.FormViewLayoutLoaded) return;
  const std::u16string name = runtime_.FormViewLayout.Controls[size_t(owner)].CtlName;
  bool cancel = false;
  const std::u16string form = State.FormViewFormName.empty() ? State.EventFormName : State.FormViewFormName;
  // A sample form's own Change handling replaces the search filter.
  if (TakenByBuiltIn(form, name, u"Change", cancel)) return;
  RunFormModuleProcedure(name + u"_Change");
  // The box's name decides, in any case of letters: "txtSearchName" contains SEARCH and filters
  // the records, "txtName" does not.
  const std::u16string upper = rt::UpperCase(name);
  if (upper.find(u"FILTER") == std::u16string::npos && upper.find(u"SEARCH") == std::u16string::npos) return;
  // The text is fetched after the Change procedure has run, so the filter works with what the box
  // holds at that point.
  if (QLineEdit* box = renderer_.GetPooledTextBox(textBox)) {
    renderer_.FormViewSearchText = box->text().toStdU16String();
    if (const auto& filter = form_.Services().areas.filterFormBySearchText) filter();
  }
}

void FormViewArea::FormComboBoxChange(int32_t comboBox) {
  if (renderer_.ApplyingControlProperties || renderer_.ListFilling || comboBox < 1 || comboBox > kPoolComboBoxes)
    return;
  // Combo box 1 is entry 25 of the pool, hence the offset of 24.
  ReportControlEdit(24 + comboBox, u"");
}

// Reports a choice from the list with both the text shown and the value behind it, which may
// differ when the list displays a name for a key.
void FormViewArea::ApplyListSelection(int32_t comboBox) {
  if (renderer_.ApplyingControlProperties || renderer_.ListFilling || comboBox < 1 || comboBox > kPoolComboBoxes)
    return;
  const int32_t owner = renderer_.PoolOwner[size_t(24 + comboBox)];
  if (owner < 0) return;
  QComboBox* box = renderer_.GetPooledComboBox(comboBox);
  if (!box) return;
  const std::u16string key = ListSelectionValue(comboBox, owner);
  ReportControlEdit(24 + comboBox, u" to '" + box->currentText().toStdU16String() + u"' (Key=" + key + u")");
}

void FormViewArea::FormComboBoxClick(int32_t comboBox) {
  // While the join / relationship panel is open, boxes 3 to 5 are its choosers.
  if (const auto& join = form_.Services().areas.joinPanelComboBoxClick; join && join(comboBox)) return;
  // Reached only if the join handler is absent or declined the click by returning false.
  ApplyListSelection(comboBox);
}

void FormViewArea::FormCheckBoxClick(int32_t checkBox) {
  // While the join / relationship panel is open, boxes 1 to 3 are its options.
  if (const auto& join = form_.Services().areas.joinPanelCheckBoxClick; join && join(checkBox)) return;
  if (renderer_.ApplyingControlProperties || renderer_.ListFilling || checkBox < 1 || checkBox > kPoolCheckBoxes)
    return;
  // Check box 1 is entry 45 of the pool.
  ReportControlEdit(44 + checkBox, u"");
}

// ---- Run command ----

bool FormViewArea::RunModuleFirstProcedure(const std::u16string& moduleName, bool showMessages,
                                           std::u16string& output, std::u16string& errorText) {
  // Finds the first Sub or Function header in the module's text and runs that procedure. Should no
  // line match, the name stays empty and the choice is left to the run itself.
  output.clear();
  errorText.clear();
  std::u16string source;
  std::u16string text = vba::LoadObjectDefinition(form_.shell.session.classicLink, form_.shell.Database().get(), u"MODULE", moduleName, source, errorText);
  // The stored module source is the second place to look when the object definition comes back
  // blank.
  if (rt::Trim(text).empty()) text = vba::GetModuleSource(form_.shell.Database().get(), moduleName);
  if (rt::Trim(text).empty()) {
    errorText = u"VBA Module [" + moduleName + u"] has no executable code.";
    return false;
  }
  std::u16string name;
  // The space at the end of each header keeps a line such as "Subtotal = 1" from passing for a
  // Sub. "End Sub" does not match either, because the header must begin the line.
  static constexpr std::u16string_view kHeaders[] = {u"SUB ",      u"PUBLIC SUB ",      u"PRIVATE SUB ",
                                                     u"FUNCTION ", u"PUBLIC FUNCTION ", u"PRIVATE FUNCTION "};
  size_t start = 0;
  while (start <= text.size() && name.empty()) {
    size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string line = rt::Trim(std::u16string_view(text).substr(start, end - start));
    const std::u16string upper = rt::UpperCase(line);
    for (std::u16string_view h : kHeaders) {
      if (!upper.starts_with(h)) continue;
      // Matching uses the upper-case copy, but the name is cut from the line as written: "Public
      // Sub Main_Run()" loses its first 11 characters, leaving "Main_Run()", and the part from the
      // parenthesis on is then removed.
      name = rt::Trim(std::u16string_view(line).substr(h.size()));
      const size_t paren = name.find(u'(');
      if (paren != std::u16string::npos && paren > 0) name = rt::Trim(std::u16string_view(name).substr(0, paren));
      break;
    }
    // When no further line break was found, end equals the text's size and this was the last line;
    // otherwise the search continues behind the two characters of the break.
    if (!name.empty() || end == text.size()) break;
    start = end + 2;
  }
  return RunProcedureText(text, name, showMessages, output, errorText);
}

// In view kinds 0 and 4 the command runs no code but switches the record panel between widths 460
// and 620. In the other kinds it goes on to RunActiveCode.
void FormViewArea::RunFormOrModuleCode() {
  const int32_t kind = GetCurrentViewKind(form_.shell);
  if (kind == 0 || kind == 4) {
    if (form_.RecordPanelExpanded) {
      form_.RecordPanelWidth = 460;
      form_.RecordPanelExpanded = false;
    } else {
      form_.RecordPanelWidth = 620;
      form_.RecordPanelExpanded = true;
    }
    form_.ApplyCompactView();
    return;
  }
  RunActiveCode();
}

// Looks for something to run in a fixed order: the active form's button, the active module, then a
// module from the catalog. The first of these that exists settles the matter, so a failing form
// button does not lead on to a module.
void FormViewArea::RunActiveCode() {
  if (!GetActiveDatabase(form_.shell)) {
    Message(u"Please open a database first.", kInformation, kMessageTitle);
    return;
  }
  std::u16string output, errorText;
  if (HasActiveFormName(form_.shell)) {
    if (RunButtonClickProcedure(GetActiveFormName(form_.shell), form_.shell.formButtonName, true, output, errorText)) {
      ApplyPendingDoCmdActions();
      Status(u"Executed Form [" + GetActiveFormName(form_.shell) + u"] Button [" + form_.shell.formButtonName + u"] ==> " + output);
    } else {
      Message(u"Form event error: " + errorText, kExclamation, u"Form Event");
    }
    return;
  }
  if (HasActiveModuleName(form_.shell)) {
    if (RunModuleFirstProcedure(GetActiveModuleName(form_.shell), true, output, errorText)) {
      Status(u"Executed VBA Module [" + GetActiveModuleName(form_.shell) + u"] ==> MsgBox: " + output);
      // In view kind 9 the module is displayed again after a successful run.
      if (GetCurrentViewKind(form_.shell) == 9) form_.ShowModuleInCodeView(GetActiveModuleName(form_.shell));
    } else {
      Message(u"VBA Module error: " + errorText, kExclamation, u"VBA Execution");
    }
    return;
  }
  // Without an active form or module only a module the catalog holds runs:
  // no form's button code runs that the user did not choose.
  // A form's or report's own module is never taken for it.
  for (const std::u16string& module : vba::ListCatalogObjects(form_.shell.Database().get(), u"MODULE")) {
    const std::u16string upper = rt::UpperCase(module);
    if (upper.starts_with(u"FORM_") || upper.starts_with(u"REPORT_")) continue;
    // At most one module is tried. A failure leaves the loop for the general message at the end
    // instead of going on to the next module.
    if (RunModuleFirstProcedure(module, true, output, errorText))
      Status(u"Executed VBA Module [" + module + u"] ==> MsgBox: " + output);
    else
      break;
    return;
  }
  Message(u"No executable Form CommandButton or VBA Module procedure found in the current database.", kInformation,
          kMessageTitle);
}

void FormViewArea::RunCodeEditorText() {
  if (!GetActiveDatabase(form_.shell)) {
    Message(u"Please open a database first.", kInformation, u"IDE Run [F5]");
    return;
  }
  std::u16string code;
  // If the control is missing or is no plain text editor, the cast gives null and the code stays
  // empty, which leads to the general run command.
  if (auto* editor = qobject_cast<QPlainTextEdit*>(form_.Control(u"CodeWindowText")))
    code = rt::Trim(editor->toPlainText().toStdU16String());
  if (!code.empty()) {
    std::u16string output, errorText;
    // Qt's editor separates lines with a bare line feed, so the text is changed to CRLF before it
    // goes to the interpreter.
    if (RunProcedureText(rt::LineEndsAsCrLf(code), u"", true, output, errorText)) {
      ApplyPendingDoCmdActions();
      if (!output.empty()) {
        Status(u"IDE Executed ==> " + output);
        return;
      }
    } else if (!errorText.empty()) {
      // The code shown failed: its own error (with its line) is the answer,
      // not another procedure's.
      Message(u"VBA Module error: " + errorText, kExclamation, u"VBA Execution");
      return;
    }
  }
  RunFormOrModuleCode();
}

namespace {

// Null, Empty and objects are sorted out before the conversion to text. A value whose conversion
// fails is shown as "(value)", so a result that cannot be displayed does not turn into an error.
std::u16string ImmediateValueText(const rt::Variant& v) {
  if (v.isNull()) return u"Null";
  if (v.isEmpty()) return u"";
  if (v.isObject()) return v.isNothing() ? u"Nothing" : u"(object)";
  rt::ErrState ignored;
  return rt::StepOr(ignored, std::u16string(u"(value)"), [&] { return rt::ToText(v); });
}

// An error of the Immediate window's procedure with its line counted from
// the first line the user typed ("Line <n> [" in front of the description).
rt::Error WithoutHeaderLine(const rt::Error& e) {
  rt::Error out = e;
  const std::u16string_view d = e.description;
  if (!d.starts_with(u"Line ")) return out;
  size_t end = 5;
  while (end < d.size() && d[end] >= u'0' && d[end] <= u'9') ++end;
  // A description without digits after "Line ", or without a space behind them, is not in the
  // expected form and is returned unchanged.
  if (end == 5 || end >= d.size() || d[end] != u' ') return out;
  int64_t line = 0;
  for (size_t i = 5; i < end; ++i) line = line * 10 + (d[i] - u'0');
  if (line > 1) out.description = u"Line " + rt::IntToText(static_cast<int32_t>(line - 1)) + std::u16string(d.substr(end));
  return out;
}

// The number is always given at the end. An error 11 without a description reads "Expression
// Error: Error 11 (error 11)".
std::u16string ImmediateErrorText(const rt::Error& e) {
  return u"Expression Error: " + (e.description.empty() ? u"Error " + rt::IntToText(e.number) : e.description) +
         u" (error " + rt::IntToText(e.number) + u")";
}

}  // namespace

// Tries the text as an expression first and, if it does not read as one, as the body of a
// procedure. Only success is written to the history and followed by the queued DoCmd requests;
// each error returns before that with errorText set.
bool FormViewArea::EvaluateImmediateText(const std::u16string& text, std::u16string& valueText,
                                         std::u16string& errorText) {
  valueText.clear();
  errorText.clear();
  std::u16string code = rt::Trim(text);
  bool expressionOnly = false;
  // A leading ? or = asks for a value, so such text is never run as statements. The sign is
  // removed here, and the history line puts a ? in front of every entry.
  if (!code.empty() && (code.front() == u'?' || code.front() == u'=')) {
    code = rt::Trim(std::u16string_view(code).substr(1));
    expressionOnly = true;
  }
  if (code.empty()) {
    errorText = u"Expression Error: Empty expression.";
    return false;
  }
  // CurrentDb and the domain aggregates of the text read the open database.
  vba::InterpreterSession& session = form_.shell.session.interpreter;
  vba::SetInterpreterDatabase(session, form_.shell.Database());
  RunDialogs dialogs(form_.Services().dialogs, true);
  {
    const DialogScope scope(session, &dialogs);
    bool evaluated = false;
    try {
      valueText = ImmediateValueText(vba::EvalExpr(session, code));
      evaluated = true;
    } catch (const rt::Error& e) {
      // What does not read as an expression runs as statements.
      if (expressionOnly || e.number != 1004) {
        // Final for any text marked with ? or =, and for every error number but 1004.
        errorText = ImmediateErrorText(e);
        return false;
      }
    }
    if (!evaluated) {
      const std::u16string& log = vba::GetDebugLogText(session);
      // The log goes on growing across runs, so its length is noted first and just the part added
      // after it is taken as this run's output.
      const size_t printedFrom = log.size();
      // The statements run as the body of a procedure of their own, whose
      // header line is not the user's: an error's line is counted in the text.
      try {
        vba::RunProcedureText(session, u"Sub ImmediateWindow()\r\n" + rt::LineEndsAsCrLf(code) + u"\r\nEnd Sub\r\n", nullptr,
                              u"ImmediateWindow", rt::Variant());
      } catch (const rt::Error& e) {
        errorText = ImmediateErrorText(WithoutHeaderLine(e));
        return false;
      }
      // What the statements printed, else what their message boxes said.
      std::u16string printed = printedFrom < log.size() ? log.substr(printedFrom) : std::u16string();
      // The line feed that parts the new text from the log before it would show up as an empty
      // first line.
      if (!printed.empty() && printed.front() == u'\n') printed.erase(0, 1);
      // If there was printed output as well, the messages follow it, one to a line.
      for (const std::u16string& m : dialogs.messages) AppendLine(printed, m);
      // Statements that neither print nor show a message still give a visible result.
      valueText = printed.empty() ? u"(done)" : printed;
    }
  }
  ShellState& shell = form_.shell;
  shell.immediateHistoryMade = true;
  shell.immediateHistory.push_back(u"? " + code + u"  ==>  " + valueText);
  // The dialog scope has closed by now, so code of a form opened here works with the window's
  // dialogs and not with those of this finished run.
  ApplyPendingDoCmdActions();
  return true;
}

}  // namespace classic
