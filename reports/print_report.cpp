#include "reports/print_report.h"

#include "automation/text.h"
#include "engine/objects/database.h"
#include "reports/html_table_report.h"
#include "reports/pdf_table_report.h"
#include "reports/report_source.h"

namespace reports {

bool CanPrintRecordSource(const std::u16string& recordSource) {
  return objects::GetCurrentDatabase() && !recordSource.empty() && !rt::TextEquals(recordSource, u"SQL Query Result");
}

std::u16string DefaultPrintReportPath(const std::u16string& recordSource) { return recordSource + u"_report.pdf"; }

bool IsPdfTarget(const std::u16string& path) {
  return EndsWithText(rt::Trim(path), u".pdf");
}

bool WritePrintReport(const std::u16string& recordSource, const std::u16string& targetPath, std::u16string& errorText) {
  errorText.clear();
  if (!CanPrintRecordSource(recordSource)) {
    errorText = kNothingToPrintMessage;
    return false;
  }
  const std::u16string path = rt::Trim(targetPath);
  if (path.empty()) {
    errorText = u"Target path cannot be empty.";
    return false;
  }
  return IsPdfTarget(path) ? ExportActiveTableToPdf(recordSource, path, errorText)
                           : ExportTableToHtml(recordSource, path, errorText);
}

}  // namespace reports
