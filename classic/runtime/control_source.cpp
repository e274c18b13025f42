// Control sources of the form open in Form View: the bound field, its value
// in the current record and the text a control shows.
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/expression_eval.h"
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/screen.h"
#include "vba/session.h"

namespace classic {

namespace {

// Strips one enclosing pair only. "[Customer]" gives "Customer", "[]" gives an empty name, and a
// lone "[" stays as it is because its last character is not "]".
std::u16string WithoutBrackets(std::u16string s) {
  if (!s.empty() && s.front() == u'[' && s.back() == u']') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : u"";
  return s;
}

// True when the recordset stands on a record; a failing question counts as no.
bool HasCurrentRecord(const rt::Variant& rs) {
  rt::ErrState st;
  bool outside = true;
  if (!rt::Step(st, [&] { outside = late::Flag(rs, u"EOF") || late::Flag(rs, u"BOF"); })) return false;
  return !outside;
}

}  // namespace

// The sign is tested before the cast, since a negative index turned into size_t would become a
// huge number. An index outside the layout raises error 9 here, while BoundFieldName answers the
// same index with an empty name.
const forms::LayoutControl& FormRuntime::ControlAt(int32_t controlIndex) const {
  if (controlIndex < 0 || size_t(controlIndex) >= FormViewLayout.Controls.size()) rt::Raise(9, u"FormRuntime");
  return FormViewLayout.Controls[size_t(controlIndex)];
}

// Gives an empty name, without raising, when the layout is not loaded, the index is out of range,
// or the source is blank or an "=" expression. "  [Customer]  " is trimmed first and then loses
// its brackets, giving "Customer".
std::u16string FormRuntime::BoundFieldName(int32_t controlIndex) const {
  if (!FormViewLayoutLoaded || controlIndex < 0 || size_t(controlIndex) >= FormViewLayout.Controls.size()) return {};
  std::u16string s = rt::Trim(FormViewLayout.Controls[size_t(controlIndex)].ControlSource);
  if (!s.empty() && s.front() == u'=') return {};
  if (s.size() > 1 && s.front() == u'[' && s.back() == u']') s = s.substr(1, s.size() - 2);
  return s;
}

// Null stands for several cases here: an unbound control, an expression, no current record, a
// field that cannot be read, or a field that holds Null. Callers that must tell a wrong field name
// apart need GetControlSourceValue, which shows "#Name?" for it. A bad index still raises, through
// ControlAt.
rt::Variant FormRuntime::GetBoundFieldValue(int32_t controlIndex) {
  const std::u16string source = rt::Trim(ControlAt(controlIndex).ControlSource);
  if (source.empty() || source.front() == u'=') return rt::Variant::Null();
  const std::u16string name = WithoutBrackets(source);
  const rt::Variant rs = GetCurrentRecordset();
  if (!late::IsSet(rs) || !HasCurrentRecord(rs)) return rt::Variant::Null();
  rt::ErrState st;
  return rt::StepOr(st, rt::Variant::Null(), [&] { return late::FieldValue(rs, rt::Variant(name)); });
}

std::shared_ptr<objects::Database> FormRuntime::Database() const {
  return session ? session->Database() : nullptr;
}

std::shared_ptr<RuntimeScreen> FormRuntime::Screen() {
  if (!session) return nullptr;
  // The cached screen was built on one session's interpreter, so it is rebuilt as soon as the form
  // is given another session.
  if (!screen_ || screenSession_ != session) {
    screen_ = std::make_shared<RuntimeScreen>(session->interpreter);
    screenSession_ = session;
  }
  return screen_;
}

std::u16string FormRuntime::GetControlSourceValue(int32_t controlIndex) {
  const std::u16string source = rt::Trim(ControlAt(controlIndex).ControlSource);
  if (source.empty()) return {};
  if (source.front() == u'=') {
    std::u16string result, error;
    // The evaluator writes Null as "<NULL>", and a control shows that as blank. No history is
    // passed, so showing a control adds no line to a log.
    if (EvaluateExpressionText(Database(), source, result, error) && error.empty()) return result == u"<NULL>" ? u"" : result;
    return u"#Name?";
  }
  const rt::Variant rs = GetCurrentRecordset();
  // Tested before the field is read, so that off the records even a wrong field name shows blank
  // and not "#Name?".
  if (!late::IsSet(rs) || !HasCurrentRecord(rs)) return {};
  const std::u16string name = WithoutBrackets(source);
  rt::ErrState st;
  rt::Variant value;
  if (!rt::Step(st, [&] { value = late::FieldValue(rs, rt::Variant(name)); })) return u"#Name?";
  if (rt::IsNullOrEmpty(value)) return {};
  std::u16string text;
  if (!rt::Step(st, [&] { text = rt::ToText(value); })) return u"#Name?";
  return text;
}

std::u16string FormRuntime::ControlDisplayText(int32_t controlIndex, const rt::Variant& recordset) {
  const forms::LayoutControl& ctl = ControlAt(controlIndex);
  const std::u16string source = rt::Trim(ctl.ControlSource);
  if (source.empty()) return {};
  // Expressions run on the session's database, so the recordset passed in plays no part in them.
  if (source.front() == u'=') return GetControlSourceValue(controlIndex);
  if (!late::IsSet(recordset)) return {};
  const std::u16string field = BoundFieldName(controlIndex);
  if (!HasCurrentRecord(recordset)) return {};
  rt::ErrState st;
  rt::Variant v;
  if (!rt::Step(st, [&] { v = late::FieldValue(recordset, rt::Variant(field)); })) return u"#Name?";
  if (rt::IsNullOrEmpty(v)) return {};
  // These controls pass the stored value to GetControlLookupText to get their text. Null and empty
  // values have already returned blank above, so no lookup is made for them.
  if (rt::TextEquals(ctl.CtlType, u"ComboBox") || rt::TextEquals(ctl.CtlType, u"ListBox"))
    return GetControlLookupText(controlIndex, v);
  std::u16string text;
  if (!rt::Step(st, [&] { text = rt::ToText(v); })) return u"#Name?";
  return text;
}

// Unlike GetBoundFieldValue, this reads the recordset it is given and answers a bad index with
// Null, because the name comes from BoundFieldName.
rt::Variant FormRuntime::ControlBoundValue(int32_t controlIndex, const rt::Variant& recordset) const {
  const std::u16string field = BoundFieldName(controlIndex);
  if (field.empty() || !late::IsSet(recordset) || !HasCurrentRecord(recordset)) return rt::Variant::Null();
  rt::ErrState st;
  return rt::StepOr(st, rt::Variant::Null(), [&] { return late::FieldValue(recordset, rt::Variant(field)); });
}

}  // namespace classic
