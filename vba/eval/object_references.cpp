/*
 * Finds the value of a reference by trying one reading after another until one claims the text.
 * Each helper returns true once it has set the result, and false to let the next one try, so the
 * order in ResolveObjectReference is the order of precedence: Forms, TempVars and Me, then
 * controls of the current form, variables, the bang and dot forms, and calls last. Names are
 * looked up in the run's scopes, members are reached by late binding, and arguments go back
 * through the expression evaluator.
 */
#include "vba/eval/object_references.h"

#include <vector>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/function_calls.h"
#include "vba/eval/names.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/objects/runtime_forms.h"
#include "vba/objects/runtime_tempvars.h"

namespace vba {

namespace {

using rt::CallKind;

bool StartsWithUpper(const std::u16string& upper, std::u16string_view prefix) { return upper.starts_with(prefix); }

// The control of the form's Controls collection, or Nothing.
rt::Variant FormControl(const rt::ObjectPtr& form, std::u16string_view name) {
  const rt::Variant controls = rt::CallMember(rt::Variant(form), u"Controls", CallKind::Get);
  // Callers tell a found control from a missing one with IsSomeObject, so the collection's Item
  // has to give Nothing, not raise, for an unknown name.
  return rt::CallMember(controls, u"Item", CallKind::Get, {rt::Variant(name)});
}

// Both tests are needed, because a variant can be of the object kind and still hold Nothing.
bool IsSomeObject(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

// Step 16: Forms!Form!Control.
bool FormsReference(const std::u16string& e, rt::Variant& result) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // Cuts the text at each bang: Forms!Orders!Total gives Forms, Orders and Total. The last part
  // runs to the end of the text.
  while (true) {
    const size_t bang = e.find(u'!', start);
    parts.push_back(std::u16string_view(e).substr(start, bang == std::u16string::npos ? std::u16string::npos : bang - start));
    if (bang == std::u16string::npos) break;
    start = bang + 1;
  }
  // Forms!Orders has two parts and names no control, so it is left to the later readings.
  if (parts.size() < 3) return false;
  // Parts after the third are ignored: Forms!Orders!Total!Extra reads Total.
  result = GetFormControlValue(parts[1], parts[2]);
  return true;
}

// Step 18: Me!Control, Me.Control, Me.Control.Property and the form's own
// properties.
bool MeReference(const std::u16string& e, rt::Variant& result) {
  // "Me!" and "Me." are both three characters long, so one cut serves both.
  const std::u16string rest = e.substr(3);
  // Under the host context the values come from the session state and the form object is not
  // asked. This branch claims every Me reference, so an unknown control gives Empty and no later
  // reading is tried.
  if (FormSession().HostUiEnabled) {
    const size_t dot = rest.find(u'.');
    // Me.txtName.Enabled leaves txtName.Enabled, which splits into the control txtName and the
    // property Enabled. Without a dot the control's value is read.
    if (dot != std::u16string::npos && dot > 0) {
      result = ControlPropertyByName(std::u16string_view(rest).substr(0, dot), std::u16string_view(rest).substr(dot + 1));
    } else {
      result = ControlPropertyByName(rest, u"value");
    }
    return true;
  }
  const rt::ObjectPtr& form = Scopes().CurrentFormObject;
  if (!form) return false;
  const std::u16string upper = rt::UpperCase(rest);
  static constexpr std::u16string_view kFormProperties[] = {u"FILTER", u"FILTERON", u"ORDERBY", u"CAPTION"};
  // These names are tried before the controls, so a control called Caption is hidden by the form's
  // own property.
  for (std::u16string_view p : kFormProperties) {
    if (upper == p) {
      result = rt::CallMember(rt::Variant(form), p, CallKind::Get);
      return true;
    }
  }
  const rt::Variant control = FormControl(form, rest);
  // Neither a listed property nor a control: the text goes on to the later readings.
  if (!IsSomeObject(control)) return false;
  result = rt::CallMember(control, u"Value", CallKind::Get);
  return true;
}

// Step 21: rs!Field, the field of the current row of a recordset variable.
bool BangField(const std::u16string& e, rt::Variant& result) {
  const size_t bang = e.find(u'!');
  // A blank anywhere rules this form out, so rs!Unit Price is not read as a field.
  if (bang == std::u16string::npos || bang == 0 || e.find(u' ') != std::u16string::npos) return false;
  const rt::Variant holder = LookupVariable(std::u16string_view(e).substr(0, bang));
  if (!IsSomeObject(holder)) return false;
  const rt::Variant field(e.substr(bang + 1));
  rt::ErrState ignored;
  // A missing field or any other error raised here becomes Empty, and the reference still counts
  // as resolved.
  result = rt::StepOr(ignored, rt::Variant(), [&] {
    const rt::Variant f = rt::CallMember(holder, u"Fields", CallKind::Get, {field});
    return rt::CallMember(f, u"Value", CallKind::Get);
  });
  return true;
}

// Step 22a item 1: obj.Method(arguments) for OpenRecordset, Exists and Item.
bool MemberMethod(const rt::Variant& object, const std::u16string& member, rt::Variant& result) {
  const size_t open = member.find(u'(');
  // The first opening bracket and a closing one at the very end delimit the arguments.
  // OpenRecordset(t).RecordCount does not end in a bracket and so is no method form.
  if (open == std::u16string::npos || member.back() != u')') return false;
  const std::u16string method = rt::UpperCase(rt::Trim(std::u16string_view(member).substr(0, open)));
  const std::vector<std::u16string> args =
      SplitArgumentList(std::u16string_view(member).substr(open + 1, member.size() - open - 2));
  if (args.empty()) return false;
  if (method == u"OPENRECORDSET") {
    // Just the first argument is passed on, evaluated as text: SQL or a table name.
    result = rt::CallMember(object, u"OpenRecordset", CallKind::Method, {rt::Variant(EvalStringArgument(args[0]))});
    return true;
  }
  if (method == u"EXISTS") {
    // The key is turned into text before the lookup, while Item below passes its argument as
    // evaluated, so a number can serve as a position there.
    const rt::Variant key(rt::ToText(EvalExpr(args[0])));
    result = rt::Variant(rt::ToBoolean(rt::CallMember(object, u"Exists", CallKind::Method, {key})));
    return true;
  }
  if (method == u"ITEM") {
    result = rt::CallMember(object, u"Item", CallKind::Get, {EvalExpr(args[0])});
    return true;
  }
  return false;
}

// Step 22a: obj.Member of an object variable or of CurrentDb.
bool DotMember(const std::u16string& e, rt::Variant& result) {
  const size_t dot = e.find(u'.');
  if (dot == std::u16string::npos || dot == 0) return false;
  const std::u16string_view objectName = std::u16string_view(e).substr(0, dot);
  const std::u16string member = e.substr(dot + 1);
  // CURRENTDB is tested first, so a variable of that name is not consulted. With no database open
  // the object is Nothing and the reading is given up.
  const rt::Variant object = rt::UpperEquals(objectName, u"CURRENTDB") ? rt::Variant(GetCurrentDb())
                                                                     : LookupVariable(objectName);
  if (!IsSomeObject(object)) return false;

  // The method forms and Fields(...) run outside the StepOr below, so their errors reach the
  // caller.
  if (MemberMethod(object, member, result)) return true;

  const std::u16string upper = rt::UpperCase(member);
  if (upper.size() > 7 && upper.starts_with(u"FIELDS(") && upper.back() == u')') {
    // The prefix "FIELDS(" takes 7 characters and the closing bracket one: Fields(0) has 9, so 9 -
    // 8 = 1 character, the "0", is evaluated.
    const rt::Variant index = EvalExpr(std::u16string_view(member).substr(7, member.size() - 8));
    result = rt::CallMember(rt::CallMember(object, u"Fields", CallKind::Get, {index}), u"Value", CallKind::Get);
    return true;
  }

  rt::ErrState ignored;
  result = rt::StepOr(ignored, rt::Variant(), [&] {
    if (upper == u"COUNT") return rt::Variant(rt::ToLong(rt::CallMember(object, u"Count", CallKind::Get)));
    // RecordCount, EOF, BOF, Name and every other member: a property read
    // without arguments of the member named by the whole text.
    return rt::CallMember(object, member, CallKind::Get);
  });
  return true;
}

// Step 22b: name(arguments).
bool CallReference(const std::u16string& e, rt::Variant& result) {
  std::u16string name, argumentText;
  if (!ParseCallForm(e, name, argumentText)) return false;
  // These two names skip the variable lookup and with it the retry below.
  if (name == u"CURRENTDB" || name == u"CREATEOBJECT") {
    result = EvalFunctionCall(name, argumentText);
    return true;
  }
  if (IsSomeObject(LookupVariable(name))) {
    // An object indexed by its default member: a first failure is retried
    // once without suppression, so that a lasting error reaches the caller.
    try {
      result = EvalFunctionCall(name, argumentText);
    } catch (const rt::Error&) {
      // The argument text is handed over a second time, so a call inside the arguments may run
      // twice.
      result = EvalFunctionCall(name, argumentText);
    }
    return true;
  }
  result = EvalFunctionCall(name, argumentText);
  return true;
}

}  // namespace

bool ResolveObjectReference(const std::u16string& e, rt::Variant& result) {
  // The upper-case copy serves only to test the prefixes; the helpers get the text as written.
  const std::u16string upper = rt::UpperCase(e);
  if (StartsWithUpper(upper, u"FORMS!") && FormsReference(e, result)) return true;
  if (StartsWithUpper(upper, u"TEMPVARS!")) {
    // "TEMPVARS!" is 9 characters long. The reference is settled here whatever value comes back.
    result = GetTempVarValue(std::u16string_view(e).substr(9));
    return true;
  }
  if ((StartsWithUpper(upper, u"ME!") || StartsWithUpper(upper, u"ME.")) && MeReference(e, result)) return true;

  // The controls are tried before the variables, so a control Total hides a variable Total.
  if (const rt::ObjectPtr& form = Scopes().CurrentFormObject) {
    const rt::Variant control = FormControl(form, e);
    if (IsSomeObject(control)) {
      result = rt::CallMember(control, u"Value", CallKind::Get);
      return true;
    }
  }

  const rt::Variant v = LookupVariable(e);
  // A variable holding Empty looks the same as an unknown name, so its text goes on to the
  // readings below.
  if (!v.isEmpty()) {
    result = v;
    return true;
  }

  // The bang form is tried before the dot form: when rs holds an object, rs!A.B asks for a field
  // called A.B.
  if (BangField(e, result)) return true;
  if (DotMember(e, result)) return true;
  return CallReference(e, result);
}

}  // namespace vba
