#include "reports/pdf_table_report.h"

#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/pdf_text.h"
#include "reports/pdf_writer.h"
#include "reports/report_output.h"
#include "reports/report_source.h"

namespace reports {

namespace {

constexpr double kLeft = 40;
constexpr double kTableWidth = 515.28;
constexpr double kTop = 801.89;
constexpr double kTitleHeight = 50;
constexpr double kTitleGap = 10;
constexpr double kHeaderHeight = 22;
constexpr double kRowHeight = 18;
constexpr double kBottomLimit = 70;

// "<x> <y> <w> <h>" of a whole-row rectangle whose top edge is at y.
std::string RowBox(double y, double height) {
  return FormatPdfNumber(kLeft) + " " + FormatPdfNumber(y - height) + " " + FormatPdfNumber(kTableWidth) + " " +
         FormatPdfNumber(height);
}

std::string Line(std::string text) { return text.append(kPdfEol); }

// The inside of a cell whose left edge is x and top edge y, 2 short of its
// right edge, where its text is cut.
PdfBox CellBox(double x, double width, double y, double height) { return {x, y - height, width - 2, height}; }

}  // namespace

std::string BuildPdfTitleBand(PdfFonts& fonts, const std::u16string& title, const std::u16string& source, double y) {
  // Both lines stay inside the band, 15 from either side.
  const PdfBox band{kLeft + 15, y - kTitleHeight, kTableWidth - 30, kTitleHeight};
  return Line("0.118 0.227 0.541 rg " + RowBox(y, kTitleHeight) + " re f") +
         Line(PdfTextLine(fonts, title, PdfFont::Bold, 15, "1 1 1", 55, y - 22, band)) +
         Line(PdfTextLine(fonts, u"Generated: " + ReportTimeStamp() + u" | Source: " + source, PdfFont::Regular, 8.5,
                          "0.85 0.90 0.98", 55, y - 38, band));
}

std::string BuildPdfHeaderRow(PdfFonts& fonts, const std::vector<std::u16string>& names,
                              const std::vector<double>& widths, double y) {
  std::string out = Line("0.953 0.957 0.965 rg " + RowBox(y, kHeaderHeight) + " re f") +
                    Line("0.5 w 0.75 0.75 0.75 RG " + RowBox(y, kHeaderHeight) + " re S");
  double x = kLeft;
  for (size_t i = 0; i < names.size(); ++i) {
    out += Line(PdfTextLine(fonts, names[i], PdfFont::Bold, 9.5, "0.15 0.15 0.15", x + 6, y - 15,
                            CellBox(x, widths[i], y, kHeaderHeight)));
    x += widths[i];
  }
  return out;
}

std::string BuildPdfDataRow(PdfFonts& fonts, objects::Recordset& recordset, const std::vector<double>& widths, double y,
                            int32_t rowNumber) {
  const char* fill = rowNumber % 2 == 0 ? "1 1 1 rg " : "0.976 0.980 0.984 rg ";
  std::string out = Line(fill + RowBox(y, kRowHeight) + " re f") +
                    Line("0.5 w 0.88 0.88 0.88 RG " + RowBox(y, kRowHeight) + " re S");
  double x = kLeft;
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::u16string cell = rt::TextOrDefault(recordset.GetFieldValue(static_cast<int32_t>(i)), u"");
    out += Line(PdfTextLine(fonts, cell, PdfFont::Regular, 8.5, "0.1 0.1 0.1", x + 6, y - 13,
                            CellBox(x, widths[i], y, kRowHeight)));
    x += widths[i];
  }
  return out;
}

std::string BuildPdfPageFooter(int32_t pageNumber) {
  return Line("0.5 w 0.8 0.8 0.8 RG " + FormatPdfNumber(kLeft) + " 48 m " + FormatPdfNumber(555.28) + " 48 l S") +
         Line("BT /F1 8 Tf 0.5 0.5 0.5 rg " + FormatPdfNumber(kLeft) +
              " 36 Td (Quorindale Studio Native Vector PDF-1.4 Exporter) Tj ET") +
         Line("BT /F1 8 Tf 0.5 0.5 0.5 rg " + FormatPdfNumber(490.28) + " 36 Td (Page " + std::to_string(pageNumber) +
              ") Tj ET");
}

bool ExportRecordsetToPdf(const std::shared_ptr<objects::Recordset>& recordset, const std::u16string& title,
                          const std::u16string& source, const std::u16string& path, std::u16string& errorText) {
  errorText.clear();
  if (!recordset) {
    errorText = u"Recordset is Nothing.";
    return false;
  }
  const auto fields = recordset->GetFields();
  const int32_t count = fields->Count();
  if (count == 0) {
    errorText = u"Recordset contains 0 columns.";
    return false;
  }
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(fields->Item(rt::Variant(i))->Name);
  const std::vector<double> widths(static_cast<size_t>(count), kTableWidth / count);

  PdfFonts fonts;
  PdfPageList pages;
  int32_t pageNumber = 1;
  double y = kTop;
  std::string page = BuildPdfTitleBand(fonts, title, source, y);
  y -= kTitleHeight;
  y -= kTitleGap;
  page += BuildPdfHeaderRow(fonts, names, widths, y);
  y -= kHeaderHeight;

  int32_t rowNumber = 0;
  if (!recordset->IsEOF()) recordset->MoveFirst();
  while (!recordset->IsEOF()) {
    ++rowNumber;
    if (y - kRowHeight < kBottomLimit) {
      page += BuildPdfPageFooter(pageNumber);
      pages.push_back(std::move(page));
      ++pageNumber;
      y = kTop;
      page = BuildPdfHeaderRow(fonts, names, widths, y);
      y -= kHeaderHeight;
    }
    page += BuildPdfDataRow(fonts, *recordset, widths, y, rowNumber);
    y -= kRowHeight;
    recordset->MoveNext();
  }
  page += BuildPdfPageFooter(pageNumber);
  pages.push_back(std::move(page));
  return WritePdfFile(pages, static_cast<int32_t>(pages.size()), rt::Utf16ToUtf8(path), errorText, &fonts);
}

bool ExportTableToPdf(const std::shared_ptr<objects::Database>& database, const std::u16string& tableName,
                      const std::u16string& pdfPath, std::u16string& errorText) {
  errorText.clear();
  if (!database) {
    errorText = u"Database reference is Nothing.";
    return false;
  }
  if (rt::Trim(tableName).empty()) {
    errorText = u"Table name cannot be empty.";
    return false;
  }
  if (rt::Trim(pdfPath).empty()) {
    errorText = u"Target PDF path cannot be empty.";
    return false;
  }
  std::u16string failure;
  const auto rs = OpenWholeTable(*database, tableName, failure);
  if (!rs) {
    errorText = u"Cannot open recordset for table '" + tableName + u"': " + failure;
    return false;
  }
  RecordsetCloser closer(rs);
  return ExportRecordsetToPdf(rs, u"Quorindale Studio - Table Report: " + tableName, database->Name, pdfPath,
                              errorText);
}

bool ExportActiveTableToPdf(const std::u16string& tableName, const std::u16string& pdfPath, std::u16string& errorText) {
  errorText.clear();
  const auto db = objects::GetCurrentDatabase();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  return ExportTableToPdf(db, tableName, pdfPath, errorText);
}

}  // namespace reports
