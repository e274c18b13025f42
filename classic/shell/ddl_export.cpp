/*
 * Writes the rows of a table or saved query to a CSV or JSON file. Both public functions hand
 * ExportTable a lambda that formats the rows into one string, while ExportTable itself opens the
 * source, collects the columns, writes the file and turns exceptions into error text. The source
 * is opened before the file, and the file is committed only after the whole text has been written.
 * Values are fetched by position, so the column list must keep the recordset's field order.
 */
#include "classic/shell/ddl_export.h"

#include <cmath>
#include <functional>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "app/json_writer.h"
#include "automation/text.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_errors.h"
#include "reports/report_source.h"
#include "sys/replacing_file.h"

namespace classic {

namespace {

struct ExportColumn {
  std::u16string name;
  int32_t type = 10;
};

// Opens the export source and writes it through write(rows, columns, out);
// the texts name the steps for the error messages.
bool ExportTable(ShellState& s, const std::u16string& tableName, const std::u16string& filePath,
                 std::u16string& errorText,
                 std::u16string_view openFailure,
                 const std::function<void(objects::Recordset&, const std::vector<ExportColumn>&,
                                          std::string&)>& write) {
  // Cleared first so that text from an earlier call does not outlive a success.
  errorText.clear();
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return false;
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = reports::OpenReportRows(*db, u"SELECT * FROM [" + tableName + u"]");
  } catch (const rt::Error& e) {
    errorText = u"Failed to query table: " + e.description;
    return false;
  }
  reports::RecordsetCloser closer(rs);
  std::unique_ptr<sys::ReplacingFile> file;
  try {
    // Reached only once the query has opened, so an unknown table fails without touching the
    // target path.
    file = std::make_unique<sys::ReplacingFile>(storage::PathUtf8(filePath));
  } catch (const sys::SysError& e) {
    errorText = std::u16string(openFailure) + rt::Utf8ToUtf16(e.what());
    return false;
  }
  try {
    std::vector<ExportColumn> columns;
    auto fields = rs->GetFields();
    for (int32_t i = 0; i < fields->Count(); ++i) {
      auto f = fields->Item(rt::Variant(i));
      columns.push_back({f->Name, f->Type});
    }
    // The whole export is held in memory before anything is written, so memory use grows with the
    // table, and an error while reading rows skips both Write and Commit.
    std::string out;
    write(*rs, columns, out);
    file->Write(out);
    file->Commit();
  } catch (const rt::Error& e) {
    errorText = u"Error during export: " + e.description;
    return false;
  } catch (const sys::SysError& e) {
    errorText = u"Error during export: " + rt::Utf8ToUtf16(e.what());
    return false;
  }
  return true;
}

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// Doubling each inner quote keeps commas, quotes and line breaks inside one field: Say "hi"
// becomes "Say ""hi""".
std::string CsvField(std::u16string_view text) {
  std::u16string quoted = u"\"";
  for (char16_t c : text) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  quoted += u'"';
  return Utf8(quoted);
}

std::u16string ValueText(const rt::Variant& v) { return rt::IsNullOrEmpty(v) ? std::u16string() : rt::ToText(v); }

// A column type missing from this list is written as a quoted string even when its value is a
// number.
bool IsNumericColumn(int32_t type) {
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 16: case 19: return true;
    default: return false;
  }
}

// The order of the tests decides the form: Null first, then Yes/No, then numbers, and text for
// whatever is left. A numeric column holding 12.5 gives a bare 12.5, while the text 007 stays
// "007" and keeps its zeros.
std::string JsonValue(const rt::Variant& v, int32_t type) {
  if (rt::IsNullOrEmpty(v)) return "null";
  if (type == 1 || v.isBoolean()) return rt::ToBoolean(v) ? "true" : "false";
  if (IsNumericColumn(type) && v.isNumberKind()) {
    // JSON has no literal for NaN or infinity.
    if (!std::isfinite(rt::ToDouble(v))) return "null";
    return Utf8(rt::ToText(v));
  }
  return "\"" + Utf8(app::JsonEscape(ValueText(v))) + "\"";
}

}  // namespace

bool ExportTableToCsv(ShellState& s, const std::u16string& tableName, const std::u16string& filePath,
                      std::u16string& errorText) {
  return ExportTable(s, tableName, filePath, errorText, u"Failed to create target CSV file: ",
                     [](objects::Recordset& rs, const std::vector<ExportColumn>& columns, std::string& out) {
                       for (size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + CsvField(columns[i].name);
                       out += "\r\n";
                       for (; !rs.IsEOF(); rs.MoveNext()) {
                         for (size_t i = 0; i < columns.size(); ++i)
                           out += (i ? "," : "") +
                                  CsvField(ValueText(rs.GetFieldValue(static_cast<int32_t>(i))));
                         out += "\r\n";
                       }
                     });
}

bool ExportTableToJson(ShellState& s, const std::u16string& tableName, const std::u16string& filePath,
                       std::u16string& errorText) {
  return ExportTable(s, tableName, filePath, errorText, u"Failed to open target JSON file: ",
                     [](objects::Recordset& rs, const std::vector<ExportColumn>& columns, std::string& out) {
                       out += "[\r\n";
                       // The comma goes out ahead of each row but the first, on a line of its own,
                       // so none trails the last row. With no rows the output is the two brackets
                       // on separate lines, still a valid array.
                       for (bool first = true; !rs.IsEOF(); rs.MoveNext(), first = false) {
                         if (!first) out += "  ,\r\n";
                         out += "  {\r\n";
                         for (size_t i = 0; i < columns.size(); ++i) {
                           if (i) out += ",\r\n";
                           out += "    \"" + Utf8(app::JsonEscape(columns[i].name)) + "\": " +
                                  JsonValue(rs.GetFieldValue(static_cast<int32_t>(i)), columns[i].type);
                         }
                         out += "\r\n  }\r\n";
                       }
                       out += "]\r\n";
                     });
}

}  // namespace classic
