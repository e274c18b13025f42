// Binds the window's tool commands to their ribbon buttons: the External
// Data Wizard (CSV import, SQL dump), Export .accdb, Compact & Repair,
// Diagnostics, the linked table manager, the table exports, the CrossTab
// wizard, the Report Wizard and the form wizards (form_wizards.cpp). Each command is a function over the window, in
// import_export.cpp and tools_commands.cpp; this binder only connects them.
#pragma once

#include <string>

namespace classic {

class MainForm;

// Connects the buttons on construction; the connections end with the form.
class ToolsBinding {
 public:
  explicit ToolsBinding(MainForm& form);
};

// ---- The commands (each reports in message boxes and on the status line) ----
void ShowExternalDataWizard(MainForm& form);
void ExportAccdbCommand(MainForm& form);
void CompactAndRepairCommand(MainForm& form);
void ShowHealthDiagnostics(MainForm& form);
void ShowLinkedTableManager(MainForm& form);
void ExportCsvCommand(MainForm& form);
void ExportJsonCommand(MainForm& form);
void CrossTabQueryWizard(MainForm& form);
void ShowReportWizard(MainForm& form);
void CreateFormWizard(MainForm& form);
void AddFormControlWizard(MainForm& form);
// The table summary report in the workspace list.
void ShowTableSummaryReport(MainForm& form, const std::u16string& tableName);

}  // namespace classic
