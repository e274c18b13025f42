// data.exportDelimited and data.importDelimited: a table, saved query or
// SELECT text written to a delimited text file (header line of column
// names, CR LF line ends, UTF-8, the target replaced only by the complete
// text), and a delimited file appended to a table record by record, each
// value through the field value conversion; a record the table refuses is
// skipped and counted, the first problem reported with its row number.
#include <algorithm>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/core_control.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/stop_check.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/delimited_import.h"
#include "core/delimited_text.h"
#include "core/field_value.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/insert_writer.h"
#include "engine/objects/recordset.h"
#include "sys/destination.h"
#include "sys/error.h"

namespace core {

namespace {

// A delimiter repeats on every field of every row: one far beyond what a
// file uses would multiply the output.
// The quote and the line ends are the format's own: a delimiter holding one
// would make fields and rows that no reader can tell apart.
bool AcceptDelimiter(const MethodCall& call, std::u16string_view delimiter) {
  if (delimiter.size() > kMaxDelimiterLength) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"delimiter is longer than " + rt::IntToText(static_cast<int32_t>(kMaxDelimiterLength)) +
                   u" characters.");
    return false;
  }
  if (delimiter.find_first_of(u"\"\r\n") != std::u16string_view::npos) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"delimiter may not hold a double quote, a carriage return or a line feed: choose another "
               u"character, such as a comma, a semicolon or a tab.");
    return false;
  }
  return true;
}

}  // namespace

// Builds the whole text in memory and writes it in one step after the last row, so an error or a
// stop while reading means that nothing is written to the destination.
void HandleDataExportDelimited(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string source = rt::Trim(call.Param(u"source"));
  const std::u16string dstPath = rt::Trim(call.Param(u"dstPath"));
  // Not trimmed like the other two, since a blank can itself be the delimiter: trimming " " would
  // turn it into the comma default.
  std::u16string delimiter = call.Param(u"delimiter");
  if (delimiter.empty()) delimiter = u",";
  if (source.empty() || dstPath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"source and dstPath are required.");
    return;
  }
  if (!AcceptDelimiter(call, delimiter)) return;
  std::u16string target;
  if (!AcceptDestination(call, u"dstPath", dstPath, &target)) return;
  if (IsInternalTableName(source)) {
    call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, source);
    return;
  }
  // The name check above sees only a source that is itself the name of an internal table. A query
  // or SELECT text that reaches one is left to the watch around the open, and the catch turns its
  // trip into the same PERMISSION_DENIED.
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), source); });
    auto fields = rs->GetFields();
    const int32_t columns = fields->Count();
    std::u16string text;
    for (int32_t i = 0; i < columns; ++i) {
      if (i > 0) text += delimiter;
      text += QuoteDelimitedField(rt::Variant(fields->Item(rt::Variant(i))->Name), delimiter);
    }
    text += u"\r\n";
    int32_t rows = 0;
    // rows counts data rows without the header line: an empty source still gives a file with its
    // column names and rowCount 0.
    for (; !rs->IsEOF(); rs->MoveNext(), ++rows) {
      app::CheckRequestStop(core.Control);
      for (int32_t i = 0; i < columns; ++i) {
        if (i > 0) text += delimiter;
        text += QuoteDelimitedField(fields->Item(rt::Variant(i))->Value(), delimiter);
      }
      text += u"\r\n";
    }
    // If the write below raises, the catch calls CloseQuietly again, so that call has to bear a
    // recordset already closed, and a null one when the open failed.
    CloseQuietly(rs);
    WriteTextFileAtomic(target, text);
    call.Result(u"{\"exported\":true,\"rowCount\":" + rt::IntToText(rows) + u",\"columnCount\":" +
                rt::IntToText(columns) + u",\"dstPath\":\"" + app::JsonEscape(dstPath) + u"\"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    CloseQuietly(rs);
    if (watch.Tripped()) {
      call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, source);
      return;
    }
    call.Error(u"EXPORT_FAILED", e.number, u"IO", e.description);
  }
}

namespace {

// The field each header column fills, found once per import: null for a
// column with a blank name, one the table does not have (missing), or an
// AutoNumber.
struct ImportColumn {
  std::u16string name;
  std::shared_ptr<objects::Field> field;
  // Read only by the strict rules. It stays false for a blank name and for an AutoNumber, so
  // values under those headers are dropped without a problem even in a strict import.
  bool missing = false;
};

// The result has one entry per header column at the same position, because a record's field c is
// matched with columns[c] by index; unusable columns keep their place with a null field.
std::vector<ImportColumn> ImportColumns(objects::Recordset& rs, const std::vector<std::u16string>& header) {
  auto fields = rs.GetFields();
  std::vector<ImportColumn> columns(header.size());
  for (size_t c = 0; c < header.size(); ++c) {
    columns[c].name = rt::Trim(header[c]);
    if (columns[c].name.empty()) continue;
    std::shared_ptr<objects::Field> field;
    rt::IgnoreErrors(u"a header name the table lacks is no column of the import",
                     [&] { field = fields->Item(rt::Variant(columns[c].name)); });
    columns[c].missing = !field;
    if (field && (field->Attributes() & 16) == 0) columns[c].field = std::move(field);
  }
  return columns;
}

// Why a record is not stored: the column it concerns (none for the record
// as a whole) and the problem.
struct RecordProblem {
  std::u16string column;
  std::u16string text;
};

// What the strict rules refuse in a record before it is written.
bool BreaksStrictColumns(const std::vector<ImportColumn>& columns, const DelimitedRecord& record,
                         RecordProblem& problem) {
  // Only a value past the header counts, not the mere number of fields: under a three-column
  // header, a,b,c,, passes and a,b,c,,x is refused with "5 fields, the header has 3".
  for (size_t c = columns.size(); c < record.fields.size(); ++c)
    if (!record.fields[c].empty()) {
      problem = {{}, rt::IntToText(static_cast<int64_t>(record.fields.size())) + u" fields, the header has " +
                         rt::IntToText(static_cast<int64_t>(columns.size()))};
      return true;
    }
  for (size_t c = 0; c < columns.size() && c < record.fields.size(); ++c)
    if (columns[c].missing && !record.fields[c].empty()) {
      problem = {columns[c].name, u"the table has no field of this name."};
      return true;
    }
  return false;
}

// Stores one record; false with its problem when the table refuses it
// (nothing of it stays).
bool ImportRecord(objects::Recordset& rs, const std::vector<ImportColumn>& columns, const DelimitedRecord& record,
                  InternalTableWatch& watch, RecordProblem& problem) {
  // AddNew opens a pending row that must end in Update or CancelUpdate; both failure paths cancel
  // it so that the next record starts with a fresh one.
  rs.AddNew();
  const size_t count = std::min(columns.size(), record.fields.size());
  for (size_t c = 0; c < count; ++c) {
    objects::Field* field = columns[c].field.get();
    if (!field) continue;
    try {
      // A field that is empty or holds only blanks becomes Null and skips the conversion; for any
      // other the untrimmed text is converted. The reader has already removed quotes, so a quoted
      // empty field is Null too.
      if (rt::RTrimmedView(record.fields[c]).empty()) {
        field->SetValue(rt::Variant::Null());
      } else {
        AssignFieldValue(*field, record.fields[c], true);
      }
    } catch (const rt::Error& e) {
      problem = {columns[c].name, e.description};
      rs.CancelUpdate();
      return false;
    }
  }
  try {
    watch.Run([&] { rs.Update(); });
  } catch (const rt::Error& e) {
    problem = {{}, e.description};
    rs.CancelUpdate();
    return false;
  }
  return true;
}

// The same through the insert writer, without the recordset, for a table
// the writer takes: the record's texts read as the recordset path reads
// them, the same problems for the same records.
bool ImportRecordDirectly(sql::InsertWriter& writer, objects::Database& db,
                          const std::shared_ptr<objects::TableDef>& table, const std::vector<ImportColumn>& columns,
                          const DelimitedRecord& record, InternalTableWatch& watch, RecordProblem& problem) {
  writer.StartRow(db, *table);
  // The writer's column list runs parallel to columns, because Prepare was given one ordinal per
  // header column; target c therefore describes the field that record field c fills.
  const std::vector<sql::InsertWriter::Column>& targets = writer.Columns();
  const size_t count = std::min({columns.size(), record.fields.size(), targets.size()});
  for (size_t c = 0; c < count; ++c) {
    if (!columns[c].field) continue;
    const sql::InsertWriter::Column& target = targets[c];
    try {
      rt::Variant value = rt::RTrimmedView(record.fields[c]).empty()
                              ? rt::Variant::Null()
                              : ColumnValueOfText(target.type, target.scale, record.fields[c], true);
      // This path goes around the recordset's fields, so the length is checked by hand:
      // elevenchars, 11 characters, for a TEXT(10) column becomes this record's problem here.
      objects::RefuseTextLongerThanField(target.name, target.type, target.size, value, u"Database.Execute");
      writer.Put(c, std::move(value));
    } catch (const rt::Error& e) {
      // Nothing is written before Write below, so there is no pending row to cancel; the next
      // StartRow begins over.
      problem = {columns[c].name, e.description};
      return false;
    }
  }
  try {
    watch.Run([&] { writer.Write(db, table); });
  } catch (const rt::Error& e) {
    problem = {{}, e.description};
    return false;
  }
  return true;
}

// Stores one record through the insert writer when the table fits it, else
// through the recordset.
bool StoreRecord(objects::Database& db, objects::Recordset& rs, sql::InsertWriter& writer,
                 const std::vector<ImportColumn>& columns, const DelimitedRecord& record, InternalTableWatch& watch,
                 RecordProblem& problem) {
  const std::shared_ptr<objects::TableDef> table = rs.GetTableDef();
  // Asked again for each record, while Prepare runs only when the writer does not yet serve this
  // table. A table that does not fit, or a writer that is not ready after Prepare, falls through
  // to the recordset.
  if (writer.Fits(db, table)) {
    if (!writer.Serves(table)) {
      std::vector<int32_t> ordinals(columns.size(), -1);
      for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].field) ordinals[c] = columns[c].field->ColumnIndex;
      writer.Prepare(table, ordinals);
    }
    if (writer.Ready()) return ImportRecordDirectly(writer, db, table, columns, record, watch, problem);
  }
  return ImportRecord(rs, columns, record, watch, problem);
}

}  // namespace

// Resolves the header once, then stores record after record, beginning a transaction only when a
// non-blank record needs one. inTransaction tells the catch whether to roll back, so it has to
// change in step with BeginTrans and CommitTrans.
DelimitedImport ImportDelimitedRecords(objects::Database& db, std::u16string_view table,
                                       const std::vector<std::u16string>& header, DelimitedReader& records,
                                       InternalTableWatch& watch, const sys::StopSignal* stop,
                                       const DelimitedImportRules& rules) {
  DelimitedImport out;
  std::shared_ptr<objects::Recordset> rs;
  bool inTransaction = false;
  try {
    rs = watch.Run([&] { return OpenTable(db, table); });
    const std::vector<ImportColumn> columns = ImportColumns(*rs, header);
    sql::InsertWriter writer;
    int32_t pending = 0;  // records written in the transaction in progress
    DelimitedRecord record;
    RecordProblem problem;
    for (int32_t n = 1; records.Next(record); ++n) {
      rt::CheckStop(stop);
      if (record.blank) continue;
      if (!inTransaction) {
        db.BeginTrans();
        inTransaction = true;
      }
      if (!(rules.strictColumns && BreaksStrictColumns(columns, record, problem)) &&
          StoreRecord(db, *rs, writer, columns, record, watch, problem)) {
        ++out.stored;
      } else {
        // A touched internal table ends the whole import instead of counting as one refused
        // record.
        if (watch.Tripped()) rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
        ++out.failed;
        const std::u16string where = problem.column.empty() ? std::u16string() : u"[" + problem.column + u"]: ";
        if (out.firstError.empty())
          out.firstError = u"Row " + rt::IntToText(n) + (where.empty() ? u": " : u" " + where) + problem.text;
        if (rules.skipped) rules.skipped->push_back({records.Line(), where + problem.text});
      }
      // Refused records count towards the limit too: 9,999 stored and one refused make a full
      // transaction.
      if (++pending >= kImportRecordsPerTransaction) {
        // Cleared before the commit, so that when CommitTrans raises, the catch does not call
        // Rollback for it.
        inTransaction = false;
        db.CommitTrans();
        pending = 0;
      }
    }
    // Commits the rest: of 25,000 non-blank records, the loop committed 20,000 and the last 5,000
    // are committed here. With exactly 20,000 no transaction is open.
    if (inTransaction) {
      inTransaction = false;
      db.CommitTrans();
    }
    rs->Close();
  } catch (...) {
    if (inTransaction) {
      // An error of the rollback itself is kept in ignore, so the throw below still raises the one
      // that stopped the import.
      rt::ErrState ignore;
      rt::Step(ignore, [&] { db.Rollback(); });
    }
    CloseQuietly(rs);
    throw;
  }
  return out;
}

void HandleDataImportDelimited(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = rt::Trim(call.Param(u"tableName"));
  const std::u16string srcPath = rt::Trim(call.Param(u"srcPath"));
  std::u16string delimiter = call.Param(u"delimiter");
  if (delimiter.empty()) delimiter = u",";
  if (tableName.empty() || srcPath.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"tableName and srcPath are required.");
    return;
  }
  if (!AcceptDelimiter(call, delimiter)) return;
  if (IsInternalTableName(tableName)) {
    call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, tableName);
    return;
  }
  if (!AcceptSource(call, u"srcPath", srcPath, kMaxTextSourceBytes)) return;
  std::u16string text;
  try {
    text = rt::Utf8ToUtf16(sys::ReadSourceFile(rt::Utf16ToUtf8(srcPath), kMaxTextSourceBytes));
  } catch (const sys::SysError&) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"IMPORT_FAILED", e.number, u"IO", u"CSV file could not be read: " + srcPath + u" (" + e.description +
                                                      u"). Check that the file exists and may be read.");
    return;
  }
  if (text.empty()) {
    call.Error(u"IMPORT_FAILED", 3024, u"IO", u"CSV file is empty or unreadable: " + srcPath);
    return;
  }
  DelimitedImport done;
  InternalTableWatch watch;
  try {
    DelimitedReader records(text, delimiter, core.Control.Signal().get());
    DelimitedRecord header;
    records.Next(header);
    // True when the file is a header without a line break after it; the table is then not opened
    // at all. With a line break, one empty record follows and the import runs through with zero
    // rows.
    if (records.AtEnd()) {
      call.Result(u"{\"imported\":true,\"rowCount\":0,\"tableName\":\"" + app::JsonEscape(tableName) + u"\"}");
      return;
    }
    // No rules are passed, so strict columns are off: values past the header or under unknown
    // names are dropped and the record is still stored.
    done = ImportDelimitedRecords(*CoreDatabase(core), tableName, header.fields, records, watch,
                                  core.Control.Signal().get());
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (watch.Tripped()) {
      call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, tableName);
      return;
    }
    // A failure does not mean an unchanged table: with an error that stops the import at non-blank
    // record 15,000, the first 10,000 are already committed and stay.
    call.Error(u"IMPORT_FAILED", e.number, u"WRITE", e.description, {}, tableName);
    return;
  }
  const int32_t stored = done.stored, failed = done.failed;
  const std::u16string& firstError = done.firstError;
  call.Result(u"{\"imported\":true,\"rowCount\":" + rt::IntToText(stored) + u",\"errorCount\":" +
              rt::IntToText(failed) + u",\"firstError\":\"" + app::JsonEscape(firstError) + u"\",\"tableName\":\"" +
              app::JsonEscape(tableName) + u"\"}");
  // Sent after a finished import even when no record was stored, but not after the early
  // header-only answer or a failure.
  EmitDataChanged(core, tableName, u"import", call.OperationId());
}

}  // namespace core
