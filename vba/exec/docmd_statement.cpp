/*
 * Turns a DoCmd method name and its evaluated arguments into an action. ExecuteDoCmd picks a
 * branch by name and reads the arguments by position through small helpers that supply defaults
 * for omitted ones. While HostUiEnabled is on, window methods go through QueueUiAction, which
 * appends a JSON object text to the session's RunUiActions; otherwise a branch calls the object
 * from NewDoCmd. Arguments are converted before anything is queued or called, so a failed
 * conversion leaves no half-done action.
 */
#include "vba/exec/docmd_statement.h"

#include <vector>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/names.h"
#include "vba/eval/value_operators.h"
#include "automation/error.h"
#include "vba/exec/form_session.h"
#include "vba/exec/write_guard.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

using Pieces = std::vector<rt::Variant>;

// The index is tested first, so a short argument list reads the same as one with Missing, Null or
// Empty in that place.
bool Has(const Pieces& a, size_t i) { return i < a.size() && !rt::IsMissing(a[i]) && !rt::IsNullOrEmpty(a[i]); }
std::u16string TextAt(const Pieces& a, size_t i) { return Has(a, i) ? rt::TextOrDefault(a[i], u"") : u""; }
// The fallback covers omitted arguments alone. Text goes through Val, so "3 x" gives 3 and
// "preview" gives 0, even where the fallback is 2. A number outside Long raises 6 from CLng.
int32_t NumberAt(const Pieces& a, size_t i, int32_t fallback) {
  if (!Has(a, i)) return fallback;
  const rt::Variant& v = a[i];
  return v.isString() ? rt::CLng(rt::Val(v.str())) : rt::CLng(rt::ToDouble(v));
}
// An omitted argument counts as True, so a bare DoCmd.SetWarnings turns warnings on.
bool BoolAt(const Pieces& a, size_t i) { return Has(a, i) ? rt::ToBoolean(a[i]) : true; }

}  // namespace

// UiActionsJson later joins these texts without looking inside them, so what is appended must be
// one complete JSON object. That is why the three texts are escaped here and the two numbers are
// written without quotes.
void QueueUiAction(InterpreterSession& session, std::u16string_view action, std::u16string_view name, int32_t view,
                   std::u16string_view whereCondition, int32_t objectType) {
  FormSessionState& s = session.formSession;
  // An action can be queued before any run capture has created the list.
  if (!s.RunUiActions) s.RunUiActions = rt::Collection::Make();
  s.RunUiActions->Append(rt::Variant(u"{\"action\":\"" + EscapeUiJson(action) + u"\",\"name\":\"" + EscapeUiJson(name) +
                                     u"\",\"view\":" + rt::IntToText(view) + u",\"whereCondition\":\"" +
                                     EscapeUiJson(whereCondition) + u"\",\"objectType\":" + rt::IntToText(objectType) +
                                     u"}"));
}

void ExecuteDoCmd(InterpreterSession& session, std::u16string_view method, const std::vector<rt::Variant>& a) {
  const bool host = session.formSession.HostUiEnabled;
  const bool first = Has(a, 0);
  auto is = [&](std::u16string_view m) { return rt::TextEquals(method, m); };

  if (is(u"OPENFORM")) {
    if (!first) return;
    const std::u16string form = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, 0);
    const std::u16string filter = TextAt(a, 2);
    const std::u16string where = TextAt(a, 3);
    if (host)
      QueueUiAction(session, u"openForm", form, view, where, 2);
    else
      NewDoCmd(session)->OpenForm(form, view, filter, where, -1, 0, rt::Missing());
  } else if (is(u"CLOSE")) {
    // Close has no required argument: with none it queues an empty name, view 0 and objectType 2.
    const int32_t type = NumberAt(a, 0, 2);
    const std::u16string name = TextAt(a, 1);
    const int32_t save = NumberAt(a, 2, 0);
    // The save option travels in the "view" field: DoCmd.Close 3, "Rpt", 1 gives "view":1 and
    // "objectType":3.
    if (host)
      QueueUiAction(session, u"close", name, save, u"", type);
    else
      NewDoCmd(session)->Close(type, name, save);
  } else if (is(u"OPENREPORT")) {
    if (!first) return;
    const std::u16string report = TextAt(a, 0);
    // The default view of a report is 2, where forms, queries and tables default to 0.
    const int32_t view = NumberAt(a, 1, 2);
    const std::u16string where = TextAt(a, 3);
    if (host)
      QueueUiAction(session, u"openReport", report, view, where, 3);
    else
      NewDoCmd(session)->OpenReport(report, view, u"", where, 0, rt::Missing());
  } else if (is(u"OPENQUERY")) {
    if (!first) return;
    const std::u16string query = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, 0);
    if (host) {
      QueueUiAction(session, u"openQuery", query, view, u"", 1);
    } else {
      NewDoCmd(session)->OpenQuery(query, view, 0);
    }
  } else if (is(u"OPENTABLE")) {
    if (!first) return;
    const std::u16string table = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, 0);
    if (host) QueueUiAction(session, u"openTable", table, view, u"", 0);
  } else if (is(u"RUNSQL")) {
    if (!first) return;
    NewDoCmd(session)->RunSQL(TextAt(a, 0), true);
  } else if (is(u"REQUERY")) {
    NewDoCmd(session)->Requery(TextAt(a, 0));
  } else if (is(u"HOURGLASS")) {
    NewDoCmd(session)->Hourglass(BoolAt(a, 0));
  } else if (is(u"SETWARNINGS")) {
    NewDoCmd(session)->SetWarnings(BoolAt(a, 0));
  } else if (is(u"BEEP")) {
    NewDoCmd(session)->Beep();
  } else if (is(u"MAXIMIZE") || is(u"RESTORE") || is(u"MINIMIZE")) {
    // The lower-cased method is the action name, so Maximize queues "maximize". Without a host the
    // method is still recognised, and so does not reach the 2046 below.
    if (host) QueueUiAction(session, rt::LowerCase(method), u"", 0, u"", 0);
  } else {
    rt::Raise(2046, u"DoCmd", u"The command DoCmd." + std::u16string(method) + u" is not available");
  }
}

}  // namespace vba
