// data.applyChanges: inserts, keyed updates and keyed deletes over several
// tables applied in one transaction of the open database: every change is
// committed, or none. Between changes the pipe is pumped, so an op.cancel
// for this operation rolls the batch back before it commits.
//
// Linked tables are refused: their rows live in another file, outside the
// open database's transaction, so a batch touching them could not be undone
// as a whole.
#include <memory>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/core_control.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/data_row_edits.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/table_lookup.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

bool IsLinkedTable(app::CoreState& core, std::u16string_view tableName) {
  auto table = FindTableDef(core, tableName);
  return table && !rt::Trim(table->Connect).empty();
}

// One change applied; false with the outcome filled when it failed.
bool ApplyChange(app::CoreState& core, const std::u16string& change, std::u16string& op, std::u16string& tableName,
                 std::u16string& result, RowEditOutcome& out) {
  op = rt::LowerCase(app::JsonGetString(change, u"op"));
  tableName = app::JsonGetString(change, u"tableName");
  if (IsInternalTableName(tableName)) {
    out.code = u"PERMISSION_DENIED";
    out.nativeCode = 3033;
    out.message = std::u16string(kInternalTableMessage);
    return false;
  }
  if (IsLinkedTable(core, tableName)) {
    out.code = u"LINKED_TABLE_NOT_SUPPORTED";
    out.message = u"Table '" + tableName +
                  u"' is a linked table; its rows live in another database file and cannot take part in a batch.";
    return false;
  }
  if (op == u"insert") {
    if (!InsertRowCore(core, tableName, app::JsonGetRaw(change, u"fields"), out)) return false;
    result = u"{\"op\":\"insert\",\"keyValues\":" + out.keyValues + u",\"rowToken\":\"" +
             app::JsonEscape(out.rowToken) + u"\"}";
    return true;
  }
  if (op == u"update") {
    if (!UpdateRowByKeyCore(core, tableName, app::JsonGetRaw(change, u"keyValues"), app::JsonGetString(change, u"rowToken"),
                            app::JsonGetRaw(change, u"changes"), out))
      return false;
    result = u"{\"op\":\"update\",\"rowToken\":\"" + app::JsonEscape(out.rowToken) + u"\"}";
    return true;
  }
  if (op == u"delete") {
    if (!DeleteRowByKeyCore(core, tableName, app::JsonGetRaw(change, u"keyValues"), app::JsonGetString(change, u"rowToken"),
                            out))
      return false;
    out.fieldName.clear();
    result = u"{\"op\":\"delete\",\"deleted\":true}";
    return true;
  }
  out.code = u"INVALID_ARGUMENT";
  out.message = u"Unknown change op: " + op;
  return false;
}

}  // namespace

void HandleDataApplyChanges(const MethodCall& call) {
  app::CoreState& core = call.Core();
  auto db = CoreDatabase(core);
  bool inTransaction = false;
  try {
    const std::vector<std::u16string> changes = app::JsonSplitArray(call.ParamArray(u"changes"));
    if (changes.empty()) {
      call.Result(u"{\"appliedCount\":0,\"results\":[]}");
      return;
    }
    // What other processes committed is taken in before the writer lock
    // holds them out for the batch.
    { const objects::CommittedRead settle(*db); }
    db->BeginTrans();
    inTransaction = true;
    std::u16string results;
    std::vector<std::u16string> touched;
    const std::shared_ptr<sys::StopSignal> stop = core.Control.Signal();
    for (size_t i = 0; i < changes.size(); ++i) {
      if (stop->Raised()) {
        inTransaction = false;
        db->Rollback();
        call.Error(u"OPERATION_CANCELLED", 0, u"CANCELLED", u"Batch cancelled before commit.");
        return;
      }
      std::u16string op, tableName, result;
      RowEditOutcome out;
      if (!ApplyChange(core, changes[i], op, tableName, result, out)) {
        inTransaction = false;
        RollbackQuietly(*db);
        call.Error(out.code, out.nativeCode, u"WRITE",
                   out.message + u" (at change index " + rt::IntToText(static_cast<int64_t>(i)) + u")",
                   op == u"delete" ? std::u16string() : out.fieldName);
        return;
      }
      if (!results.empty()) results += u',';
      results += result;
      AddDistinctName(touched, tableName);
    }
    inTransaction = false;
    db->CommitTrans();
    call.Result(u"{\"appliedCount\":" + rt::IntToText(static_cast<int64_t>(changes.size())) + u",\"results\":[" +
                results + u"]}");
    for (const std::u16string& table : touched) EmitDataChanged(core, table, u"bulk", call.OperationId());
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (inTransaction) RollbackQuietly(*db);
    call.Error(u"TX_COMMIT_FAILED", e.number, u"CONCURRENCY", e.description);
  }
}

}  // namespace core
