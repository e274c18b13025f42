/*
 * Turns a list of text steps into calls on the main window and the database, and writes the
 * outcome of each step as one line of a log. A saved macro's text is cut at semicolons into steps,
 * each step is cut at bars into an action word and its arguments, and the word selects the
 * operation to run. The log is built between rule lines while the steps run, and the two window
 * commands put it into the workspace list only after the last step, so it replaces whatever a step
 * left there.
 */
#include "classic/shell/macros.h"

#include <ctime>

#include <QListWidget>

#include "automation/conv.h"
#include "automation/text.h"
#include "classic/shell/ddl_export.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "ui/dialog_service.h"

namespace classic {

namespace {

constexpr int32_t kOkInformation = 0x40;

// Empty pieces are kept, so the result has one piece more than the text has separators: "a||b"
// gives "a", "" and "b", and an empty text gives one empty piece. RunMacroWithLog depends on this
// when it reads pieces[0] without a check.
std::vector<std::u16string> SplitAll(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return pieces;
    start = at + 1;
  }
}

}  // namespace

std::u16string LogTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The format yields 19 characters and a terminating null for a four-digit year, well within the
  // 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return rt::Utf8ToUtf16(text);
}

bool RunMacroAction(MainForm& form, const std::u16string& action, const std::u16string& argument1,
                    const std::u16string& argument2, std::u16string& resultText) {
  resultText.clear();
  // The word is compared in upper case but is not trimmed: "opentable" is found, while "OpenTable
  // " with a trailing blank falls through to the unknown action at the end.
  const std::u16string word = rt::UpperCase(action);
  std::u16string errorText;
  if (word == u"OPENTABLE") {
    if (form.OpenDatasheet(argument1, errorText)) {
      resultText = u"Opened table [" + argument1 + u"] successfully.";
      return true;
    }
    resultText = u"OpenTable failed: " + errorText;
    return false;
  }
  if (word == u"OPENQUERY") {
    // An empty text is taken as the failure sign here, with the reason in errorText.
    const std::u16string sql = GetSavedQuerySql(form.shell, argument1, errorText);
    if (sql.empty()) {
      resultText = u"OpenQuery failed: " + errorText;
      return false;
    }
    const bool ok = form.RunSqlToResultView(sql, errorText);
    resultText = u"Opened saved query [" + argument1 + u"].";
    return ok;
  }
  if (word == u"RUNSQL") {
    if (RunDdlStatement(form.shell, argument1, errorText)) {
      resultText = u"Executed SQL action successfully.";
      return true;
    }
    resultText = u"RunSQL failed: " + errorText;
    return false;
  }
  if (word == u"EXPORTCSV") {
    if (ExportTableToCsv(form.shell, argument1, argument2, errorText)) {
      resultText = u"Exported [" + argument1 + u"] to " + argument2;
      return true;
    }
    resultText = u"ExportCsv failed: " + errorText;
    return false;
  }
  if (word == u"EXPORTJSON") {
    if (ExportTableToJson(form.shell, argument1, argument2, errorText)) {
      resultText = u"Exported [" + argument1 + u"] to JSON: " + argument2;
      return true;
    }
    resultText = u"ExportJson failed: " + errorText;
    return false;
  }
  if (word == u"EVALEXPR") {
    std::u16string valueText;
    // The evaluator is an optional callback. Calling an empty std::function throws, so it is
    // tested first and its absence gets an error text of its own.
    const auto& evaluate = form.Services().areas.evaluateExpressionText;
    if (!evaluate) errorText = u"The expression evaluator is not part of this build.";
    if (evaluate && evaluate(argument1, valueText, errorText)) {
      resultText = u"Evaluated [" + argument1 + u"] => " + valueText;
      return true;
    }
    resultText = u"EvalExpr failed: " + errorText;
    return false;
  }
  if (word == u"SHOWMESSAGE") {
    resultText = u"MESSAGE: " + argument1;
    return true;
  }
  resultText = u"Unknown macro action: " + action;
  return false;
}

bool RunMacroWithLog(MainForm& form, const std::vector<std::u16string>& steps, std::vector<std::u16string>& log) {
  const std::u16string rule(80, u'=');
  log = {rule, u"  MACRO AUTOMATION SEQUENCE EXECUTION LOG", u"  Started: " + LogTimeStamp(), rule};
  // With no steps this stays true, and the log is the four heading lines, a rule and the success
  // line.
  bool allPassed = true;
  for (size_t n = 0; n < steps.size(); ++n) {
    // Pieces after the third are dropped, and missing arguments become empty texts. A bar ends an
    // argument wherever it stands.
    const std::vector<std::u16string> pieces = SplitAll(steps[n], u'|');
    const std::u16string& action = pieces[0];
    const std::u16string argument1 = pieces.size() > 1 ? pieces[1] : std::u16string();
    const std::u16string argument2 = pieces.size() > 2 ? pieces[2] : std::u16string();
    std::u16string result;
    const bool ok = RunMacroAction(form, action, argument1, argument2, result);
    log.push_back(u"  [STEP " + rt::IntToText(static_cast<int64_t>(n + 1)) + u": " + action +
                  (ok ? u"] SUCCESS -> " : u"] FAILED  -> ") + result);
    // The action has already run at this point, so the short circuit only keeps the flag false
    // after a failure and skips no step.
    allPassed = allPassed && ok;
  }
  log.push_back(rule);
  log.push_back(allPassed ? u"  MACRO EXECUTION COMPLETED SUCCESSFULLY (All steps passed)."
                          : u"  MACRO EXECUTION FINISHED WITH ERRORS.");
  return allPassed;
}

bool MainForm::RunSavedMacro(const std::u16string& macroName, const std::u16string& macroText) {
  std::vector<std::u16string> steps;
  for (const std::u16string& piece : SplitAll(macroText, u';')) {
    // The step is trimmed as a whole, so blanks round a bar inside it stay. Steps that are blank
    // after trimming are dropped and take no step number in the log.
    std::u16string step = rt::Trim(piece);
    if (!step.empty()) steps.push_back(std::move(step));
  }
  std::vector<std::u16string> log;
  const bool ok = RunMacroWithLog(*this, steps, log);
  SetCaption(u"WorkspaceTitleLabel", u"Saved Macro Execution Log: [" + macroName + u"]");
  FillWorkspaceList(log);
  return ok;
}

void MainForm::RunMacroCommand() {
  if (!GetActiveDatabase(shell)) {
    Message(u"Please open a database first.", kOkInformation);
    return;
  }
  // The query design view gets the first chance at the command. Only a true result ends it here;
  // otherwise the table check below may still run.
  if (ViewMode == 12 && services_.areas.queryDesignMacroCommand && services_.areas.queryDesignMacroCommand()) return;
  const ShellState& s = shell;
  const std::u16string rs = s.activeRecordSource.empty() || rt::TextEquals(s.activeRecordSource, u"SQL Query Result")
                                ? std::u16string(u"Customers")
                                : s.activeRecordSource;
  // The active form's or module's code runs, whatever view shows it (never
  // the record panel's compact / expand toggle the action button is there).
  if (IsFormActive(shell) || IsModuleActive(shell)) {
    // At most one of the two callbacks runs, and runActiveCode goes first. The return is taken
    // even when neither is set, so an active form or module never leads to the table check.
    if (services_.areas.runActiveCode) services_.areas.runActiveCode();
    else if (services_.areas.runFormOrModuleCode) services_.areas.runFormOrModuleCode();
    return;
  }
  const std::vector<std::u16string> steps = {
      u"OpenTable|" + rs, u"ShowMessage|Automated macro successfully verified table [" + rs + u"]."};
  SetStatus(u"Executing macro automation sequence...");
  std::vector<std::u16string> log;
  const bool ok = RunMacroWithLog(*this, steps, log);
  SetCaption(u"WorkspaceTitleLabel", u"Macro Automation Execution Log");
  FillWorkspaceList(log);
  if (ok) {
    SetStatus(u"Macro automation sequence completed successfully.");
    Message(u"Macro sequence executed successfully!", kOkInformation, u"Macro Automation");
  } else {
    SetStatus(u"Macro automation finished with warnings/errors.");
  }
}

void MainForm::FillWorkspaceList(const std::vector<std::u16string>& lines) {
  QListWidget* list = List(u"WorkspaceList");
  // ShownReport is dropped together with the old lines, as LayoutWorkspace does when the view is
  // laid out again.
  ShownReport.reset();
  list->clear();
  for (const std::u16string& l : lines) list->addItem(QString::fromStdU16String(l));
}

}  // namespace classic
