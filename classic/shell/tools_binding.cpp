#include "classic/shell/tools_binding.h"

#include <QPushButton>

#include "classic/shell/main_form.h"

namespace classic {

ToolsBinding::ToolsBinding(MainForm& form) {
  auto on = [&form](std::u16string_view button, void (*command)(MainForm&)) {
    auto* b = static_cast<QPushButton*>(form.Control(button));
    QObject::connect(b, &QPushButton::clicked, &form, [&form, command] { command(form); });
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
