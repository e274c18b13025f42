// The printable document of the Print/PDF command: the classic window's
// active table or query written as a PDF table report when the target path
// ends in ".pdf" (case ignored) and as an HTML table report otherwise. The
// command's input box and message boxes belong to the classic window, which
// calls WritePrintReport with the user's answer and shows the outcome.
#pragma once

#include <string>
#include <string_view>

namespace vba {
class Session;
}

namespace reports {

// The message shown when there is nothing to print.
inline constexpr std::u16string_view kNothingToPrintMessage = u"Please select a table to export for print/PDF.";

// True when there is something to print: a database is open and the record
// source is neither empty nor the result of a typed SQL statement ("SQL
// Query Result", case ignored).
bool CanPrintRecordSource(vba::Session& session, const std::u16string& recordSource);

// The default answer of the path prompt: recordSource + "_report.pdf".
std::u16string DefaultPrintReportPath(const std::u16string& recordSource);

// True when the trimmed path's last four characters are ".pdf" (case ignored).
bool IsPdfTarget(const std::u16string& path);

// Writes the report of recordSource to the trimmed targetPath:
// ExportActiveTableToPdf for a PDF target, ExportTableToHtml for any other.
// Refuses with kNothingToPrintMessage when CanPrintRecordSource is false and
// with "Target path cannot be empty." for a blank path. errorText is cleared
// first and holds the report's message on failure.
bool WritePrintReport(vba::Session& session, const std::u16string& recordSource, const std::u16string& targetPath,
                      std::u16string& errorText);

// Writes a report the window shows (a summary or grouped report) to the
// trimmed targetPath: as PDF for a ".pdf" path, as HTML for any other; a
// blank path is refused with "Target path cannot be empty.".
struct PrintedReport;
bool WritePrintedReport(const PrintedReport& report, const std::u16string& targetPath, std::u16string& errorText);

}  // namespace reports
