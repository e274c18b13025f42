/*
 * Lays out a printed report as PDF drawing commands and hands the finished pages to WritePdfFile.
 * The table exports check their input, read the whole recordset into a PrintedReport with one
 * section and pass that on. PdfPageFiller then keeps the current page and a y position that moves
 * down with each block, and Room starts a new page when a block does not fit. Blocks must be added
 * in printed order, with Finish last. Layout and writing share one PdfFonts object, because the
 * pages refer to the fonts collected in it.
 */
#include "reports/pdf_table_report.h"

#include <algorithm>

#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/pdf_text.h"
#include "reports/pdf_writer.h"
#include "reports/report_output.h"
#include "reports/report_source.h"
#include "vba/session.h"

namespace reports {

namespace {

// An A4 page is 595.28 by 841.89 points, so the table ends at x 555.28 with 40 free on either
// side, and kTop lies 40 below the upper edge.
constexpr double kLeft = 40;
constexpr double kTableWidth = 515.28;
constexpr double kTop = 801.89;
constexpr double kTitleHeight = 50;
constexpr double kTitleGap = 10;
constexpr double kHeaderHeight = 22;
constexpr double kRowHeight = 18;
// Keeps the blocks clear of the page footer, whose rule is drawn at y 48.
constexpr double kBottomLimit = 70;
constexpr double kCellFontSize = 8.5;
constexpr double kCellInset = 6;   // a cell's text starts this far in
constexpr double kLineStep = 10.5;  // between the lines of a wrapped cell
// A cell's lines stop where its row would no longer fit on a page of its own.
constexpr size_t kMaxCellLines = 60;
constexpr double kHeadingHeight = 20;
constexpr double kFooterHeight = 18;
constexpr double kTextLineStep = 13;  // lines above and below the table

// "<x> <y> <w> <h>" of a whole-row rectangle whose top edge is at y.
std::string RowBox(double y, double height) {
  // A PDF rectangle starts at its lower left corner, hence y - height: the title band at y 801.89
  // gives "40 751.89 515.28 50".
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
  // Later marks cover earlier ones, so the band is filled before its texts are drawn.
  return Line("0.118 0.227 0.541 rg " + RowBox(y, kTitleHeight) + " re f") +
         Line(PdfTextLine(fonts, title, PdfFont::Bold, 15, "1 1 1", 55, y - 22, band)) +
         Line(PdfTextLine(fonts, u"Generated: " + ReportTimeStamp() + u" | Source: " + source, PdfFont::Regular, 8.5,
                          "0.85 0.90 0.98", 55, y - 38, band));
}

std::string BuildPdfHeaderRow(PdfFonts& fonts, const std::vector<std::u16string>& names,
                              const std::vector<double>& widths, double y) {
  // The fill comes before the border, or it would cover the inner half of the line.
  std::string out = Line("0.953 0.957 0.965 rg " + RowBox(y, kHeaderHeight) + " re f") +
                    Line("0.5 w 0.75 0.75 0.75 RG " + RowBox(y, kHeaderHeight) + " re S");
  double x = kLeft;
  // widths needs at least as many entries as names, since one index reads both.
  for (size_t i = 0; i < names.size(); ++i) {
    out += Line(PdfTextLine(fonts, names[i], PdfFont::Bold, 9.5, "0.15 0.15 0.15", x + 6, y - 15,
                            CellBox(x, widths[i], y, kHeaderHeight)));
    x += widths[i];
  }
  return out;
}

// Wraps all cells first, because the tallest sets the height of the background and border, which
// are drawn ahead of the text. widths decides the number of columns: missing cells print as blanks
// and surplus ones are left out.
std::string BuildPdfDataRow(PdfFonts& fonts, const std::vector<std::u16string>& cells,
                            const std::vector<double>& widths, double y, int32_t rowNumber, double& height) {
  std::vector<std::vector<std::u16string>> lines(widths.size());
  size_t most = 1;
  for (size_t i = 0; i < widths.size(); ++i) {
    const std::u16string cell = i < cells.size() ? cells[i] : std::u16string();
    // Leaves 6 on the left and 2 on the right, the same right edge as CellBox. In a column 128.82
    // wide a line may take 120.82.
    lines[i] = WrapPdfText(fonts, cell, PdfFont::Regular, kCellFontSize, widths[i] - kCellInset - 2, kMaxCellLines);
    most = std::max(most, lines[i].size());
  }
  // most starts at 1, so a row of empty cells is still 18 high; three lines give 18 + 2 * 10.5 =
  // 39.
  height = kRowHeight + static_cast<double>(most - 1) * kLineStep;
  const char* fill = rowNumber % 2 == 0 ? "1 1 1 rg " : "0.976 0.980 0.984 rg ";
  std::string out = Line(fill + RowBox(y, height) + " re f") +
                    Line("0.5 w 0.88 0.88 0.88 RG " + RowBox(y, height) + " re S");
  double x = kLeft;
  for (size_t i = 0; i < widths.size(); ++i) {
    // The first baseline is 13 below the row's top and each further one 10.5 lower, so the last
    // stays 5 above the bottom for any number of lines.
    for (size_t k = 0; k < lines[i].size(); ++k)
      out += Line(PdfTextLine(fonts, lines[i][k], PdfFont::Regular, kCellFontSize, "0.1 0.1 0.1", x + kCellInset,
                              y - 13 - static_cast<double>(k) * kLineStep, CellBox(x, widths[i], y, height)));
    x += widths[i];
  }
  return out;
}

// The texts go into the PDF strings without escaping, so they must stay plain ASCII without
// parentheses or backslashes.
std::string BuildPdfPageFooter(int32_t pageNumber) {
  return Line("0.5 w 0.8 0.8 0.8 RG " + FormatPdfNumber(kLeft) + " 48 m " + FormatPdfNumber(555.28) + " 48 l S") +
         Line("BT /F1 8 Tf 0.5 0.5 0.5 rg " + FormatPdfNumber(kLeft) +
              " 36 Td (Quorindale Studio Native Vector PDF-1.4 Exporter) Tj ET") +
         Line("BT /F1 8 Tf 0.5 0.5 0.5 rg " + FormatPdfNumber(490.28) + " 36 Td (Page " + std::to_string(pageNumber) +
              ") Tj ET");
}

namespace {

// The pages of one report, filled from the top; a block that would reach
// below the bottom limit starts a new page (with the header row again while
// the table runs).
class PdfPageFiller {
 public:
  // fonts and report are kept by reference and have to outlive the filler. The title band is drawn
  // on the first page alone and takes y_ from 801.89 to 741.89.
  PdfPageFiller(PdfFonts& fonts, const PrintedReport& report) : fonts_(fonts), report_(report) {
    const size_t count = report.columns.size();
    // The columns share the width equally; without columns there is no division and widths_ stays
    // empty.
    widths_.assign(count, count ? kTableWidth / static_cast<double>(count) : kTableWidth);
    page_ = BuildPdfTitleBand(fonts, report.title, report.source, y_);
    y_ -= kTitleHeight + kTitleGap;
  }

  // Runs while tableRunning_ is false, so a page break here adds no header row. Each wrapped line
  // asks for its own room, so a long text may go on over the page.
  void TextLines(const std::vector<std::u16string>& lines, PdfFont font, double size) {
    for (const std::u16string& text : lines) {
      for (const std::u16string& line : WrapPdfText(fonts_, text, font, size, kTableWidth - 8, kMaxCellLines)) {
        Room(kTextLineStep);
        page_ += Line(PdfTextLine(fonts_, line, font, size, "0.15 0.15 0.15", kLeft + 4, y_ - 10,
                                  {kLeft, y_ - kTextLineStep, kTableWidth, kTextLineStep}));
        y_ -= kTextLineStep;
      }
    }
  }

  void Table() {
    if (report_.columns.empty()) return;
    tableRunning_ = true;
    // Asks for the header and a one-line row together, so the header does not end a page alone.
    // With false, Room leaves the header to the call below; otherwise a new page would get it
    // twice.
    Room(kHeaderHeight + kRowHeight, false);
    HeaderRow();
    // Counted across the sections, so the stripes do not start again under a new heading.
    int32_t rowNumber = 0;
    for (const PrintedSection& section : report_.sections) {
      if (!section.heading.empty()) {
        // The extra row height keeps a heading together with a one-line row that follows it.
        Room(kHeadingHeight + kRowHeight);
        const PdfBox box{kLeft + kCellInset, y_ - kHeadingHeight, kTableWidth - 2 * kCellInset, kHeadingHeight};
        page_ += Line("0.878 0.906 0.961 rg " + RowBox(y_, kHeadingHeight) + " re f") +
                 Line(PdfTextLine(fonts_, section.heading, PdfFont::Bold, 9.5, "0.118 0.227 0.541",
                                  kLeft + kCellInset, y_ - 14, box));
        y_ -= kHeadingHeight;
      }
      for (const std::vector<std::u16string>& cells : section.rows) {
        ++rowNumber;
        double height = 0;
        // The height is known only after wrapping, yet the commands hold absolute positions. A row
        // that does not fit is therefore built again at the new y_.
        std::string row = BuildPdfDataRow(fonts_, cells, widths_, y_, rowNumber, height);
        if (y_ - height < kBottomLimit) {
          // Room makes the same test, so it does break the page here. A row of 60 lines is 18 + 59
          // * 10.5 = 637.5 high and fits in the 709.89 left below the repeated header.
          Room(height);
          row = BuildPdfDataRow(fonts_, cells, widths_, y_, rowNumber, height);
        }
        page_ += row;
        y_ -= height;
      }
      for (const std::u16string& text : section.footer) {
        Room(kFooterHeight);
        const PdfBox box{kLeft + kCellInset, y_ - kFooterHeight, kTableWidth - 2 * kCellInset, kFooterHeight};
        page_ += Line("0.953 0.957 0.965 rg " + RowBox(y_, kFooterHeight) + " re f") +
                 Line(PdfTextLine(fonts_, text, PdfFont::Bold, kCellFontSize, "0.15 0.15 0.15", kLeft + kCellInset,
                                  y_ - 13, box));
        y_ -= kFooterHeight;
      }
    }
    // Switched off before the closing lines, or a page break among them would repeat the header
    // row.
    tableRunning_ = false;
    y_ -= kTitleGap;
  }

  // Ends the page still being filled, so even an empty report has one page. The pages are moved
  // out, so this is called once, after all blocks.
  PdfPageList Finish() {
    page_ += BuildPdfPageFooter(pageNumber_);
    pages_.push_back(std::move(page_));
    return std::move(pages_);
  }

 private:
  void HeaderRow() {
    page_ += BuildPdfHeaderRow(fonts_, report_.columns, widths_, y_);
    y_ -= kHeaderHeight;
  }

  // Starts a new page unless height still fits above the bottom limit.
  void Room(double height, bool header = true) {
    // A block that ends exactly at 70 still fits. Below title and header y_ is 719.89; 36 rows of
    // 18 bring it to 71.89, and another would end at 53.89, so it opens a new page.
    if (y_ - height >= kBottomLimit) return;
    page_ += BuildPdfPageFooter(pageNumber_);
    pages_.push_back(std::move(page_));
    // A moved-from string has an unspecified value, so it is emptied before it is filled again.
    page_.clear();
    ++pageNumber_;
    y_ = kTop;
    if (tableRunning_ && header) HeaderRow();
  }

  PdfFonts& fonts_;
  const PrintedReport& report_;
  std::vector<double> widths_;
  PdfPageList pages_;
  std::string page_;
  int32_t pageNumber_ = 1;
  double y_ = kTop;
  bool tableRunning_ = false;
};

}  // namespace

bool WritePrintedReportPdf(const PrintedReport& report, const std::u16string& path, std::u16string& errorText) {
  PdfFonts fonts;
  PdfPageFiller filler(fonts, report);
  filler.TextLines(report.intro, PdfFont::Regular, 9);
  filler.Table();
  filler.TextLines(report.closing, PdfFont::Bold, 9.5);
  const PdfPageList pages = filler.Finish();
  // fonts has been filled while the texts were laid out, so it is handed over only now.
  return WritePdfFile(pages, static_cast<int32_t>(pages.size()), rt::Utf16ToUtf8(path), errorText, &fonts);
}

std::vector<std::vector<std::u16string>> ReadReportRows(objects::Recordset& recordset) {
  std::vector<std::vector<std::u16string>> rows;
  const int32_t count = recordset.GetFields()->Count();
  if (!recordset.IsEOF()) recordset.MoveFirst();
  for (; !recordset.IsEOF(); recordset.MoveNext()) {
    std::vector<std::u16string>& cells = rows.emplace_back();
    for (int32_t i = 0; i < count; ++i) cells.push_back(ReportValueText(recordset.GetFieldValue(i)));
  }
  return rows;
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
  PrintedReport report;
  report.title = title;
  report.source = source;
  // Read by index from 0, as ReadReportRows reads the values, so headings and cells line up.
  for (int32_t i = 0; i < count; ++i) report.columns.push_back(fields->Item(rt::Variant(i))->Name);
  // The rows are read before any writing starts, so an error raised here leaves an earlier file at
  // path as it was.
  report.sections.push_back({{}, ReadReportRows(*recordset), {}});
  return WritePrintedReportPdf(report, path, errorText);
}

bool ExportTableToPdf(const std::shared_ptr<objects::Database>& database, const std::u16string& tableName,
                      const std::u16string& pdfPath, std::u16string& errorText) {
  errorText.clear();
  if (!database) {
    errorText = u"Database reference is Nothing.";
    return false;
  }
  // Trimming serves the test alone; the name is passed on as given, and so is the path.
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
  // Closes the recordset on leaving the function, also when reading a row throws.
  RecordsetCloser closer(rs);
  return ExportRecordsetToPdf(rs, u"Quorindale Studio - Table Report: " + tableName,
                              ReportSourceName(database->Name), pdfPath, errorText);
}

bool ExportActiveTableToPdf(vba::Session& session, const std::u16string& tableName, const std::u16string& pdfPath,
                            std::u16string& errorText) {
  const auto db = SessionDatabase(session, errorText);
  // SessionDatabase has set errorText by then.
  if (!db) return false;
  return ExportTableToPdf(db, tableName, pdfPath, errorText);
}

}  // namespace reports
