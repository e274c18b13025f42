// The HTML table report: one table of the classic window's open database as
// a self-contained, printable UTF-8 page (embedded style sheet, a header with
// the table name, the time and the database's file name, one bordered table row per
// record, a footer with the row count). Lines end in CR LF and are written as
// the records are read, so memory does not grow with the table.
#pragma once

#include <string>
#include <string_view>

namespace vba {
class Session;
}

namespace reports {

// Writes the report of tableName to path. The page goes to a temporary file
// that replaces path only when every line is written, so a failure leaves an
// earlier file at path as it was. errorText is cleared first; the failures
// are "No database open.", "Cannot query table for printable report: ",
// "Cannot create target report file: " and "Cannot write target report
// file: ", each followed by the failure's description.
bool ExportTableToHtml(vba::Session& session, const std::u16string& tableName, const std::u16string& path,
                       std::u16string& errorText);

// Writes a printed report (its lines, its table with group headings and
// subtotal rows, its closing lines) as such a page; the failures as above.
struct PrintedReport;
bool WritePrintedReportHtml(const PrintedReport& report, const std::u16string& path, std::u16string& errorText);

// The text with "&", "<", ">", '"' and "'" replaced by their character
// references, so that it always shows as text, never as markup.
std::u16string EscapeHtml(std::u16string_view text);

}  // namespace reports
