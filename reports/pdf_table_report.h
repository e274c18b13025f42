// The PDF reports: a printed report (a title band, lines of text, a ruled,
// zebra-striped table whose rows come in sections, each with an optional
// heading band and footer lines such as a group's subtotal, and closing
// lines) on A4 portrait pages, written through WritePdfFile. The table
// report of a recordset is such a report with one section of every row.
//
// Geometry in points from the lower left corner: the table runs from x 40,
// 515.28 wide; the layout starts 40 below the top (y 801.89). The first page
// has a title band (50 high, then a gap of 10) above the header row (22);
// a data row is 18 high for one line of text and 10.5 higher for each more
// line (a cell's text wraps within its cell), and a row that would reach
// below y 70 goes to a new page, which starts with the header row. So with
// one-line rows the first page holds 36 rows and every further page 39. All
// pages are built in memory and written at the end: a failure while reading
// the rows writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reports/printed_report.h"

namespace vba {
class Session;
}

namespace objects {
class Database;
class Recordset;
}  // namespace objects

namespace reports {

// Writes the report as a PDF file at path; errorText as WritePdfFile sets it.
bool WritePrintedReportPdf(const PrintedReport& report, const std::u16string& path, std::u16string& errorText);

// The rows of the recordset as cell texts (ReportValueText), from its first
// row on; it is left after its last row. Errors of reading pass to the caller.
std::vector<std::vector<std::u16string>> ReadReportRows(objects::Recordset& recordset);

// Lays out the recordset from its first row; it is left after its last row.
// errorText is cleared first. Errors raised while the rows are read pass to
// the caller; nothing is written then.
bool ExportRecordsetToPdf(const std::shared_ptr<objects::Recordset>& recordset, const std::u16string& title,
                          const std::u16string& source, const std::u16string& path, std::u16string& errorText);

// Opens "SELECT * FROM [tableName]" on database and prints it with the title
// "Quorindale Studio - Table Report: " + tableName and the database's file
// name as the source; the recordset is closed afterwards.
bool ExportTableToPdf(const std::shared_ptr<objects::Database>& database, const std::u16string& tableName,
                      const std::u16string& pdfPath, std::u16string& errorText);

// ExportTableToPdf on the classic window's open database.
bool ExportActiveTableToPdf(vba::Session& session, const std::u16string& tableName, const std::u16string& pdfPath,
                            std::u16string& errorText);

// The band builders; each returns content-stream lines ending in CR LF. A
// header name or title that could run past its cell (or the title band) is
// clipped to it; fonts collects the embedded fonts the texts need.
class PdfFonts;
std::string BuildPdfTitleBand(PdfFonts& fonts, const std::u16string& title, const std::u16string& source, double y);
std::string BuildPdfHeaderRow(PdfFonts& fonts, const std::vector<std::u16string>& names,
                              const std::vector<double>& widths, double y);
// A data row of cell texts, each wrapped within its cell; rowNumber (from 1
// over the whole report) chooses the stripe: odd rows light grey, even rows
// white. height receives the row's height.
std::string BuildPdfDataRow(PdfFonts& fonts, const std::vector<std::u16string>& cells,
                            const std::vector<double>& widths, double y, int32_t rowNumber, double& height);
std::string BuildPdfPageFooter(int32_t pageNumber);

}  // namespace reports
