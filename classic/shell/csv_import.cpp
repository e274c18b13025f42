#include "classic/shell/csv_import.h"

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/shell_state.h"
#include "core/core_files.h"
#include "core/delimited_text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "sys/destination.h"
#include "sys/error.h"
#include "vba/storage_sql.h"

namespace classic {

namespace {

// How a value of a column stands in the INSERT.
enum class ColumnKind { Text, Number, YesNo, Date };

ColumnKind KindOfType(int32_t type) {
  switch (type) {
    case 1: return ColumnKind::YesNo;
    case 2: case 3: case 4: case 5: case 6: case 7: case 16: case 19: return ColumnKind::Number;
    case 8: case 20: return ColumnKind::Date;
    default: return ColumnKind::Text;
  }
}

// The literal of one field for a column of the kind: a number or date the
// column can take is written as one, anything else as quoted text, which
// the column then takes or refuses.
std::u16string ValueLiteral(const std::u16string& value, ColumnKind kind) {
  if (value.empty()) return u"NULL";
  bool isNull = false;
  switch (kind) {
    case ColumnKind::Text:
      break;
    case ColumnKind::YesNo:
      if (rt::TextEquals(rt::Trim(value), u"True") || rt::TextEquals(rt::Trim(value), u"Yes")) return u"True";
      if (rt::TextEquals(rt::Trim(value), u"False") || rt::TextEquals(rt::Trim(value), u"No")) return u"False";
      [[fallthrough]];
    case ColumnKind::Number:
      if (const auto n = rt::TryParseNumberText(value)) return FormatSqlLiteral(rt::Variant(*n), isNull);
      break;
    case ColumnKind::Date:
      if (const auto d = rt::TryParseDate(rt::Trim(value))) return FormatSqlLiteral(rt::Variant::FromDate(*d), isNull);
      break;
  }
  return vba::SqlTextLiteral(value);
}

// The line breaks a record's fields hold (CR LF counted once): the record
// spans one more line than that.
int32_t LineBreaksIn(const std::vector<std::u16string>& fields) {
  int32_t breaks = 0;
  for (const std::u16string& f : fields)
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i] == u'\n' || (f[i] == u'\r' && (i + 1 == f.size() || f[i + 1] != u'\n'))) ++breaks;
  return breaks;
}

bool HasNonEmptyFieldFrom(const std::vector<std::u16string>& fields, size_t from) {
  for (size_t i = from; i < fields.size(); ++i)
    if (!fields[i].empty()) return true;
  return false;
}

}  // namespace

bool ImportCsvFile(ShellState& s, const std::u16string& path, const std::u16string& tableName, bool createWhenMissing,
                   int32_t& rowCount, std::u16string& errorText, std::vector<CsvSkippedRow>* skipped) {
  rowCount = 0;
  errorText.clear();
  if (skipped) skipped->clear();
  auto db = s.Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  if (!core::PlainFileExists(path)) {
    errorText = u"CSV file not found: " + path;
    return false;
  }
  std::u16string text;
  try {
    text = rt::Utf8ToUtf16(sys::ReadSourceFile(rt::Utf16ToUtf8(path), core::kMaxTextSourceBytes));
  } catch (const sys::SysError& e) {
    errorText = u"Cannot open CSV file: " + rt::Utf8ToUtf16(e.what());
    return false;
  }
  if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
  if (text.empty()) {
    errorText = u"CSV file is empty.";
    return false;
  }
  const std::vector<core::DelimitedRecord> records = core::SplitDelimitedRecords(text, u",");
  const std::vector<std::u16string>& header = records.front().fields;
  for (const std::u16string& name : header)
    if (rt::Trim(name).empty() || name.find(u']') != std::u16string::npos) {
      errorText = u"Invalid CSV header.";
      return false;
    }

  auto execute = [&](const std::u16string& sql) {
    rt::Arg args[] = {rt::Variant(sql)};
    db->Execute(args);
  };
  std::shared_ptr<objects::TableDef> table = db->TableDefs->Find(tableName);
  if (!table && createWhenMissing) {
    std::u16string columns;
    for (const std::u16string& name : header) columns += (columns.empty() ? u"" : u", ") + QuoteSqlName(name) + u" TEXT(255)";
    try {
      execute(u"CREATE TABLE " + QuoteSqlName(tableName) + u" (" + columns + u");");
    } catch (const rt::Error& e) {
      errorText = u"Failed to create table for CSV import: " + e.description;
      return false;
    }
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db->TableDefs->Refresh(); });
    table = db->TableDefs->Find(tableName);
  }

  // Each header column's kind, from the table's field of that name.
  std::vector<ColumnKind> kinds(header.size(), ColumnKind::Text);
  if (table) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      auto fields = table->GetFields();
      for (size_t c = 0; c < header.size(); ++c)
        for (int32_t i = 0; i < fields->Count(); ++i) {
          auto f = fields->Item(rt::Variant(i));
          if (rt::TextEquals(f->Name, rt::Trim(header[c]))) kinds[c] = KindOfType(f->Type);
        }
    });
  }
  std::u16string columnList;
  for (const std::u16string& name : header) columnList += (columnList.empty() ? u"" : u", ") + QuoteSqlName(name);
  const std::u16string insertHead = u"INSERT INTO " + QuoteSqlName(tableName) + u" (" + columnList + u") VALUES (";

  int32_t line = 1 + LineBreaksIn(header) + 1;
  for (size_t r = 1; r < records.size(); ++r) {
    const core::DelimitedRecord& record = records[r];
    const int32_t startLine = line;
    line += LineBreaksIn(record.fields) + 1;
    if (record.blank) continue;
    auto skip = [&](std::u16string reason) {
      if (skipped) skipped->push_back({startLine, std::move(reason)});
    };
    if (HasNonEmptyFieldFrom(record.fields, header.size())) {
      skip(rt::IntToText(static_cast<int64_t>(record.fields.size())) + u" fields, the header has " +
           rt::IntToText(static_cast<int64_t>(header.size())));
      continue;
    }
    std::u16string values;
    for (size_t c = 0; c < header.size(); ++c) {
      static const std::u16string kNone;
      const std::u16string& value = c < record.fields.size() ? record.fields[c] : kNone;
      values += (c ? u", " : u"") + ValueLiteral(value, kinds[c]);
    }
    try {
      execute(insertHead + values + u");");
      ++rowCount;
    } catch (const rt::Error& e) {
      skip(e.description);
    }
  }
  return true;
}

}  // namespace classic
