/*
 * Routes a report to the PDF or the HTML writer by the ending of the target path. Both entry
 * points clear errorText and pass two callbacks to WriteByEnding, which trims the path, refuses a
 * blank one and runs exactly one callback. The chosen writer fills the same errorText, so its
 * message reaches the caller unchanged.
 */
#include "reports/print_report.h"

#include <functional>

#include "automation/text.h"
#include "engine/objects/database.h"
#include "reports/html_table_report.h"
#include "reports/pdf_table_report.h"
#include "reports/report_source.h"
#include "vba/session.h"

namespace reports {

bool CanPrintRecordSource(vba::Session& session, const std::u16string& recordSource) {
  return session.Database() && !recordSource.empty() && !rt::TextEquals(recordSource, u"SQL Query Result");
}

std::u16string DefaultPrintReportPath(const std::u16string& recordSource) { return recordSource + u"_report.pdf"; }

bool IsPdfTarget(const std::u16string& path) {
  return EndsWithText(rt::Trim(path), u".pdf");
}

namespace {

// The trimmed target handed to the PDF or the HTML writer by its ending; a
// blank target is refused.
bool WriteByEnding(const std::u16string& targetPath, std::u16string& errorText,
                   const std::function<bool(const std::u16string&)>& pdf,
                   const std::function<bool(const std::u16string&)>& html) {
  // The trimmed path both decides the format and names the file, so " upper.PDF " becomes a PDF
  // called "upper.PDF".
  const std::u16string path = rt::Trim(targetPath);
  if (path.empty()) {
    errorText = u"Target path cannot be empty.";
    return false;
  }
  return IsPdfTarget(path) ? pdf(path) : html(path);
}

}  // namespace

bool WritePrintReport(vba::Session& session, const std::u16string& recordSource, const std::u16string& targetPath,
                      std::u16string& errorText) {
  errorText.clear();
  if (!CanPrintRecordSource(session, recordSource)) {
    errorText = kNothingToPrintMessage;
    return false;
  }
  // The callbacks hold references to the arguments, which is sound because WriteByEnding calls
  // them before it returns and does not keep them.
  return WriteByEnding(
      targetPath, errorText,
      [&](const std::u16string& path) { return ExportActiveTableToPdf(session, recordSource, path, errorText); },
      [&](const std::u16string& path) { return ExportTableToHtml(session, recordSource, path, errorText); });
}

// No session or record source is checked here, as the report already carries its own texts.
bool WritePrintedReport(const PrintedReport& report, const std::u16string& targetPath, std::u16string& errorText) {
  errorText.clear();
  return WriteByEnding(
      targetPath, errorText, [&](const std::u16string& path) { return WritePrintedReportPdf(report, path, errorText); },
      [&](const std::u16string& path) { return WritePrintedReportHtml(report, path, errorText); });
}

}  // namespace reports
