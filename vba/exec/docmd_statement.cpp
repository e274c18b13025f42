#include "vba/exec/docmd_statement.h"

#include <vector>

#include "automation/collection.h"
#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/eval/operators.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/form_session.h"
#include "vba/exec/write_guard.h"
#include "vba/objects/runtime_docmd.h"

namespace vba {

namespace {

using Pieces = std::vector<std::u16string>;

std::u16string TextAt(const Pieces& a, size_t i) { return IsArgPresent(a, static_cast<int64_t>(i)) ? EvalStringArgument(a[i]) : u""; }
int32_t NumberAt(const Pieces& a, size_t i, std::u16string_view fallback) {
  const rt::Variant v = IsArgPresent(a, static_cast<int64_t>(i)) ? EvalExpr(a[i]) : rt::Variant();
  return rt::CLng(rt::Val(rt::ToText(CoalesceValue(v, rt::Variant(fallback)))));
}
bool BoolAt(const Pieces& a, size_t i) { return IsArgPresent(a, static_cast<int64_t>(i)) ? rt::ToBoolean(EvalExpr(a[i])) : true; }

}  // namespace

void QueueUiAction(std::u16string_view action, std::u16string_view name, int32_t view,
                   std::u16string_view whereCondition, int32_t objectType) {
  FormSessionState& s = FormSession();
  if (!s.RunUiActions) s.RunUiActions = rt::Collection::Make();
  s.RunUiActions->Append(rt::Variant(u"{\"action\":\"" + EscapeUiJson(action) + u"\",\"name\":\"" + EscapeUiJson(name) +
                                     u"\",\"view\":" + rt::IntToText(view) + u",\"whereCondition\":\"" +
                                     EscapeUiJson(whereCondition) + u"\",\"objectType\":" + rt::IntToText(objectType) +
                                     u"}"));
}

void ExecuteDoCmd(std::u16string_view text) {
  std::u16string method, argumentText;
  const size_t open = text.find(u'(');
  if (open != std::u16string_view::npos && !text.empty() && text.back() == u')') {
    method = rt::Trim(text.substr(0, open));
    argumentText = text.substr(open + 1, text.size() - open - 2);
  } else if (const size_t blank = text.find(u' '); blank != std::u16string_view::npos) {
    method = rt::Trim(text.substr(0, blank));
    argumentText = rt::Trim(text.substr(blank + 1));
  } else {
    method = rt::Trim(text);
  }
  const Pieces a = SplitArgumentList(argumentText);
  const bool host = FormSession().HostUiEnabled;
  const bool first = IsArgPresent(a, 0);
  auto is = [&](std::u16string_view m) { return rt::TextEquals(method, m); };

  if (is(u"OPENFORM")) {
    if (!first) return;
    const std::u16string form = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, u"0");
    const std::u16string filter = TextAt(a, 2);
    const std::u16string where = TextAt(a, 3);
    if (host) QueueUiAction(u"openForm", form, view, where, 2);
    else NewDoCmd()->OpenForm(form, view, filter, where, -1, 0, rt::Missing());
  } else if (is(u"CLOSE")) {
    const int32_t type = NumberAt(a, 0, u"2");
    const std::u16string name = TextAt(a, 1);
    const int32_t save = NumberAt(a, 2, u"0");
    if (host) QueueUiAction(u"close", name, save, u"", type);
    else NewDoCmd()->Close(type, name, save);
  } else if (is(u"OPENREPORT")) {
    if (!first) return;
    const std::u16string report = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, u"2");
    const std::u16string where = TextAt(a, 3);
    if (host) QueueUiAction(u"openReport", report, view, where, 3);
    else NewDoCmd()->OpenReport(report, view, u"", where, 0, rt::Missing());
  } else if (is(u"OPENQUERY")) {
    if (!first) return;
    const std::u16string query = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, u"0");
    if (host) {
      QueueUiAction(u"openQuery", query, view, u"", 1);
    } else if (const rt::ObjectPtr db = GetCurrentDb()) {
      // An action query writes, so it obeys the write guard; a refusal is
      // suppressed with the query's other errors.
      rt::ErrState ignored;
      rt::Step(ignored, [&] {
        CheckInterpretedWrite();
        rt::CallMember(rt::Variant(db), u"Execute", rt::CallKind::Method, {rt::Variant(query)});
      });
    }
  } else if (is(u"OPENTABLE")) {
    if (!first) return;
    const std::u16string table = TextAt(a, 0);
    const int32_t view = NumberAt(a, 1, u"0");
    if (host) QueueUiAction(u"openTable", table, view, u"", 0);
  } else if (is(u"RUNSQL")) {
    if (!first) return;
    NewDoCmd()->RunSQL(TextAt(a, 0), true);
  } else if (is(u"REQUERY")) {
    NewDoCmd()->Requery(TextAt(a, 0));
  } else if (is(u"HOURGLASS")) {
    NewDoCmd()->Hourglass(BoolAt(a, 0));
  } else if (is(u"SETWARNINGS")) {
    NewDoCmd()->SetWarnings(BoolAt(a, 0));
  } else if (is(u"BEEP")) {
    NewDoCmd()->Beep();
  } else if (is(u"MAXIMIZE") || is(u"RESTORE") || is(u"MINIMIZE")) {
    if (host) QueueUiAction(rt::LowerCase(method), u"", 0, u"", 0);
  }
}

}  // namespace vba
