// Opening a query whose parameters must be given: each declared parameter
// takes the value of an open form's control or a TempVar it names, else the
// answer typed into the prompt, converted to the parameter's type. Cancel
// on the prompt abandons the open without an error; an empty answer does
// the same for any parameter that is not text.
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/shell/form_opening.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "ui/dialog_service.h"

namespace classic {

// Each source is tried in turn and the first that yields a non-empty Variant ends the search, so
// the user is asked only when neither lookup has a value. A cancelled prompt returns an empty
// Variant, so callers must test cancelled before they use the result.
rt::Variant MainForm::ResolveQueryParameters(const std::u16string& name, int32_t type, bool& cancelled) {
  cancelled = false;
  // A control of the form shown in Form View first, then the interpreter's forms.
  if (FormReference ref; services_.areas.getFormFieldValue && ParseFormReference(name, ref) && ref.kind == u"FORM") {
    const rt::Variant shown = services_.areas.getFormFieldValue(ref.formName, ref.controlName, ref.subformName);
    if (!shown.isEmpty()) return shown;
  }
  if (auto db = shell.Database()) {
    bool found = false;
    // An error in this lookup stays in its own state and leaves known empty, so the search goes on
    // to the prompt instead of failing the open.
    rt::ErrState ignored;
    const rt::Variant known = rt::StepOr(ignored, rt::Variant(), [&] { return db->ResolveFormReference(name, found); });
    if (found && !known.isEmpty()) return known;
  }
  std::u16string display = name;
  // Only a name with a single bracket pair is shortened: [Start Date] is shown as Start Date,
  // while [Forms]![Orders] has a second opening bracket and stays whole. The size test comes first
  // because front() and back() need a non-empty string.
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']' &&
      name.find(u'[', 1) == std::u16string::npos)
    display = name.substr(1, name.size() - 2);
  const std::optional<std::u16string> answer = services_.dialogs->ShowInputBox(display, u"Enter Parameter Value", u"");
  if (!answer) {
    cancelled = true;
    return {};
  }
  const std::u16string& a = *answer;
  if (a.empty()) {
    if (type == 10 || type == 12) return rt::Variant(std::u16string());
    cancelled = true;
    return {};
  }
  rt::ErrState failed;
  // The value starts as the typed text, so a type without a case below returns the answer
  // unconverted.
  rt::Variant value(a);
  const rt::Variant text(a);
  rt::Step(failed, [&] {
    switch (type) {
      // Words match in any letter case, the two numbers only as typed. Any other answer, such as 0
      // or no, gives False and raises no error.
      case 1: value = rt::Variant(rt::UpperCase(a) == u"TRUE" || rt::UpperCase(a) == u"YES" || a == u"-1" || a == u"1"); break;
      case 2:
      case 3: value = rt::Variant(rt::ToInteger(text)); break;
      case 4: value = rt::Variant(rt::ToLong(text)); break;
      case 5: value = rt::Variant(rt::ToCurrency(text)); break;
      case 6: value = rt::Variant(rt::ToSingle(text)); break;
      case 7: value = rt::Variant(rt::ToDouble(text)); break;
      case 8: value = rt::Variant::FromDate(rt::ToDate(text)); break;
      default: break;
    }
  });
  // An answer that cannot be converted is passed on as typed and does not count as a cancel.
  return failed.failed() ? text : value;
}

std::shared_ptr<objects::Recordset> MainForm::OpenParameterQuery(const std::u16string& nameOrSql, bool& cancelled,
                                                                 std::u16string& errorText) {
  cancelled = false;
  errorText.clear();
  auto db = shell.Database();
  if (!db) {
    errorText = u"No database open.";
    return nullptr;
  }
  rt::ErrState err;
  std::shared_ptr<objects::QueryDef> query =
      rt::StepOr<std::shared_ptr<objects::QueryDef>>(err, nullptr, [&] { return db->GetQueryDefs()->Find(nameOrSql); });
  if (!query) {
    // The lookup's error is dropped here, so that a failure reported below comes from creating the
    // query out of the text.
    err.clear();
    rt::Step(err, [&] { query = db->CreateQueryDef(rt::Variant(std::u16string()), rt::Variant(nameOrSql)); });
    if (err.failed() || !query) {
      errorText = u"Query error: " + (err.failed() ? err.last->description : std::u16string());
      return nullptr;
    }
  }
  auto parameters = query->GetParameters();
  for (int32_t i = 0; parameters && i < parameters->Count(); ++i) {
    auto p = parameters->Item(rt::Variant(i));
    if (!p) continue;
    const rt::Variant value = ResolveQueryParameters(p->Name, p->Type, cancelled);
    // The first cancel ends the loop, so later parameters are not asked for. The null result comes
    // with an empty errorText, which tells a cancel from a failure.
    if (cancelled) return nullptr;
    p->Value = value;
  }
  std::shared_ptr<objects::Recordset> rs;
  rt::Step(err, [&] {
    const rt::Variant opened = query->OpenRecordset(rt::Missing(), rt::Missing());
    rs = std::dynamic_pointer_cast<objects::Recordset>(opened.object());
  });
  if (err.failed()) {
    errorText = u"Cannot open query: " + err.last->description;
    return nullptr;
  }
  return rs;
}

}  // namespace classic
