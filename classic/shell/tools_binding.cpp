/*
 * Ties ribbon button names to free functions that take the window.
 */
#include "classic/shell/tools_binding.h"

#include "classic/shell/main_form.h"

namespace classic {

ToolsBinding::ToolsBinding(MainForm& form) {
  auto on = [&form](std::u16string_view button, void (*command)(MainForm&)) {
    // The closure copies the function pointer but refers to the window, so the form must outlive
    // its commands; the binder itself keeps nothing.
    form.AddCommand(button, [&form, command] { command(form); });
  };
  on(u"ImportButton", &ShowExternalDataWizard);
  on(u"ExportAccdbButton", &ExportAccdbCommand);
  on(u"CompactRepairButton", &CompactAndRepairCommand);
  on(u"DiagnosticsButton", &ShowHealthDiagnostics);
  on(u"LinkedTablesButton", &ShowLinkedTableManager);
  on(u"ExportCsvButton", &ExportCsvCommand);
  on(u"ExportJsonButton", &ExportJsonCommand);
  on(u"CrossTabButton", &CrossTabQueryWizard);
  on(u"ReportWizardButton", &ShowReportWizard);
  on(u"NewFormButton", &CreateFormWizard);
  on(u"AddControlButton", &AddFormControlWizard);
}

}  // namespace classic
