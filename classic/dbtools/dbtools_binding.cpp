/*
 * Runs the Database Tools command from its button to the finished list. The command checks for an
 * open database, asks for a report number and, for two of the reports, for a name; it then builds
 * the lines, switches the workspace to the list and appends them. The questions come before any
 * change to the window, so an answer that ends the command leaves the display as it was.
 */
#include "classic/dbtools/dbtools_binding.h"

#include <QListWidget>

#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/dbtools/database_tools.h"
#include "classic/formview/form_view_area.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "ui/dialog_service.h"

namespace classic {

namespace {

constexpr int32_t kReportListMode = 2;

// A cancelled dialog and a blank answer both come back as an empty string, so callers need one
// check for either.
std::u16string AskTrimmed(MainForm& form, std::u16string_view prompt, std::u16string_view title,
                          std::u16string_view answer) {
  return rt::Trim(form.Services().dialogs->ShowInputBox(prompt, title, answer).value_or(u""));
}

}  // namespace

DatabaseToolsBinding::DatabaseToolsBinding(MainForm& form) {
  // The handler keeps a reference to the form, not to the binding object, so it does not depend on
  // the binding's lifetime.
  form.AddCommand(u"DocumenterButton", [&form] { ShowDatabaseToolsMenu(form); });
}

void ShowDatabaseToolsMenu(MainForm& form) {
  if (!GetActiveDatabase(form.shell)) {
    form.Message(u"Please open a database first.", datasheet::kInformation);
    return;
  }
  // Suggests the record source now open. A free SQL result has no object behind its caption, so
  // that text is replaced just like an empty one.
  std::u16string defaultName = GetActiveRecordSource(form.shell);
  if (defaultName.empty() || rt::TextEquals(defaultName, u"SQL Query Result")) defaultName = u"Customers";
  const std::u16string choice = AskTrimmed(form,
                                           u"Database Tools & Analysis:\r\n1 = Full Database Documenter\r\n"
                                           u"2 = Object Dependencies Tracker\r\n3 = Table & Performance Analyzer",
                                           u"Database Tools", u"1");
  QListWidget* list = form.List(u"WorkspaceList");
  std::u16string title, errorText;
  std::vector<std::u16string> lines;
  using Builder = std::vector<std::u16string> (*)(ShellState&, const std::u16string&, std::u16string&);
  struct NamedReport {
    std::u16string_view choice, prompt, title, caption;
    Builder build;
  };
  static constexpr NamedReport kNamedReports[] = {
      {u"2", u"Enter object name to inspect dependencies:", u"Object Dependencies", u"Object Dependencies: [",
       &BuildObjectDependencyReport},
      {u"3", u"Enter table name to analyze:", u"Table & Performance Analyzer", u"Table Analyzer Diagnostic: [",
       &BuildTableAnalyzerReport}};
  if (choice == u"1") {
    list->clear();
    title = u"Database Documenter Specification";
    lines = BuildDatabaseDocumenterReport(form.shell, errorText);
  } else {
    const NamedReport* report = nullptr;
    // The documenter is absent from the table because it takes no name and so has another
    // signature.
    for (const NamedReport& r : kNamedReports)
      if (choice == r.choice) report = &r;
    if (!report) return;
    const std::u16string name = AskTrimmed(form, report->prompt, report->title, defaultName);
    if (name.empty()) return;
    title = std::u16string(report->caption) + name + u"]";
    lines = report->build(form.shell, name, errorText);
  }
  // The report is shown where the list is in view: the report list's own
  // layout, its items kept.
  if (form.ViewMode != kReportListMode) form.LayoutWorkspace(kReportListMode);
  form.SetCaption(u"WorkspaceTitleLabel", title);
  form.SetCaption(u"PaneCaptionLabel", title);
  // The titles are already set here, but the status line is not: only a report that succeeded
  // announces completion.
  if (!errorText.empty()) {
    list->addItem(QString::fromStdU16String(u"Analysis Error: " + errorText));
    return;
  }
  for (const std::u16string& line : lines) list->addItem(QString::fromStdU16String(line));
  form.SetStatus(u"Completed database analysis tool.");
}

}  // namespace classic
