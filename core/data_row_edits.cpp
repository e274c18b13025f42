#include "core/data_row_edits.h"

#include <memory>
#include <utility>

#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/field_value.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/row_tokens.h"
#include "core/table_lookup.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"

namespace core {

namespace {

enum class EditKind { Insert, Update, Delete };

bool FailEdit(RowEditOutcome& out, std::u16string_view code, std::u16string message) {
  out.code = std::u16string(code);
  out.message = std::move(message);
  return false;
}

// The error path of the cores: the raised error becomes the outcome, and
// the recordset is closed.
bool FailRaised(RowEditOutcome& out, EditKind kind, const InternalTableWatch& watch,
                const std::shared_ptr<objects::Recordset>& rs) {
  const rt::Error e = app::ErrorFromException(std::current_exception());
  CloseQuietly(rs);
  out.nativeCode = e.number;
  out.message = e.description;
  if (watch.Tripped()) {
    out.code = u"PERMISSION_DENIED";
    out.nativeCode = 3033;
    out.message = std::u16string(kInternalTableMessage);
  } else if (kind != EditKind::Delete && (rt::IsError(e, 3022) || rt::IsError(e, 3314) || rt::IsError(e, 3316))) {
    out.code = u"VALIDATION_FAILED";
  } else {
    out.code = kind == EditKind::Insert ? u"INSERT_FAILED" : kind == EditKind::Update ? u"UPDATE_FAILED"
                                                                                    : u"DELETE_FAILED";
  }
  return false;
}

// The end of an edit that stored its row: the recordset is closed, a linked
// table's back end let go, and the request succeeds.
bool FinishStoredEdit(app::CoreState& core, std::u16string_view tableName,
                      const std::shared_ptr<objects::Recordset>& rs) {
  CloseQuietly(rs);
  ReleaseLinkedTableBackend(core, tableName);
  return true;
}

// Reads what the answer tells of a stored row. The row is stored all the
// same, so a row or field list that cannot be read is logged as a warning
// (lost says what the answer goes without) and the request still succeeds.
template <class Read>
void ReadStoredRow(std::u16string_view source, std::u16string_view lost, Read read) {
  try {
    read();
  } catch (const rt::Error& e) {
    app::AppendLog(u"WARN", source, std::u16string(lost) + e.description);
  }
}

struct FlatEntry {
  std::u16string key, value;
  bool isString = false;
};

std::vector<FlatEntry> ParseEntries(std::u16string_view objectJson) {
  std::vector<FlatEntry> entries;
  for (const std::u16string& raw : app::JsonParseFlatObject(objectJson)) {
    FlatEntry e;
    app::SplitFlatObjectEntry(raw, e.key, e.value, e.isString);
    entries.push_back(std::move(e));
  }
  return entries;
}

// Refuses an object whose member is an array or an object: a column takes
// a string, a number, a boolean or null, never a structure's text.
bool HoldsOnlyColumnValues(std::u16string_view objectJson, std::u16string_view param, RowEditOutcome& out) {
  const app::JsonDoc doc{std::u16string(objectJson)};
  if (!doc.Valid() || doc.node(0).kind != app::JsonDoc::Kind::Object) return true;
  for (const app::JsonDoc::Member& m : doc.node(0).members) {
    const app::JsonDoc::Kind kind = doc.node(m.node).kind;
    if (kind != app::JsonDoc::Kind::Array && kind != app::JsonDoc::Kind::Object) continue;
    out.fieldName = m.key;
    return FailEdit(out, u"INVALID_ARGUMENT",
                    u"The value of column '" + m.key + u"' in '" + std::u16string(param) +
                        u"' is an array or an object; give a string, a number, true, false or null.");
  }
  return true;
}

// The keyed edits find their row and write it in one write transaction,
// the caller's batch or one of their own: no other process commits between
// the seek and the write, so the row written is the row the key named then.
class KeyedEditTransaction {
 public:
  explicit KeyedEditTransaction(std::shared_ptr<objects::Database> db) : db_(std::move(db)) {
    if (!db_ || storage::IsTransactionActive(db_->FileState())) return;
    // What other processes committed is taken in before the writer lock,
    // which holds it out from then on.
    { const objects::CommittedRead settle(*db_); }
    db_->BeginTrans();
    owns_ = true;
  }
  ~KeyedEditTransaction() {
    if (!owns_) return;
    // The edit failed and its error is what the caller reports; a failure
    // of this rollback cannot add to it.
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db_->Rollback(); });
  }
  KeyedEditTransaction(const KeyedEditTransaction&) = delete;
  KeyedEditTransaction& operator=(const KeyedEditTransaction&) = delete;
  void Commit() {
    if (!owns_) return;
    owns_ = false;
    db_->CommitTrans();
  }

 private:
  std::shared_ptr<objects::Database> db_;
  bool owns_ = false;
};

// Leaves the recordset on the first row whose key text equals keyText.
bool SeekRowByKey(objects::Recordset& rs, std::u16string_view keyField, std::u16string_view keyText) {
  auto key = rs.GetFields()->Item(rt::Variant(std::u16string(keyField)));
  for (; !rs.IsEOF(); rs.MoveNext())
    if (rt::CStr(key->Value()) == keyText) return true;
  return false;
}

// Steps 1 to 7 shared by update and delete: the key, the row, the token.
// On success rs is open on the row.
bool OpenKeyedRow(app::CoreState& core, std::u16string_view tableName, std::u16string_view keyValuesJson,
                  std::u16string_view expectedToken,
                  EditKind kind, InternalTableWatch& watch, std::shared_ptr<objects::Recordset>& rs,
                  std::u16string& keyField, RowEditOutcome& out) {
  keyField = GetKeyFields(core, tableName);
  if (keyField.empty())
    return FailEdit(out, u"READ_ONLY_TABLE",
                    u"Table '" + std::u16string(tableName) + u"' has no Primary Key or Unique Index and is read-only.");
  const std::u16string keyText = app::JsonGetString(keyValuesJson, keyField);
  if (keyText.empty()) return FailEdit(out, u"INVALID_ARGUMENT", u"Missing key value for '" + keyField + u"'.");
  ReleaseLinkedTableBackend(core, tableName);
  rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), tableName); });
  if (!SeekRowByKey(*rs, keyField, keyText)) {
    CloseQuietly(rs);
    return FailEdit(
        out, u"ROW_NOT_FOUND",
        kind == EditKind::Update ? u"Target row not found for update." : u"Target row not found for delete.");
  }
  const std::u16string current = RowTokenOfRecord(*rs, tableName);
  if (!expectedToken.empty() && expectedToken != current) {
    CloseQuietly(rs);
    return FailEdit(out, u"CONCURRENCY_CONFLICT",
                    u"Row was modified since it was read (expected " + std::u16string(expectedToken) + u", found " +
                        current + u").");
  }
  return true;
}

}  // namespace

bool InsertRowCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view fieldsJson,
                   RowEditOutcome& out) {
  if (!HoldsOnlyColumnValues(fieldsJson, u"fields", out)) return false;
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    const std::vector<FlatEntry> entries = ParseEntries(fieldsJson);
    ReleaseLinkedTableBackend(core, tableName);
    rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), tableName); });
    rs->AddNew();
    auto fields = rs->GetFields();
    for (const FlatEntry& e : entries) {
      out.fieldName = e.key;
      AssignFieldValue(*fields->Item(rt::Variant(e.key)), e.value, e.isString);
    }
    out.fieldName.clear();
    watch.Run([&] { rs->Update(); });
  } catch (...) {
    return FailRaised(out, EditKind::Insert, watch, rs);
  }
  // The row is stored: the request succeeded. Its key and token are those of
  // the values the recordset stored, never of a row read again (another
  // process's row may stand last by now).
  out.keyValues = u"{}";
  ReadStoredRow(u"InsertRowCore", u"The stored row's key could not be read: ", [&] {
    const std::vector<rt::Variant> written = rs->LastModifiedValues();
    const std::u16string keyField = GetKeyFields(core, tableName);
    if (!written.empty() && !keyField.empty()) {
      auto key = rs->GetFields()->Item(rt::Variant(keyField));
      out.keyValues = u"{\"" + app::JsonEscape(keyField) +
                      u"\":" + app::ValueToJson(FieldValueIn(written, *key), key->Type, tableName, 0, 0) + u"}";
    }
    if (!written.empty()) out.rowToken = RowTokenOfValues(*rs, written, tableName);
  });
  return FinishStoredEdit(core, tableName, rs);
}

bool UpdateRowByKeyCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view keyValuesJson,
                        std::u16string_view expectedToken, std::u16string_view changesJson, RowEditOutcome& out) {
  if (!HoldsOnlyColumnValues(keyValuesJson, u"keyValues", out) || !HoldsOnlyColumnValues(changesJson, u"changes", out))
    return false;
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    KeyedEditTransaction transaction(CoreDatabase(core));
    std::u16string keyField;
    if (!OpenKeyedRow(core, tableName, keyValuesJson, expectedToken, EditKind::Update, watch, rs, keyField, out))
      return false;
    const std::vector<FlatEntry> entries = ParseEntries(changesJson);
    rs->Edit();
    auto fields = rs->GetFields();
    for (const FlatEntry& e : entries) {
      out.fieldName = e.key;
      if (rt::TextEquals(e.key, keyField)) {
        rs->CancelUpdate();
        CloseQuietly(rs);
        return FailEdit(out, u"PK_UPDATE_FORBIDDEN",
                        u"Direct update of Primary Key '" + keyField + u"' is not allowed.");
      }
      AssignFieldValue(*fields->Item(rt::Variant(e.key)), e.value, e.isString);
    }
    out.fieldName.clear();
    watch.Run([&] { rs->Update(); });
    transaction.Commit();
  } catch (...) {
    return FailRaised(out, EditKind::Update, watch, rs);
  }
  ReadStoredRow(u"UpdateRowByKeyCore", u"The written row's token could not be read: ", [&] {
    const std::vector<rt::Variant> written = rs->LastModifiedValues();
    if (!written.empty()) out.rowToken = RowTokenOfValues(*rs, written, tableName);
  });
  return FinishStoredEdit(core, tableName, rs);
}

bool DeleteRowByKeyCore(app::CoreState& core, std::u16string_view tableName, std::u16string_view keyValuesJson,
                        std::u16string_view expectedToken, RowEditOutcome& out) {
  if (!HoldsOnlyColumnValues(keyValuesJson, u"keyValues", out)) return false;
  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  try {
    KeyedEditTransaction transaction(CoreDatabase(core));
    std::u16string keyField;
    if (!OpenKeyedRow(core, tableName, keyValuesJson, expectedToken, EditKind::Delete, watch, rs, keyField, out))
      return false;
    watch.Run([&] { rs->Delete(); });
    transaction.Commit();
  } catch (...) {
    return FailRaised(out, EditKind::Delete, watch, rs);
  }
  return FinishStoredEdit(core, tableName, rs);
}

void AddDistinctName(std::vector<std::u16string>& names, std::u16string_view name) {
  for (const std::u16string& n : names)
    if (rt::TextEquals(n, name)) return;
  names.emplace_back(name);
}

namespace {

bool RefuseInternal(const MethodCall& call, const std::u16string& tableName) {
  if (!IsInternalTableName(tableName)) return false;
  call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, tableName);
  return true;
}

}  // namespace

void HandleDataInsertRow(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = call.Param(u"tableName");
  const std::u16string fields = call.ParamObject(u"fields");
  if (RefuseInternal(call, tableName)) return;
  RowEditOutcome out;
  if (!InsertRowCore(core, tableName, fields, out)) {
    call.Error(out.code, out.nativeCode, u"WRITE", out.message, out.fieldName);
    return;
  }
  call.Result(u"{\"keyValues\":" + out.keyValues + u",\"rowToken\":\"" + app::JsonEscape(out.rowToken) + u"\"}");
  EmitDataChanged(core, tableName, u"insert", call.OperationId());
}

void HandleDataUpdateRowByKey(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = call.Param(u"tableName");
  const std::u16string keyValues = call.ParamObject(u"keyValues");
  const std::u16string token = call.Param(u"rowToken");
  const std::u16string changes = call.ParamObject(u"changes");
  if (RefuseInternal(call, tableName)) return;
  RowEditOutcome out;
  if (!UpdateRowByKeyCore(core, tableName, keyValues, token, changes, out)) {
    call.Error(out.code, out.nativeCode, u"WRITE", out.message, out.fieldName);
    return;
  }
  call.Result(u"{\"rowToken\":\"" + app::JsonEscape(out.rowToken) + u"\"}");
  EmitDataChanged(core, tableName, u"update", call.OperationId());
}

void HandleDataDeleteRowByKey(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = call.Param(u"tableName");
  const std::u16string keyValues = call.ParamObject(u"keyValues");
  const std::u16string token = call.Param(u"rowToken");
  if (RefuseInternal(call, tableName)) return;
  RowEditOutcome out;
  if (!DeleteRowByKeyCore(core, tableName, keyValues, token, out)) {
    call.Error(out.code, out.nativeCode, u"WRITE", out.message);
    return;
  }
  call.Result(u"{\"deleted\":true}");
  EmitDataChanged(core, tableName, u"delete", call.OperationId());
}

}  // namespace core
