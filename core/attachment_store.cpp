#include "core/attachment_store.h"

#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/base64.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "core/row_tokens.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "sys/crypto.h"

namespace core {

namespace {

constexpr std::u16string_view kCreateAttachmentTable =
    u"CREATE TABLE [QD_SysAttachments] ([AttachId] COUNTER PRIMARY KEY, [GroupKey] TEXT(64), [TableName] TEXT(128), "
    u"[ColumnName] TEXT(128), [FileName] TEXT(255), [MimeType] TEXT(128), [SizeBytes] LONG, [UploadedUtc] TEXT(32), "
    u"[FileData] OLEOBJECT)";

constexpr size_t kMaxBase64Chars = 14680064;

bool CanWriteStore(app::CoreState& core) { return IsDatabaseOpen(core) && !core.ReadOnly; }

// A statement of the store on its own table; raises what the engine raises.
void RunOnStore(app::CoreState& core, std::u16string_view sql) {
  const OwnTableWriter writer(kAttachmentTable);
  ExecuteSql(*CoreDatabase(core), sql);
}

// Deletes every row that match() takes, after the design change that made
// them stale has been made; rows that cannot be deleted stay, and the crash
// log says how many and why (the change stands either way).
template <class Match>
void PurgeRows(app::CoreState& core, Match match) {
  if (!CanWriteStore(core)) return;
  auto rs = OpenAttachmentRecordset(core);
  if (!rs) return;
  const RecordsetCloser closer(rs);
  int32_t kept = 0;
  std::u16string why;
  try {
    while (!rs->IsEOF()) {
      try {
        if (match(rt::Trim(FieldText(*rs, u"TableName")), rt::Trim(FieldText(*rs, u"ColumnName")))) rs->Delete();
      } catch (const rt::Error& e) {
        ++kept;
        why = e.description;
      }
      rs->MoveNext();
    }
  } catch (const rt::Error& e) {
    ++kept;
    why = e.description;
  }
  if (kept > 0)
    app::AppendLog(u"WARN", u"PurgeAttachments",
                   rt::IntToText(kept) + u" stale attachment row(s) stay in " + std::u16string(kAttachmentTable) +
                       u": " + why);
}

// "att_" + the local time as yyyymmddhhnnss + "_" + a random GUID's 32
// hexadecimal digits: unique, however many files arrive in one millisecond.
std::u16string NewGroupKey() {
  const std::u16string stamp = LocalTimeStamp();  // yyyy-mm-ddTHH:nn:ss
  std::u16string digits;
  for (char16_t c : stamp)
    if (c >= u'0' && c <= u'9') digits += c;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string hex;
  for (uint8_t b : sys::NewGuid()) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return u"att_" + digits + u"_" + hex;
}

}  // namespace

void HandleAttachAdd(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string tableName = rt::Trim(call.Param(u"tableName"));
  const std::u16string columnName = rt::Trim(call.Param(u"columnName"));
  std::u16string groupKey = rt::Trim(call.Param(u"groupKey"));
  const std::u16string fileName = rt::Trim(call.Param(u"fileName"));
  std::u16string mimeType = rt::Trim(call.Param(u"mimeType"));
  const std::u16string data = call.Param(u"dataBase64");
  int32_t sizeBytes = rt::RequestInt32(call.Param(u"sizeBytes"));
  if (fileName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"fileName is required.", {}, tableName);
    return;
  }
  // An attachment belongs to a record of a table and holds a file: one
  // without either would be a row nothing can ever show or delete by record.
  if (tableName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"tableName is required: name the table whose record the file is attached to.", {}, fileName);
    return;
  }
  if (rt::Trim(data).empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"dataBase64 is required: send the file's content as Base64 text.", {}, fileName);
    return;
  }
  if (data.size() > kMaxBase64Chars) {
    call.Error(u"PAYLOAD_TOO_LARGE", 3001, u"VALIDATION", u"Attachment exceeds 10 MB limit.", {}, fileName);
    return;
  }
  // Attachments belong to the user's tables, never to the program's own.
  if (IsInternalTableName(tableName)) {
    call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, tableName);
    return;
  }
  if (mimeType.empty()) mimeType = u"application/octet-stream";
  // The stored size is the file's size: the decoded bytes when data came.
  std::vector<uint8_t> bytes;
  if (!data.empty()) sizeBytes = static_cast<int32_t>(Base64DecodeLenient(data, bytes));
  if (sizeBytes < 0) sizeBytes = 0;
  if (groupKey.empty()) groupKey = NewGroupKey();
  std::shared_ptr<objects::Recordset> rs;
  auto db = CoreDatabase(core);
  bool inTransaction = false;
  try {
    // The table and its first row stand or fall together.
    db->BeginTrans();
    inTransaction = true;
    EnsureAttachmentTable(core);
    rs = OpenTable(*db, kAttachmentTable);
    const bool ole = RecordsetFieldType(rs.get(), u"FileData") == 11;
    const bool legacy = RecordsetHasField(rs.get(), u"DataBase64");
    rs->AddNew();
    SetField(*rs, u"GroupKey", rt::Variant(groupKey));
    SetField(*rs, u"TableName", rt::Variant(tableName));
    SetField(*rs, u"ColumnName", rt::Variant(columnName));
    SetField(*rs, u"FileName", rt::Variant(fileName));
    SetField(*rs, u"MimeType", rt::Variant(mimeType));
    SetField(*rs, u"SizeBytes", rt::Variant(sizeBytes));
    SetField(*rs, u"UploadedUtc", rt::Variant(LocalTimeStamp()));
    if (ole && !bytes.empty()) SetField(*rs, u"FileData", rt::Variant::FromBytes(bytes));
    if (legacy) SetField(*rs, u"DataBase64", rt::Variant(data));
    rs->Update();
    db->CommitTrans();
    inTransaction = false;
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    CloseQuietly(rs);
    if (inTransaction) RollbackQuietly(*db);
    call.Error(u"ATTACH_ADD_FAILED", e.number, u"DATA", e.description, {}, fileName);
    return;
  }
  // The row is stored: the answer is a success, with the id it was stored
  // with (the last row read again may be another process's by now).
  int32_t id = 0;
  try {
    const rt::Variant value =
        FieldValueIn(rs->LastModifiedValues(), *rs->GetFields()->Item(rt::Variant(std::u16string(u"AttachId"))));
    if (!value.isNull()) id = rt::ToLong(value);
  } catch (const rt::Error& e) {
    // The row is stored all the same; its id is not known (0).
    app::AppendLog(u"WARN", u"HandleAttachAdd", u"The stored attachment's id could not be read: " + e.description);
  }
  CloseQuietly(rs);
  call.Result(u"{\"id\":" + rt::IntToText(id) + u",\"groupKey\":\"" + app::JsonEscape(groupKey) +
              u"\",\"fileName\":\"" + app::JsonEscape(fileName) + u"\",\"mimeType\":\"" + app::JsonEscape(mimeType) +
              u"\",\"sizeBytes\":" + rt::IntToText(sizeBytes) + u"}");
}

void HandleAttachDelete(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const int32_t id = rt::RequestInt32(call.Param(u"attachmentId"));
  if (id <= 0) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"attachmentId is required.");
    return;
  }
  auto rs = OpenAttachmentRecordset(core);
  if (!rs) {
    call.Error(u"NOT_FOUND", 3078, u"DATA", u"Attachment table not found.");
    return;
  }
  bool deleted = false;
  try {
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (rt::ToLong(FieldValue(*rs, u"AttachId")) != id) continue;
      rs->Delete();
      deleted = true;
      break;
    }
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    CloseQuietly(rs);
    call.Error(u"ATTACH_DELETE_FAILED", e.number, u"DATA", e.description, {}, rt::IntToText(id));
    return;
  }
  CloseQuietly(rs);
  call.Result(u"{\"deleted\":" + std::u16string(deleted ? u"true" : u"false") + u",\"id\":" + rt::IntToText(id) +
              u"}");
}

std::shared_ptr<objects::Recordset> OpenAttachmentRecordset(app::CoreState& core) {
  auto db = CoreDatabase(core);
  return db ? TryOpenTable(*db, kAttachmentTable) : nullptr;
}

int32_t RecordsetFieldType(objects::Recordset* rs, std::u16string_view field) {
  if (!rs || rt::Trim(field).empty()) return -1;
  int32_t type = -1;
  rt::IgnoreErrors(u"a field list that cannot be read shows no field of the name", [&] {
    auto fields = rs->GetFields();
    for (int32_t i = 0; i < fields->Count() && type == -1; ++i) {
      auto f = fields->Item(rt::Variant(i));
      if (f && rt::TextEquals(f->Name, field)) type = f->Type;
    }
  });
  return type;
}

bool RecordsetHasField(objects::Recordset* rs, std::u16string_view field) { return RecordsetFieldType(rs, field) != -1; }

void EnsureAttachmentTable(app::CoreState& core) {
  if (!CanWriteStore(core)) return;
  auto rs = OpenAttachmentRecordset(core);
  if (!rs) {
    RunOnStore(core, kCreateAttachmentTable);
    return;
  }
  const int32_t type = RecordsetFieldType(rs.get(), u"FileData");
  bool empty = false;
  rt::IgnoreErrors(u"a table whose rows cannot be looked at counts as holding rows, so it is never dropped",
                   [&] { empty = rs->IsEOF() && rs->IsBOF(); });
  CloseQuietly(rs);
  // An older layout that cannot be brought up to date keeps serving: its
  // rows carry the data as text.
  if (type == -1) {
    rt::IgnoreErrors(u"an older layout keeps serving",
                     [&] { RunOnStore(core, u"ALTER TABLE [QD_SysAttachments] ADD COLUMN [FileData] OLEOBJECT"); });
  } else if (type != 11 && empty) {
    bool dropped = false;
    rt::IgnoreErrors(u"an older layout keeps serving", [&] {
      RunOnStore(core, u"DROP TABLE [QD_SysAttachments]");
      dropped = true;
    });
    if (dropped) RunOnStore(core, kCreateAttachmentTable);
  }
}

void PurgeTableAttachments(app::CoreState& core, std::u16string_view tableName) {
  PurgeRows(core, [&](const std::u16string& table, const std::u16string&) { return rt::TextEquals(table, tableName); });
}

void PurgeColumnAttachments(app::CoreState& core, std::u16string_view tableName, std::u16string_view columnName) {
  PurgeRows(core, [&](const std::u16string& table, const std::u16string& column) {
    return rt::TextEquals(table, tableName) && rt::TextEquals(column, columnName);
  });
}

}  // namespace core
