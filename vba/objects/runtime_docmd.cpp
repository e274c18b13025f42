/*
 * Carries out the DoCmd calls of interpreted code. Invoke maps a member name to a method and
 * unpacks its arguments; the methods then act on the session's runtime forms and database, leave a
 * request in its pendingDoCmd, or do both. Requests are held in single slots rather than a list,
 * so code that takes them through PendingDoCmd sees the latest of each sort until
 * ClearPendingDoCmd resets them. SQL that may change data passes the write guard before it is
 * executed.
 */
#include "vba/objects/runtime_docmd.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "engine/sql/sql_statement.h"
#include "vba/eval/names.h"
#include "platform/win_pal.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/write_guard.h"
#include "vba/objects/runtime_form.h"
#include "vba/objects/runtime_forms.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

using rt::CallKind;

// An omitted argument counts as 0.
int32_t LongArg(rt::Args a, size_t i) {
  const rt::Variant& v = rt::OptionalArg(a, i);
  return rt::IsMissing(v) ? 0 : rt::ToLong(v);
}
// An omitted argument counts as True, so SetWarnings or Hourglass without one means "on".
bool BoolArg(rt::Args a, size_t i) {
  const rt::Variant& v = rt::OptionalArg(a, i);
  return rt::IsMissing(v) ? true : rt::ToBoolean(v);
}

}  // namespace

// The unnamed parameters are accepted so that calls keep their argument positions, but they have
// no effect here.
void RuntimeDoCmd::OpenForm(const std::u16string& formName, int32_t, const std::u16string&,
                            const std::u16string& whereCondition, int32_t, int32_t, const rt::Variant& openArgs) {
  const std::shared_ptr<RuntimeForms> forms = GetRuntimeForms(session_);
  // A form already in the collection is reused; a new one is made and added only when the lookup
  // gives nothing.
  rt::ObjectPtr held = forms->Item(rt::Variant(formName));
  if (!held) {
    auto made = std::make_shared<RuntimeForm>();
    made->InitForm(formName);
    forms->Add(made);
    held = made;
  }
  // A runtime form reads its rows from the database the session's code runs
  // against.
  if (auto* runtime = dynamic_cast<RuntimeForm*>(held.get()))
    runtime->Database = session_.formSession.InterpreterDatabase;
  const rt::Variant form(held);
  // The members are set before Requery, so the rows are fetched with the new filter in place.
  rt::CallMember(form, u"OpenFlag", CallKind::Let, {rt::Variant(true)});
  if (!whereCondition.empty()) {
    rt::CallMember(form, u"Filter", CallKind::Let, {rt::Variant(whereCondition)});
    rt::CallMember(form, u"FilterOn", CallKind::Let, {rt::Variant(true)});
  }
  if (!rt::IsMissing(openArgs)) rt::AssignMember(form, u"OpenArgs", {}, openArgs);
  rt::CallMember(form, u"Requery", CallKind::Method);
  // Reached only when the steps above raised no error, so a form that fails to requery neither
  // becomes active nor is queued.
  session_.screen.ActiveForm = held;
  QueueOpenForm(session_, formName, whereCondition);
}

void RuntimeDoCmd::OpenReport(const std::u16string& reportName, int32_t, const std::u16string&,
                              const std::u16string& whereCondition, int32_t, const rt::Variant&) {
  QueueOpenReport(session_, reportName, whereCondition);
}

void RuntimeDoCmd::Close(int32_t, const std::u16string& objectName, int32_t) {
  std::u16string name = objectName;
  // Close without a name means the active form. With no active form either, nothing is removed,
  // but the close request is still queued.
  if (name.empty() && session_.screen.ActiveForm) {
    name = rt::ToText(rt::CallMember(rt::Variant(session_.screen.ActiveForm), u"Name", CallKind::Get));
  }
  if (!name.empty()) GetRuntimeForms(session_)->Remove(name);
  QueueCloseForm(session_);
}

namespace {

// The SQL of the saved query, empty when there is none.
std::u16string SavedQuerySql(const rt::ObjectPtr& db, const std::u16string& queryName) {
  rt::ErrState ignored;
  std::u16string text;
  // A name that is no saved query makes the lookup fail; the error is dropped and the text stays
  // empty.
  rt::Step(ignored, [&] {
    const rt::Variant query =
        rt::CallMember(rt::Variant(db), u"QueryDefs", CallKind::Get, {rt::Variant(StripOuterQuotes(queryName))});
    text = rt::ToText(rt::CallMember(query, u"SQL", CallKind::Get));
  });
  return text;
}

// A statement that returns rows (a SELECT without INTO).
bool ReturnsRows(const std::u16string& sqlText) {
  rt::ErrState ignored;
  bool rows = false;
  // Text that cannot be classified counts as returning no rows, which sends it through the write
  // guard in OpenQuery rather than around it.
  rt::Step(ignored, [&] {
    const sql::SqlStatementParts parts = sql::SqlParser::ClassifySqlStatement(sqlText);
    // ScanSqlText gives 0 when the word is not found. "SELECT * INTO Copy FROM Orders" is a SELECT
    // with INTO, so it counts as an action.
    rows = parts.Kind == sql::kSqlSelect && sql::SqlParser::ScanSqlText(parts.Text, u"INTO") == 0;
  });
  return rows;
}

}  // namespace

// An action query runs its saved statement and so passes the write guard;
// its errors, and the engine's, reach the caller. A query that returns rows
// is only queued to be shown.
void RuntimeDoCmd::OpenQuery(const std::u16string& queryName, int32_t, int32_t) {
  // Without a database nothing is executed and the request is merely queued.
  if (const rt::ObjectPtr db = session_.formSession.InterpreterDatabase) {
    const std::u16string text = SavedQuerySql(db, queryName);
    if (!ReturnsRows(text)) {
      CheckInterpretedWrite(session_);
      // When no saved SQL was found, the name itself is handed to Execute, whose error then
      // reaches the caller.
      rt::CallMember(rt::Variant(db), u"Execute", CallKind::Method,
                     {rt::Variant(text.empty() ? queryName : text)});
    }
  }
  // Queued for action queries too, but not when the guard or Execute raised an error.
  QueueOpenQuery(session_, queryName);
}

// Runs on the database the code runs against, after the write guard; no
// database raises 91.
void RuntimeDoCmd::RunSQL(const std::u16string& sql, bool) {
  // The guard comes first, so a refused write is reported as such even when no database is open.
  CheckInterpretedWrite(session_);
  const rt::ObjectPtr db = session_.formSession.InterpreterDatabase;
  if (!db) rt::Raise(91, u"DoCmd.RunSQL", u"No database is open for DoCmd.RunSQL");
  rt::CallMember(rt::Variant(db), u"Execute", CallKind::Method, {rt::Variant(sql)});
}

void RuntimeDoCmd::Beep() {
  rt::ErrState ignored;
  // A tone of 800 Hz for 200 ms. Sound is a courtesy, so a failing call does not stop the running
  // code.
  rt::Step(ignored, [] {
    platform::WinPalInterop()->CallProcedure(u"kernel32.dll", u"Beep",
                                             rt::Array::FromList({rt::Variant(int32_t{800}), rt::Variant(int32_t{200})}),
                                             11, nullptr);
  });
}

rt::Variant RuntimeDoCmd::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeDoCmd>;
  using D = RuntimeDoCmd;
  // Built on the first call and shared by all instances; the handlers capture nothing and get
  // their object as the first parameter. For a property assignment the new value is the last
  // argument.
  static const M table(u"", {
      M::Prop(u"WarningsOn", [](D& d, rt::Args) -> rt::Variant { return d.WarningsOn; },
              [](D& d, rt::Args a) { d.WarningsOn = rt::ToBoolean(a.back().value()); }),
      M::Sub(u"SetWarnings", [](D& d, rt::Args a) { d.SetWarnings(BoolArg(a, 0)); }),
      M::Sub(u"OpenForm",
             [](D& d, rt::Args a) {
               // Position 3 holds the where condition and position 6 the open arguments. The
               // latter are passed on unconverted so that OpenForm can tell an omitted value from
               // an empty one.
               d.OpenForm(rt::ArgText(a, 0), LongArg(a, 1), rt::ArgText(a, 2), rt::ArgText(a, 3), LongArg(a, 4),
                          LongArg(a, 5), rt::OptionalArg(a, 6));
             }),
      M::Sub(u"Close", [](D& d, rt::Args a) { d.Close(LongArg(a, 0), rt::ArgText(a, 1), LongArg(a, 2)); }),
      M::Sub(u"OpenQuery", [](D& d, rt::Args a) { d.OpenQuery(rt::ArgText(a, 0), LongArg(a, 1), LongArg(a, 2)); }),
      M::Sub(u"RunSQL", [](D& d, rt::Args a) { d.RunSQL(rt::ArgText(a, 0), BoolArg(a, 1)); }),
      M::Sub(u"Requery", [](D& d, rt::Args a) { d.Requery(rt::ArgText(a, 0)); }),
      M::Sub(u"Hourglass", [](D& d, rt::Args a) { d.Hourglass(BoolArg(a, 0)); }),
      M::Sub(u"GoToRecord",
             [](D& d, rt::Args a) { d.GoToRecord(LongArg(a, 0), rt::ArgText(a, 1), LongArg(a, 2), LongArg(a, 3)); }),
      M::Sub(u"GoToControl", [](D& d, rt::Args a) { d.GoToControl(rt::ArgText(a, 0)); }),
      M::Sub(u"OpenReport",
             [](D& d, rt::Args a) {
               d.OpenReport(rt::ArgText(a, 0), LongArg(a, 1), rt::ArgText(a, 2), rt::ArgText(a, 3), LongArg(a, 4),
                            rt::OptionalArg(a, 5));
             }),
      M::Sub(u"Beep", [](D& d, rt::Args) { d.Beep(); }),
  });
  return table.Invoke(*this, name, kind, args);
}

std::shared_ptr<RuntimeDoCmd> NewDoCmd(InterpreterSession& session) {
  // A reference to the session's own slot, so the object made here is kept there. Later calls
  // return the same one, and a setting such as WarningsOn lasts for the session's object.
  std::shared_ptr<RuntimeDoCmd>& doCmd = session.doCmd;
  if (!doCmd) doCmd = std::make_shared<RuntimeDoCmd>(session);
  return doCmd;
}

// Hands out the session's own record, not a copy, so changes made through it are seen by the queue
// functions.
PendingDoCmdRequests& PendingDoCmd(InterpreterSession& session) { return session.pendingDoCmd; }

// Name and argument are written together, so a form opened without a condition does not inherit
// the argument of an earlier request. Enclosing quotes are removed from both.
void QueueOpenForm(InterpreterSession& session, std::u16string_view formName, std::u16string_view argument) {
  session.pendingDoCmd.openFormName = StripOuterQuotes(formName);
  session.pendingDoCmd.openFormArgument = StripOuterQuotes(argument);
}

// Carries no name: the request says that a close was asked for, not which form it concerned.
void QueueCloseForm(InterpreterSession& session) { session.pendingDoCmd.closeRequested = true; }

void QueueOpenReport(InterpreterSession& session, std::u16string_view reportName, std::u16string_view argument) {
  session.pendingDoCmd.openReportName = StripOuterQuotes(reportName);
  session.pendingDoCmd.openReportArgument = StripOuterQuotes(argument);
}

// Drops the requests of every sort at once, including the close flag, so take what is needed
// before calling it.
void ClearPendingDoCmd(InterpreterSession& session) { session.pendingDoCmd = PendingDoCmdRequests{}; }

// Uses a slot of its own, so a pending form or report request stays in place beside it.
void QueueOpenQuery(InterpreterSession& session, std::u16string_view queryName) {
  session.pendingDoCmd.openQueryName = StripOuterQuotes(queryName);
}

}  // namespace vba
