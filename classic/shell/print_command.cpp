// The Print/PDF command: the report the workspace shows (summary or grouped,
// with its groups, subtotals and totals), else the active table or query,
// written as PDF when the typed path ends in ".pdf", as an HTML page
// otherwise; the path is asked and the outcome told through the prompt
// service.
#include <QListWidget>

#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "reports/print_report.h"
#include "ui/dialog_service.h"

namespace classic {

void MainForm::PrintReportCommand() {
  constexpr int32_t kOkCritical = 0x10;
  constexpr int32_t kOkInformation = 0x40;
  const std::u16string source = shell.activeRecordSource;
  const bool reportShown = GetActiveDatabase(shell) && ShownReport && !List(u"WorkspaceList")->isHidden();
  if (!reportShown && (!GetActiveDatabase(shell) || !reports::CanPrintRecordSource(shell.session, source))) {
    Message(reports::kNothingToPrintMessage, kOkInformation);
    return;
  }
  const std::optional<std::u16string> answer =
      services_.dialogs->ShowInputBox(u"Enter target PDF or HTML print document path (.pdf / .html):",
                                      u"Print/PDF Document Export", reports::DefaultPrintReportPath(source));
  const std::u16string path = rt::Trim(answer.value_or(u""));
  if (path.empty()) return;
  std::u16string errorText;
  if (!(reportShown ? reports::WritePrintedReport(*ShownReport, path, errorText)
                    : reports::WritePrintReport(shell.session, source, path, errorText))) {
    Message(u"Error generating print report: " + errorText, kOkCritical, u"Print Error");
    return;
  }
  Message(u"Printable report created successfully at:\r\n" + path, kOkInformation, u"Report Generated");
  SetStatus(u"Print report generated: " + path);
}

}  // namespace classic
