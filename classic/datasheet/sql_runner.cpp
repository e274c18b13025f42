/*
 * Runs a typed SQL statement and shows its rows in the grid or reports how many records it
 * changed. ExecuteSqlCommand picks one of three paths: a statement with parameters asks for values
 * and opens as a bound query, a SELECT or TRANSFORM opens without values, and the rest runs as an
 * action query. Both row paths end in ShowResult, which makes the recordset current before the
 * grid repaints. The two query functions do not show errors themselves; they return false with a
 * text that the command puts in the status line and a message box.
 */
#include "classic/datasheet/sql_runner.h"

#include "automation/text.h"
#include "classic/datasheet/datasheet_grid.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/datasheet/sql_text.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "ui/dialog_service.h"

namespace classic {

using namespace datasheet;
using late::Get;
using late::IsSet;

bool OpenBoundQuery(const rt::Variant& database, const std::u16string& sql, const std::vector<std::u16string>& names,
                    const std::vector<std::u16string>& values, rt::Variant& recordset, std::u16string& errorText) {
  errorText.clear();
  // Cleared first, so a caller never finds an earlier result after a failure.
  recordset = rt::Variant(rt::ObjectPtr());
  if (!IsSet(database)) {
    errorText = u"No database open.";
    return false;
  }
  const auto db = std::dynamic_pointer_cast<objects::Database>(database.object());
  const std::u16string failure = Failure([&] {
    // An object of another class makes the cast null. Raising inside Failure turns that into an
    // ordinary error text.
    if (!db) rt::Raise(13, u"SqlRunner");
    const auto query = db->CreateQueryDef(rt::Variant(u""), rt::Variant(sql));
    const auto parameters = query->GetParameters();
    for (size_t i = 0; i < names.size(); ++i) {
      std::shared_ptr<objects::Parameter> p;
      // Item may fail for a name the query does not list as a parameter. Try absorbs that, p stays
      // null, and the parameter is then added by hand.
      Try([&] { p = parameters->Item(rt::Variant(names[i])); });
      if (!p) {
        p = std::make_shared<objects::Parameter>();
        p->Name = names[i];
        parameters->Append(p);
      }
      // Names and values pair up by position. Names A and B with the single value "1" give A = "1"
      // and B = Null.
      p->Value = i < values.size() ? rt::Variant(values[i]) : rt::Variant::Null();
    }
    recordset = query->OpenRecordset(rt::Missing(), rt::Missing());
  });
  if (!failure.empty() || !IsSet(recordset)) {
    errorText = u"SQL Error: " + failure;
    return false;
  }
  return true;
}

bool RunActionQuery(const rt::Variant& database, const std::u16string& sql, int32_t& recordsAffected,
                    std::u16string& errorText) {
  recordsAffected = 0;
  errorText.clear();
  if (!IsSet(database)) {
    errorText = u"No database open.";
    return false;
  }
  const std::u16string failure =
      Failure([&] { rt::CallMember(database, u"Execute", rt::CallKind::Method, {rt::Variant(sql)}); });
  if (!failure.empty()) {
    errorText = u"Action Query Error: " + failure;
    return false;
  }
  // The statement has already run by now, so a count that cannot be read leaves 0 and does not
  // turn the result into a failure.
  Try([&] { recordsAffected = rt::ToLong(Get(database, u"RecordsAffected")); });
  // The statement may have created or dropped a table, so the table list is read again.
  Try([&] { late::Call(Get(database, u"TableDefs"), u"Refresh"); });
  return true;
}

SqlRunner::SqlRunner(DatasheetGrid& grid, SqlRunnerHooks hooks) : grid_(grid), hooks_(std::move(hooks)) {}

void SqlRunner::ShowResult(const rt::Variant& recordset) {
  FormRuntime& fr = *grid_.Context().runtime;
  fr.SetCurrentRecordset(recordset);
  // Moving to the last record and back gets a full count from a recordset that, as in DAO, counts
  // only the rows visited so far. An empty result has no record to move to, and Try keeps that
  // from stopping the display.
  Try([&] {
    late::Call(recordset, u"MoveLast");
    late::Call(recordset, u"MoveFirst");
  });
  fr.GetRecordPosition();
  if (hooks_.resultOpened) hooks_.resultOpened(recordset);
  // Set after the resultOpened hook, so these values stand whatever the hook did to the grid's
  // source name or top row.
  grid_.DatasheetSourceName = u"SQL Query Result";
  grid_.DatasheetTopRow = 0;
  grid_.RecordWritten();
  grid_.DatasheetAllowNew = false;
  // Without a viewMode hook the mode counts as 11, so the layout is left alone. Modes 0 and 11
  // also keep it; others switch to 11.
  const int32_t mode = hooks_.viewMode ? hooks_.viewMode() : 11;
  if (mode != 0 && mode != 11 && hooks_.layoutWorkspace) hooks_.layoutWorkspace(11);
  if (hooks_.updateNavigationCaption) hooks_.updateNavigationCaption();
  grid_.RefreshDatasheet();
}

void SqlRunner::ExecuteSqlCommand(const std::u16string& sqlText) {
  const auto status = [&](std::u16string_view s) {
    if (hooks_.setStatus) hooks_.setStatus(s);
  };
  const auto title = [&](std::u16string_view s) {
    if (hooks_.setTitle) hooks_.setTitle(s);
  };
  const auto message = [&](std::u16string_view prompt, int32_t style, std::u16string_view caption) {
    if (hooks_.dialogs) hooks_.dialogs->ShowMessageBox(prompt, style, caption);
  };
  // Trimmed so that leading blanks cannot hide the first word, which decides the path below.
  const std::u16string sql = rt::Trim(sqlText);
  if (sql.empty()) {
    message(u"Please enter an SQL query to execute.", kExclamation, u"Empty Query");
    return;
  }
  const rt::Variant db = grid_.Database();
  const std::vector<std::u16string> names = ScanSqlParameterNames(sql);
  std::u16string errorText;
  // A statement with parameters always opens as a bound query and never reaches the action path.
  if (!names.empty()) {
    std::vector<std::u16string> values;
    for (const std::u16string& name : names) {
      std::optional<std::u16string> answer;
      if (hooks_.dialogs) {
        answer = hooks_.dialogs->ShowInputBox(u"Enter parameter value for [" + name + u"]:", u"Enter Parameter Value",
                                              u"");
      }
      // A cancelled prompt counts as empty text and does not stop the query. Each name adds one
      // value, which keeps the two lists in step.
      values.push_back(answer.value_or(u""));
    }
    status(u"Executing Parameterized SQL Query...");
    rt::Variant rs;
    if (!OpenBoundQuery(db, sql, names, values, rs, errorText)) {
      status(u"SQL Error: " + errorText);
      message(errorText, kCritical, u"SQL Parameter Error");
      return;
    }
    title(u"Parameterized SQL Result");
    ShowResult(rs);
    status(u"Parameterized query executed successfully: " +
           rt::IntToText(grid_.Context().runtime->GetRecordCount()) + u" row(s) returned.");
    return;
  }
  status(u"Executing SQL...");
  // The upper-case copy serves only for this comparison; the statement itself runs as typed.
  const std::u16string upper = rt::UpperCase(sql);
  if (upper.starts_with(u"SELECT ") || upper.starts_with(u"TRANSFORM ")) {
    rt::Variant rs;
    if (!OpenBoundQuery(db, sql, {}, {}, rs, errorText)) {
      // After a failed SELECT the runtime no longer holds on to the recordset shown before.
      grid_.Context().runtime->ForgetCurrentRecordset();
      status(u"SQL Error: " + errorText);
      message(errorText, kCritical, u"SQL Execution Error");
      return;
    }
    title(u"SQL Query Result");
    ShowResult(rs);
    status(u"Query executed successfully: " + rt::IntToText(grid_.Context().runtime->GetRecordCount()) +
           u" row(s) returned.");
    return;
  }
  int32_t affected = 0;
  if (!RunActionQuery(db, sql, affected, errorText)) {
    status(u"SQL Error: " + errorText);
    message(errorText, kCritical, u"SQL Execution Error");
    return;
  }
  status(u"Action query executed successfully (" + rt::IntToText(affected) + u" records affected).");
  message(u"SQL action executed successfully! Records affected: " + rt::IntToText(affected), kInformation, kTitle);
  // Refilled last, once the table list has been refreshed, so that new or dropped tables can show.
  if (hooks_.fillObjectList) hooks_.fillObjectList();
}

}  // namespace classic
