#include "reports/html_table_report.h"

#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "reports/classic_database.h"
#include "reports/report_output.h"
#include "reports/report_source.h"
#include "sys/replacing_file.h"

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
    u"tr:nth-child(even) { background-color: #f9fafb; }",
    u".footer { margin-top: 25px; border-top: 1px solid #e5e7eb; padding-top: 10px; font-size: 12px; color: #6b7280; "
    u"display: flex; justify-content: space-between; }",
    u"</style></head><body>",
};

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

void WriteHtmlDocument(HtmlLines& line, objects::Recordset& rs, const std::u16string& tableName,
                       const std::u16string& databasePath) {
  const std::u16string t = EscapeHtml(tableName);
  line(u"<!DOCTYPE html><html><head><meta charset='utf-8'>");
  line(u"<title>Report: " + t + u"</title>");
  for (const char16_t* s : kStyleLines) line(s);
  line(u"<div class='header'>");
  line(u"  <div class='title'>Quorindale Studio - Table Report: " + t + u"</div>");
  line(u"  <div class='meta'>Generated: " + ReportTimeStamp() + u" | Source: " + EscapeHtml(databasePath) + u"</div>");
  line(u"</div>");
  line(u"<table><thead><tr>");

  rt::ErrState ignored;  // a value that cannot be read shows as an empty cell
  const int32_t count = rt::StepOr(ignored, int32_t{0}, [&] { return rs.GetFields()->Count(); });
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string name =
        rt::StepOr(ignored, std::u16string(), [&] { return rs.GetFields()->Item(rt::Variant(i))->Name; });
    line(u"<th>" + EscapeHtml(name) + u"</th>");
  }
  line(u"</tr></thead><tbody>");
  int32_t rows = 0;
  while (!rt::StepOr(ignored, true, [&] { return rs.IsEOF(); })) {
    ++rows;
    line(u"<tr>");
    for (int32_t i = 0; i < count; ++i) {
      const std::u16string cell =
          rt::StepOr(ignored, std::u16string(), [&] { return rt::TextOrDefault(rs.GetFieldValue(i), u""); });
      line(u"<td>" + EscapeHtml(cell) + u"</td>");
    }
    line(u"</tr>");
    if (!rt::Step(ignored, [&] { rs.MoveNext(); })) break;  // a row that cannot be left ends the table
  }
  line(u"</tbody></table>");
  line(u"<div class='footer'>");
  line(u"  <span>Total Rows: " + rt::U(std::to_string(rows)) + u"</span>");
  line(u"  <span>Quorindale Studio Native Report Engine</span>");
  line(u"</div></body></html>");
}

}  // namespace

std::u16string EscapeHtml(std::u16string_view text) {
  std::u16string out;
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

bool ExportTableToHtml(const std::u16string& tableName, const std::u16string& path, std::u16string& errorText) {
  errorText.clear();
  const auto db = objects::GetCurrentDatabase();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  std::u16string failure;
  const auto rs = OpenWholeTable(*db, tableName, failure);
  if (!rs) {
    errorText = u"Cannot query table for printable report: " + failure;
    return false;
  }
  RecordsetCloser closer(rs);

  const std::string target = rt::Utf16ToUtf8(path);
  std::unique_ptr<sys::ReplacingFile> file;
  try {
    file = std::make_unique<sys::ReplacingFile>(target);
  } catch (const sys::SysError& e) {
    errorText = u"Cannot create target report file: " + FileFailureText(e, target);
    return false;
  }
  try {
    HtmlLines lines(*file);
    WriteHtmlDocument(lines, *rs, tableName, CurrentDatabasePath());
    file->Commit();
  } catch (const sys::SysError& e) {
    errorText = u"Cannot write target report file: " + FileFailureText(e, target);
    return false;
  }
  return true;
}

}  // namespace reports
