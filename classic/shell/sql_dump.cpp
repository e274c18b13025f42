/*
 * Writes the open database's tables to a text file as SQL statements. The export checks the
 * database and the destination first, then builds the whole script in one string, and touches the
 * output again only for a single write and commit at the end. Each table's definition supplies
 * both the column list and the type codes, and those codes later steer how each field value is
 * spelled. Failures with the destination end the export, while failures inside a table are noted
 * through the skip list and the loop goes on to the next table.
 */
#include "classic/shell/sql_dump.h"

#include <memory>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/main_form.h"
#include "classic/shell/maintenance.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_errors.h"
#include "reports/report_source.h"
#include "sys/clock.h"
#include "sys/destination.h"
#include "sys/replacing_file.h"
#include "vba/storage_sql.h"

namespace classic {

namespace {

// Only binary and text columns carry their size. Code 10 has no case of its own and shares the
// default with unlisted codes, so a size of 10 gives TEXT(10).
std::u16string TypeWord(int32_t type, int32_t size) {
  switch (type) {
    case 1: return u"YESNO";
    case 2: case 3: return u"INTEGER";
    case 4: return u"LONG";
    case 5: return u"CURRENCY";
    case 6: case 7: return u"DOUBLE";
    case 8: case 20: return u"DATETIME";
    case 9: return u"BINARY(" + rt::IntToText(size) + u")";
    case 11: return u"LONGBINARY";
    case 12: return u"MEMO";
    case 15: return u"GUID";
    case 16: return u"DECIMAL";
    case 19: return u"BIGINT";
    default: return u"TEXT(" + rt::IntToText(size) + u")";
  }
}

// Spells one field value for an INSERT. The order of the tests matters: Null first, then bytes,
// then the column's type, and only then the value's own type.
std::u16string ValueLiteral(const rt::Variant& v, int32_t type) {
  if (rt::IsNullOrEmpty(v)) return u"NULL";
  if (v.isByteArray()) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out = u"X'";
    // Each byte gives two digits, high half first, so 0x7F becomes 7F and 0x00 keeps both zeros.
    for (uint8_t b : v.bytes().bytes) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    return out + u"'";
  }
  // In these columns a value is quoted even if it arrives as a number, date or Boolean, so the
  // column type has the last word.
  const bool textColumn = type == 10 || type == 12 || type == 15;
  if (!textColumn && (v.isBoolean() || v.isNumberKind() || v.isDate())) {
    bool isNull = false;
    std::u16string literal = FormatSqlLiteral(v, isNull);
    if (isNull) return u"NULL";
    // #yyyy-mm-dd hh:nn:ss# as a quoted text every engine reads.
    if (v.isDate()) return u"'" + literal.substr(1, literal.size() - 2) + u"'";
    return literal;
  }
  return vba::SqlTextLiteral(rt::ToText(v));
}

std::u16string TwoDigits(int n) { return (n < 10 ? u"0" : u"") + rt::IntToText(n); }

}  // namespace

bool ExportSqlDumpScript(ShellState& s, const std::u16string& path, int32_t& tableCount, int32_t& rowCount,
                         std::u16string& errorText,
                         std::vector<std::u16string>* skipped) {
  tableCount = 0;
  rowCount = 0;
  errorText.clear();
  if (skipped) skipped->clear();
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return false;
  sys::ResolvedPath target = sys::ResolveWriteDestination(storage::PathUtf8(path));
  // Checked only when the resolver raised no objection, so that an earlier refusal keeps its own
  // reason.
  if (target.refusal == sys::PathRefusal::None && IsOpenDatabaseOrCompanion(s, path))
    target.refusal = sys::PathRefusal::Guarded;
  if (target.refusal != sys::PathRefusal::None) {
    errorText = u"Cannot open SQL script file for writing: " + std::u16string(sys::PathRefusalText(target.refusal));
    return false;
  }
  std::unique_ptr<sys::ReplacingFile> file;
  try {
    // Opened before any table is read, so an unusable destination ends the export before the
    // reading starts.
    file = std::make_unique<sys::ReplacingFile>(target.path);
  } catch (const sys::SysError& e) {
    errorText = u"Cannot open SQL script file for writing: " + rt::Utf8ToUtf16(e.what());
    return false;
  }
  auto skip = [&](std::u16string what) {
    if (skipped) skipped->push_back(std::move(what));
  };
  std::u16string out;
  auto line = [&](std::u16string_view text) {
    out += text;
    out += u"\r\n";
  };
  const sys::LocalTime now = sys::LocalNow();
  line(u"-- Quorindale Studio Portable SQL Database Dump");
  line(u"-- Source Database: " + GetActiveDatabasePath(s));
  line(u"-- Generated At   : " + rt::IntToText(now.year) + u"-" + TwoDigits(now.month) + u"-" + TwoDigits(now.day) +
       u" " + TwoDigits(now.hour) + u":" + TwoDigits(now.minute) + u":" + TwoDigits(now.second));
  line(u"");
  for (const std::u16string& name : ListTableNames(s)) {
    // Local to one pass of the loop: a definition that fails halfway leaves nothing in the script
    // and is not counted.
    std::u16string columns, definitions;
    std::vector<int32_t> types;
    try {
      auto table = db->TableDefs->Find(name);
      if (!table) {
        skip(u"Table [" + name + u"]: its definition cannot be read.");
        continue;
      }
      auto fields = table->GetFields();
      for (int32_t i = 0; i < fields->Count(); ++i) {
        auto f = fields->Item(rt::Variant(i));
        columns += (i ? u", " : u"") + QuoteSqlName(f->Name);
        definitions += (i ? u", " : u"") + QuoteSqlName(f->Name) + u" " + TypeWord(f->Type, f->Size);
        types.push_back(f->Type);
      }
    } catch (const rt::Error& e) {
      skip(u"Table [" + name + u"]: " + e.description);
      continue;
    }
    // Counted once the definition is complete. The CREATE TABLE stays in the script even when the
    // rows cannot be opened afterwards.
    ++tableCount;
    line(u"CREATE TABLE " + QuoteSqlName(name) + u" (" + definitions + u");");
    const std::u16string insertHead = u"INSERT INTO " + QuoteSqlName(name) + u" (" + columns + u") VALUES (";
    std::u16string failure;
    auto rs = reports::OpenWholeTable(*db, name, failure);
    if (!rs) {
      skip(u"Rows of [" + name + u"]: " + failure);
    } else {
      reports::RecordsetCloser closer(rs);
      // Counts this table's rows only, for the skip message; rowCount runs on across all tables.
      int32_t written = 0;
      try {
        for (; !rs->IsEOF(); rs->MoveNext()) {
          std::u16string values;
          // Type and value are paired by position, so the recordset has to deliver its fields in
          // the order of the table definition.
          for (size_t i = 0; i < types.size(); ++i)
            values += (i ? u", " : u"") + ValueLiteral(rs->GetFieldValue(static_cast<int32_t>(i)), types[i]);
          // Appended only after every value was read, so an error in mid-row leaves no partial
          // statement. The error also ends this table's loop; rows already appended remain.
          line(insertHead + values + u");");
          ++rowCount;
          ++written;
        }
      } catch (const rt::Error& e) {
        skip(u"Rows of [" + name + u"] after row " + rt::IntToText(written) + u": " + e.description);
      }
    }
    line(u"");
  }
  try {
    file->Write(rt::Utf16ToUtf8(out));
    file->Commit();
  } catch (const sys::SysError& e) {
    errorText = u"Cannot open SQL script file for writing: " + rt::Utf8ToUtf16(e.what());
    // The counts were raised while the script was built in memory, so they are cleared when it
    // does not reach the file.
    tableCount = rowCount = 0;
    return false;
  }
  return true;
}

}  // namespace classic
