/*
 * Stores values at the targets of interpreted assignments and classifies the text on both sides of
 * the "=". FindAssignmentPosition locates the split, IsObjectExpression judges the source text,
 * and AssignObjectTarget tries its rules in a fixed order, returning at the first that fits, with
 * SetVariable as the last resort. The results land in the current call frame, the module-level
 * store, the form session or a late-bound object. A current frame must exist before a variable can
 * be stored.
 */
#include "vba/exec/assignments.h"

#include <array>
#include <vector>

#include "automation/conv.h"
#include "automation/dictionary.h"
#include "automation/dispatch.h"
#include "platform/win_pal.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/eval/operators.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/statement_text.h"
#include "vba/objects/runtime_form.h"
#include "vba/objects/runtime_tempvars.h"

namespace vba {

namespace {

using rt::CallKind;

bool HoldsObject(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

// ReturnFlag records that a result was assigned, which the value alone could not show when it is
// Empty.
void StoreReturnValue(CallFrame& f, const rt::Variant& value) {
  f.ReturnValue = value;
  f.ReturnFlag = true;
}

// Me!x and Me.x under the host UI context: the form-session state.
void AssignSessionControl(const std::u16string& rest, const rt::Variant& value) {
  const size_t dot = rest.find(u'.');
  // Without a dot, or with one in first place, the whole text names the control and its value
  // property is set.
  if (dot == std::u16string::npos || dot == 0) {
    SetSessionControlValue(rest, u"value", value, true);
    return;
  }
  const std::u16string control = rest.substr(0, dot);
  const std::u16string property = rest.substr(dot + 1);
  const std::u16string upper = rt::UpperCase(property);
  if (upper.starts_with(u"SELECTED(") && upper.ends_with(u")")) {
    // "Selected(" has 9 characters and the closing parenthesis one more, so "Selected(2)" with its
    // 11 characters yields substr(9, 1), the text "2". The index is evaluated before the value is
    // tested, so its errors surface even when the value is False.
    const rt::Variant index(rt::ToLong(EvalExpr(std::u16string_view(property).substr(9, property.size() - 10))));
    // Only a True value moves the selection; False leaves both index properties as they were.
    if (!rt::ToBoolean(value)) return;
    SetSessionControlValue(control, u"selectedindex", index, true);
    SetSessionControlValue(control, u"listindex", index, true);
    return;
  }
  SetSessionControlValue(control, property, value, true);
}

// Me!x and Me.x on the current runtime form: six form properties, else a
// control of that whole name.
void AssignCurrentForm(const rt::ObjectPtr& form, const std::u16string& rest, const rt::Variant& value) {
  const rt::Variant target(form);
  const std::u16string upper = rt::UpperCase(rest);
  auto requery = [&] { rt::CallMember(target, u"Requery", CallKind::Method); };
  if (upper == u"FILTER" || upper == u"ORDERBY" || upper == u"CAPTION") {
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(rt::ToText(value))});
  } else if (upper == u"FILTERON" || upper == u"ORDERBYON") {
    const bool on = rt::ToBoolean(value);
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(on)});
    // Switching a filter or sort order off sets the property without a requery; a new record
    // source below is always followed by one.
    if (on) requery();
  } else if (upper == u"RECORDSOURCE") {
    rt::CallMember(target, upper, CallKind::Let, {rt::Variant(rt::ToText(value))});
    requery();
  } else {
    const rt::Variant control = rt::CallMember(rt::CallMember(target, u"Controls", CallKind::Get), u"Item",
                                               CallKind::Get, {rt::Variant(rest)});
    if (HoldsObject(control)) rt::AssignMember(control, u"Value", {}, value);
  }
}

// Gives at least one part, and an empty one where two bangs meet: "Forms!F!C" becomes "Forms", "F"
// and "C".
std::vector<std::u16string> SplitAtBangs(const std::u16string& t) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (true) {
    const size_t bang = t.find(u'!', start);
    parts.push_back(t.substr(start, bang == std::u16string::npos ? std::u16string::npos : bang - start));
    if (bang == std::u16string::npos) return parts;
    start = bang + 1;
  }
}

// The index goes through its text form and Val, with Null or Empty counting as 0, before CLng
// makes it a whole number.
int32_t IndexOf(const std::u16string& text) {
  return rt::CLng(rt::Val(rt::ToText(CoalesceValue(EvalExpr(text), rt::Variant(u"0")))));
}

// arr(i[, j]) = v and obj(key) = v; false when the variable is neither.
bool AssignIndexed(const std::u16string& t, const rt::Variant& value) {
  std::u16string name, argumentText;
  if (!ParseCallForm(t, name, argumentText)) return false;
  const std::u16string varName = rt::Trim(std::u16string_view(t).substr(0, t.find(u'(')));
  const std::vector<std::u16string> args = SplitArgumentList(argumentText);
  rt::Variant held = LookupVariable(varName);
  // Byte arrays are kept out of the element store. An array without an index is refused too, and
  // the caller then goes on to its next rule.
  if (held.isArray() && !held.isByteArray()) {
    if (args.empty()) return false;
    rt::Array& a = held.mutableArray();
    if (args.size() == 1) {
      a.at(IndexOf(args[0])) = value;
    } else {
      const std::array<int32_t, 2> idx{IndexOf(args[0]), IndexOf(args[1])};
      a.at(idx) = value;
    }
    // The element was changed in held, so the array is stored back under its name; SetVariable
    // picks the local or the module-level store.
    SetVariable(varName, held, false);
    return true;
  }
  if (HoldsObject(held) && !args.empty()) {
    // The key is passed as text, so obj(5) = v reaches Item with "5".
    rt::AssignMember(held, u"Item", {rt::Variant(rt::ToText(EvalExpr(args[0])))}, value);
    return true;
  }
  return false;
}

}  // namespace

void SetVariable(std::u16string_view name, const rt::Variant& value, bool localOnly) {
  InterpreterScopes& s = Scopes();
  if (s.CallDepth < 0) s.CallDepth = 0;
  CallFrame* f = CurrentFrame();
  if (!f) rt::Raise(1002, u"VbaInterpreter", u"Out of stack space in VBA interpreter");
  if (!f->Locals) f->Locals = platform::NewDictionary();
  // Keys are trimmed and in lower case, which makes variable names case-insensitive. Any other
  // access to these dictionaries must form its keys the same way.
  const std::u16string keyText = rt::LowerCase(rt::Trim(name));
  const rt::Variant key(keyText);
  // An existing local hides a module-level variable of the same name. For other names the module's
  // declarations and the values already in the global store decide.
  if (!localOnly && !f->Locals->Exists(key)) {
    const bool moduleLevel = (s.ModuleVariableNames && s.ModuleVariableNames->Exists(key)) ||
                             (s.GlobalVariables && s.GlobalVariables->Exists(key));
    if (moduleLevel) {
      if (!s.GlobalVariables) s.GlobalVariables = platform::NewDictionary();
      s.GlobalVariables->SetItem(key, value);
      return;
    }
  }
  f->Locals->SetItem(key, value);
  // ProcName is kept in lower case by PushFrame, so it can be compared with the key directly.
  if (!f->ProcName.empty() && f->ProcName == keyText) StoreReturnValue(*f, value);
}

void AssignObjectTarget(std::u16string_view target, const rt::Variant& value) {
  const std::u16string t = ExpandWithPrefix(rt::Trim(target));
  const std::u16string upper = rt::UpperCase(t);
  InterpreterScopes& s = Scopes();
  // 2. The running function's own name.
  if (CallFrame* f = CurrentFrame(); f && !f->ProcName.empty() && rt::LowerCase(t) == f->ProcName) {
    StoreReturnValue(*f, value);
    return;
  }
  // 3. Me!x and Me.x.
  if (upper.starts_with(u"ME!") || upper.starts_with(u"ME.")) {
    const std::u16string rest = t.substr(3);
    // The host UI state takes precedence over the current form. With neither present, the target
    // falls through to the later rules.
    if (FormSession().HostUiEnabled) {
      AssignSessionControl(rest, value);
      return;
    }
    if (s.CurrentFormObject) {
      AssignCurrentForm(s.CurrentFormObject, rest, value);
      return;
    }
  }
  // 4. Forms!Form!Control.
  if (upper.starts_with(u"FORMS!")) {
    const std::vector<std::u16string> parts = SplitAtBangs(t);
    // Needs both a form and a control part; "Forms!F" alone has two parts and goes on to the rules
    // below.
    if (parts.size() >= 3) {
      CreateFormObjects(parts[1], parts[2], value);
      return;
    }
  }
  // 5. TempVars!Name.
  if (upper.starts_with(u"TEMPVARS!")) {
    GetRuntimeTempVars()->Add(std::u16string_view(t).substr(9), value);
    return;
  }
  // 6. A control of the current form, before any variable of that name.
  if (s.CurrentFormObject) {
    const rt::Variant controls = rt::CallMember(rt::Variant(s.CurrentFormObject), u"Controls", CallKind::Get);
    // The whole target text serves as the control name. When Item gives no object, the search
    // continues with the next rule.
    const rt::Variant control = rt::CallMember(controls, u"Item", CallKind::Get, {rt::Variant(t)});
    if (HoldsObject(control)) {
      rt::AssignMember(control, u"Value", {}, value);
      return;
    }
  }
  // 7. rs!Field of a recordset variable.
  if (const size_t bang = t.find(u'!'); bang != std::u16string::npos && bang > 0 && t.find(u' ') == std::u16string::npos) {
    const rt::Variant holder = LookupVariable(t.substr(0, bang));
    if (HoldsObject(holder)) {
      const rt::Variant field =
          rt::CallMember(holder, u"Fields", CallKind::Get, {rt::Variant(t.substr(bang + 1))});
      rt::AssignMember(field, u"Value", {}, value);
      return;
    }
  }
  // 8. arr(i) and obj(key).
  if (AssignIndexed(t, value)) return;
  // 9. A variable.
  SetVariable(t, value, false);
}

// The "=" is searched in the untrimmed line, so the result fits the caller's own text: "x = 1"
// gives 3. Text inside quotes is passed over, and a doubled quote flips the flag twice, leaving it
// as it was.
int32_t FindAssignmentPosition(std::u16string_view line) {
  const std::u16string u = rt::UpperCase(rt::Trim(line));
  if (u.starts_with(u"MSGBOX ") || u.starts_with(u"DEBUG.PRINT ") || u.starts_with(u"CALL ")) return 0;
  bool quoted = false;
  int32_t depth = 0;
  size_t eq = std::u16string_view::npos;
  for (size_t i = 0; i < line.size() && eq == std::u16string_view::npos; ++i) {
    const char16_t c = line[i];
    if (c == u'"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == u'(') ++depth;
    else if (c == u')') depth = depth > 0 ? depth - 1 : 0;
    else if (c == u'=' && depth == 0) eq = i;
  }
  if (eq == std::u16string_view::npos) return 0;
  std::u16string target = rt::Trim(line.substr(0, eq));
  // The order of the two keywords matters: Let is taken off first, then Set. The cut of 4 covers
  // either keyword with its blank.
  for (std::u16string_view keyword : {std::u16string_view(u"LET "), std::u16string_view(u"SET ")}) {
    if (rt::UpperCase(target).starts_with(keyword)) target = rt::Trim(std::u16string_view(target).substr(4));
  }
  if (target.empty()) return 0;
  // "If a = b Then" has the target "If a", whose blank rules it out, and so does "Foo x:=1". In
  // "a(1, 2) = 3" the blank lies inside parentheses, so the line counts and gives 9.
  depth = 0;
  for (char16_t c : target) {
    if (c == u'(') ++depth;
    else if (c == u')') depth = depth > 0 ? depth - 1 : 0;
    else if (c == u' ' && depth == 0) return 0;
  }
  return static_cast<int32_t>(eq) + 1;
}

bool IsObjectExpression(std::u16string_view expression) {
  const std::u16string u = rt::UpperCase(rt::Trim(expression));
  if (u == u"NOTHING" || u.starts_with(u"NEW ") || u == u"CURRENTDB" || u == u"CURRENTDB()") return true;
  // This test comes before the one for blanks because the arguments of OpenRecordset, such as an
  // SQL text, often contain them.
  if (u.starts_with(u"CREATEOBJECT(") || u.find(u".OPENRECORDSET(") != std::u16string::npos) return true;
  const bool blank = u.find(u' ') != std::u16string::npos;
  if (blank) return false;
  const std::u16string t = rt::Trim(expression);
  // Looks at the variable before the parenthesis, without evaluating the call: rs(0) counts as an
  // object when rs holds one, whatever its item is.
  if (const size_t open = t.find(u'('); open != std::u16string::npos) {
    return LookupVariable(t.substr(0, open)).isObject();
  }
  if (u.find(u'.') == std::u16string::npos && u.find(u'!') == std::u16string::npos) {
    return LookupVariable(t).isObject();
  }
  // A path with a dot or bang that matched no earlier case is treated as a value.
  return false;
}

// The source runs once: an object source keeps whatever its single
// evaluation gives, so a source with side effects (a created object, a
// called function) never runs twice.
void EvalObjectExpression(std::u16string_view expression, rt::Variant& destination) {
  destination = EvalExpr(expression);
}

}  // namespace vba
