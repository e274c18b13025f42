/*
 * Loads a delimited file into a table: the first record is taken as the header, and the same
 * reader then goes on to the core import, which so begins at the second record. The file and its
 * header are checked before anything in the database changes. Expected failures come back as false
 * with errorText set.
 */
#include "classic/shell/csv_import.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/sql_names.h"
#include "classic/shell/shell_state.h"
#include "core/core_files.h"
#include "core/delimited_import.h"
#include "core/delimited_text.h"
#include "core/internal_tables.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "sys/destination.h"
#include "sys/error.h"

namespace classic {

bool ImportCsvFile(ShellState& s, const std::u16string& path, const std::u16string& tableName, bool createWhenMissing,
                   int32_t& rowCount, std::u16string& errorText, std::vector<CsvSkippedRow>* skipped) {
  rowCount = 0;
  errorText.clear();
  if (skipped) skipped->clear();
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return false;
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
  // Left in place, the mark would become part of the first column's name. A file holding nothing
  // else counts as empty.
  if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
  if (text.empty()) {
    errorText = u"CSV file is empty.";
    return false;
  }
  core::DelimitedReader records(text, u",");
  core::DelimitedRecord header;
  records.Next(header);
  // One bad name stops the import before a table is made: "A,,B" fails on its second field.
  for (const std::u16string& name : header.fields)
    if (rt::Trim(name).empty() || name.find(u']') != std::u16string::npos) {
      errorText = u"Invalid CSV header.";
      return false;
    }
  // A missing table that may not be created is not reported here; the import below stops on it.
  if (!db->TableDefs->Find(tableName) && createWhenMissing) {
    std::u16string columns;
    for (const std::u16string& name : header.fields)
      columns += (columns.empty() ? u"" : u", ") + QuoteSqlName(name) + u" TEXT(255)";
    try {
      rt::Arg args[] = {rt::Variant(u"CREATE TABLE " + QuoteSqlName(tableName) + u" (" + columns + u");")};
      db->Execute(args);
    } catch (const rt::Error& e) {
      errorText = u"Failed to create table for CSV import: " + e.description;
      return false;
    }
    // The table exists by now, so a failing refresh of the collection does not end the import.
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db->TableDefs->Refresh(); });
  }
  std::vector<core::SkippedRecord> skips;
  core::InternalTableWatch watch;
  core::DelimitedImportRules rules;
  rules.strictColumns = true;
  rules.skipped = &skips;
  try {
    // If the import raises, this assignment never happens: rowCount stays 0 even when earlier
    // transactions have stored rows.
    rowCount = core::ImportDelimitedRecords(*db, tableName, header.fields, records, watch, nullptr, rules).stored;
  } catch (const rt::Error& e) {
    errorText = u"CSV import into [" + tableName + u"] stopped: " + e.description +
                u" Rows of transactions committed before stay in the table.";
    return false;
  }
  // Reached only when the import ran through, so after a failure the caller's list is empty.
  if (skipped)
    for (core::SkippedRecord& skip : skips) skipped->push_back({skip.line, std::move(skip.problem)});
  return true;
}

}  // namespace classic
