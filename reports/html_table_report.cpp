/*
 * Writes HTML pages to disk, either from the rows of a table or from a printed report already laid
 * out in memory. Both public functions pass a page writer to WriteHtmlFile, which opens the
 * output, runs the writer and commits at the end, so an unfinished page does not replace an
 * earlier one. The page writers send their text line by line through HtmlLines and share one head
 * with the style sheet. Text from data, names and titles goes through EscapeHtml before it is put
 * between tags.
 */
#include "reports/html_table_report.h"

#include <functional>
#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/classic_database.h"
#include "reports/printed_report.h"
#include "reports/report_output.h"
#include "reports/report_source.h"
#include "sys/replacing_file.h"
#include "vba/session.h"

namespace reports {

namespace {

// The fixed head of the page up to the style sheet's end.
constexpr const char16_t* kStyleLines[] = {
    u"<style>",
    u"@media print { body { -webkit-print-color-adjust: exact; } .no-print { display: none; } }",
    u"body { font-family: 'Segoe UI', Tahoma, sans-serif; margin: 30px; color: #111; }",
    u".header { border-bottom: 3px solid #b91c1c; padding-bottom: 12px; margin-bottom: 20px; }",
    u".title { font-size: 22px; font-weight: bold; color: #b91c1c; }",
    u".meta { font-size: 12px; color: #666; margin-top: 4px; }",
    u"table { width: 100%; border-collapse: collapse; margin-top: 15px; font-size: 13px; }",
    u"th { background-color: #f3f4f6; color: #1f2937; padding: 10px; border: 1px solid #d1d5db; text-align: left; }",
    u"td { padding: 8px 10px; border: 1px solid #e5e7eb; }",
    u".group td { background-color: #e0e7f5; font-weight: bold; color: #1e3a8a; }",
    u".subtotal td { background-color: #f3f4f6; font-weight: bold; }",
    u".lines { font-size: 13px; margin: 4px 0; white-space: pre-wrap; }",
    u"tr:nth-child(even) { background-color: #f9fafb; }",
    u".footer { margin-top: 25px; border-top: 1px solid #e5e7eb; padding-top: 10px; font-size: 12px; color: #6b7280; "
    u"display: flex; justify-content: space-between; }",
    u"</style></head><body>",
};

// Writes one line per call, converted to UTF-8 to match the charset named in the page head. It
// holds only a reference, so the file must outlive it.
class HtmlLines {
 public:
  explicit HtmlLines(sys::ReplacingFile& file) : file_(file) {}
  void operator()(std::u16string_view line) {
    std::string bytes = rt::Utf16ToUtf8(line);
    bytes += "\r\n";
    file_.Write(bytes);
  }

 private:
  sys::ReplacingFile& file_;
};

// The page's head, style sheet and header band.
void WriteHtmlHead(HtmlLines& line, const std::u16string& pageTitle, const std::u16string& title,
                   const std::u16string& source) {
  // The caller writes the body next and has to close body and html itself, as both page writers do
  // in their last line.
  line(u"<!DOCTYPE html><html><head><meta charset='utf-8'>");
  line(u"<title>" + EscapeHtml(pageTitle) + u"</title>");
  // The last of these lines closes the head and opens the body, so the title has to be written
  // before them and the header band after.
  for (const char16_t* s : kStyleLines) line(s);
  line(u"<div class='header'>");
  line(u"  <div class='title'>" + EscapeHtml(title) + u"</div>");
  line(u"  <div class='meta'>Generated: " + ReportTimeStamp() + u" | Source: " + EscapeHtml(source) + u"</div>");
  line(u"</div>");
}

// Reads the recordset from its current row to the end, writing each row as it goes, so the table
// is never held in memory as a whole.
void WriteHtmlDocument(HtmlLines& line, objects::Recordset& rs, const std::u16string& tableName,
                       const std::u16string& databasePath) {
  WriteHtmlHead(line, u"Report: " + tableName, u"Quorindale Studio - Table Report: " + tableName,
                ReportSourceName(databasePath));
  line(u"<table><thead><tr>");

  rt::ErrState ignored;  // a value that cannot be read shows as an empty cell
  // If the fields cannot be counted there are no columns; rows are then written without cells but
  // still counted.
  const int32_t count = rt::StepOr(ignored, int32_t{0}, [&] { return rs.GetFields()->Count(); });
  for (int32_t i = 0; i < count; ++i) {
    // A name that cannot be read gives an empty heading, which keeps the later headings above
    // their own columns.
    const std::u16string name =
        rt::StepOr(ignored, std::u16string(), [&] { return rs.GetFields()->Item(rt::Variant(i))->Name; });
    line(u"<th>" + EscapeHtml(name) + u"</th>");
  }
  line(u"</tr></thead><tbody>");
  int32_t rows = 0;
  // An error while testing for the end counts as the end; with false as the fallback the loop
  // might never stop.
  while (!rt::StepOr(ignored, true, [&] { return rs.IsEOF(); })) {
    // Counted before the cells are read, so a row with unreadable values is part of the total.
    ++rows;
    line(u"<tr>");
    for (int32_t i = 0; i < count; ++i) {
      const std::u16string cell =
          rt::StepOr(ignored, std::u16string(), [&] { return ReportValueText(rs.GetFieldValue(i)); });
      line(u"<td>" + EscapeHtml(cell) + u"</td>");
    }
    line(u"</tr>");
    // Going on after a failed move could write the same row again without end.
    if (!rt::Step(ignored, [&] { rs.MoveNext(); })) break;  // a row that cannot be left ends the table
  }
  line(u"</tbody></table>");
  line(u"<div class='footer'>");
  line(u"  <span>Total Rows: " + rt::U(std::to_string(rows)) + u"</span>");
  line(u"  <span>Quorindale Studio Native Report Engine</span>");
  line(u"</div></body></html>");
}

// Each text gets a block of its own. The "lines" style uses pre-wrap, so runs of blanks and line
// breaks inside a text stay visible.
void WriteLinesBlock(HtmlLines& line, const std::vector<std::u16string>& lines) {
  for (const std::u16string& text : lines) line(u"<div class='lines'>" + EscapeHtml(text) + u"</div>");
}

void WritePrintedDocument(HtmlLines& line, const PrintedReport& report) {
  WriteHtmlHead(line, report.title, report.title, report.source);
  WriteLinesBlock(line, report.intro);
  // Without columns the whole table is left out, sections included; the intro and closing lines
  // are still printed.
  if (!report.columns.empty()) {
    // Headings and footers are single cells stretched over the full width: with four columns they
    // get colspan='4'.
    const std::u16string span = rt::U(std::to_string(report.columns.size()));
    line(u"<table><thead><tr>");
    for (const std::u16string& name : report.columns) line(u"<th>" + EscapeHtml(name) + u"</th>");
    line(u"</tr></thead><tbody>");
    for (const PrintedSection& section : report.sections) {
      // A section without a heading gets no group row, so its rows follow the previous section
      // directly.
      if (!section.heading.empty())
        line(u"<tr class='group'><td colspan='" + span + u"'>" + EscapeHtml(section.heading) + u"</td></tr>");
      for (const std::vector<std::u16string>& cells : section.rows) {
        line(u"<tr>");
        // Cells are written as they come; a row is not padded to the number of columns.
        for (const std::u16string& cell : cells) line(u"<td>" + EscapeHtml(cell) + u"</td>");
        line(u"</tr>");
      }
      for (const std::u16string& text : section.footer)
        line(u"<tr class='subtotal'><td colspan='" + span + u"'>" + EscapeHtml(text) + u"</td></tr>");
    }
    line(u"</tbody></table>");
  }
  WriteLinesBlock(line, report.closing);
  line(u"<div class='footer'>");
  line(u"  <span>Quorindale Studio Native Report Engine</span>");
  line(u"</div></body></html>");
}

// Writes the page through a file that replaces path once it is complete.
bool WriteHtmlFile(const std::u16string& path, std::u16string& errorText,
                   const std::function<void(HtmlLines&)>& write) {
  const std::string target = rt::Utf16ToUtf8(path);
  std::unique_ptr<sys::ReplacingFile> file;
  // Opening has its own try block so that the message can tell a file that could not be created
  // from one that failed during writing.
  try {
    file = std::make_unique<sys::ReplacingFile>(target);
  } catch (const sys::SysError& e) {
    errorText = u"Cannot create target report file: " + FileFailureText(e, target);
    return false;
  }
  // Only system errors become a message here; any other exception passes through to the caller,
  // and Commit is not reached.
  try {
    HtmlLines lines(*file);
    write(lines);
    // Must stay the last step: the target is replaced here, after the whole page has been written.
    file->Commit();
  } catch (const sys::SysError& e) {
    errorText = u"Cannot write target report file: " + FileFailureText(e, target);
    return false;
  }
  return true;
}

}  // namespace

// Works through the text once, so the "&" of an inserted entity is not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". Both kinds of quote are replaced too, which lets the result stand
// inside a quoted attribute.
std::u16string EscapeHtml(std::u16string_view text) {
  std::u16string out;
  // A lower bound that fits text without special characters; the string grows when entities are
  // added.
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool ExportTableToHtml(vba::Session& session, const std::u16string& tableName, const std::u16string& path,
                       std::u16string& errorText) {
  const auto db = SessionDatabase(session, errorText);
  if (!db) return false;
  // Kept apart from errorText so that the cause can be put behind the prefix below.
  std::u16string failure;
  const auto rs = OpenWholeTable(*db, tableName, failure);
  if (!rs) {
    errorText = u"Cannot query table for printable report: " + failure;
    return false;
  }
  // Set up before the page is written, so that it covers a failed write and an exception as well
  // as success.
  RecordsetCloser closer(rs);
  // The captures by reference are sound because WriteHtmlFile runs the function before it returns
  // and does not keep it.
  return WriteHtmlFile(path, errorText,
                       [&](HtmlLines& lines) { WriteHtmlDocument(lines, *rs, tableName, session.DatabasePath()); });
}

bool WritePrintedReportHtml(const PrintedReport& report, const std::u16string& path, std::u16string& errorText) {
  // WriteHtmlFile sets the text only on failure, so text from an earlier call is cleared here.
  errorText.clear();
  return WriteHtmlFile(path, errorText, [&](HtmlLines& lines) { WritePrintedDocument(lines, report); });
}

}  // namespace reports
