/*
 * Runs one call statement by trying its forms in a fixed order, where the first match ends the
 * work: a stored macro, a method of an object, CreateQRCode, a declared procedure, MsgBox, a
 * procedure of the running module, then a built-in. What is left either raises 35 or does nothing.
 * The order decides what a name means, so a declared procedure hides a module procedure of the
 * same name. Arguments stay text until a form is chosen, and that form evaluates them.
 */
#include "vba/exec/call_statements.h"

#include <vector>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/function_calls.h"
#include "vba/eval/host_ui.h"
#include "vba/eval/names.h"
#include "vba/eval/operators.h"
#include "vba/eval/qr_code_writer.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/form_session.h"
#include "vba/exec/macro_runner.h"
#include "vba/exec/procedure_runner.h"
#include "vba/exec/write_guard.h"

namespace vba {

namespace {

using rt::CallKind;

// Evaluates the pieces from left to right, so side effects of the arguments happen in the order
// written.
std::vector<rt::Variant> EvaluatedPieces(std::u16string_view args) {
  std::vector<rt::Variant> values;
  for (const std::u16string& piece : SplitArgumentList(args)) values.push_back(EvalExpr(piece));
  return values;
}

// Words that stand as whole statements of the dialect and are no calls.
bool IsStatementWord(const std::u16string& upperName) {
  // Compared with an upper-cased name, so an entry has to be upper case to match. A listed word
  // that reaches the last check of ExecuteCallStatement is passed over without Call, and raises 35
  // with it.
  static constexpr std::u16string_view kWords[] = {
      u"REM",   u"RESUME", u"GOTO",  u"GOSUB",  u"RETURN",  u"STOP",    u"END",    u"BEEP",     u"EXIT",
      u"LOOP",  u"WEND",   u"NEXT",  u"RANDOMIZE", u"CLOSE", u"OPEN",   u"PRINT",  u"WRITE",    u"INPUT",
      u"LINE",  u"KILL",   u"MKDIR", u"RMDIR",  u"CHDIR",   u"CHDRIVE", u"ERASE",  u"LOAD",     u"UNLOAD",
      u"SENDKEYS", u"APPACTIVATE", u"NAME", u"FILECOPY", u"RESET", u"SETATTR", u"LSET", u"RSET", u"GET",
      u"PUT",   u"SEEK",   u"LOCK",  u"UNLOCK", u"WIDTH",   u"ERROR",   u"RAISEEVENT", u"OPTION", u"ELSE", u"DOEVENTS"};
  for (std::u16string_view w : kWords)
    if (upperName == w) return true;
  return false;
}

// Decides whether an unmatched statement without Call raises 35. Code units above 0x7F count as
// letters; a leading digit does not pass, so 2abc is no plain name.
bool IsPlainName(const std::u16string& name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                    c > 0x7F;
    if (!ok) return false;
  }
  return !(name[0] >= u'0' && name[0] <= u'9');
}

// The method call on an object target; false when there is no target.
bool MemberCall(const std::u16string& t) {
  const size_t p = t.find(u'.');
  // Without a dot, or with nothing before it, the statement is left to the later forms.
  if (p == std::u16string::npos || p < 1) return false;
  const std::u16string objName = rt::Trim(std::u16string_view(t).substr(0, p));
  const std::u16string member = rt::Trim(std::u16string_view(t).substr(p + 1));
  FormSessionState& session = FormSession();
  // Under the host UI a statement on Me ends in this block: it works on the session by control
  // name and needs no form object.
  if (session.HostUiEnabled && rt::UpperCase(objName) == u"ME") {
    const size_t q = member.find(u'.');
    if (q == std::u16string::npos || q < 1) return true;
    // Me.txtName.SetFocus arrives here as the member txtName.SetFocus and is split into the
    // control txtName and the action SETFOCUS.
    const std::u16string control = member.substr(0, q);
    const std::u16string action = rt::UpperCase(rt::Trim(std::u16string_view(member).substr(q + 1)));
    if (action == u"SETFOCUS") session.FocusControlName = control;
    else if (action == u"REQUERY") SetSessionControlValue(control, u"requery", rt::Variant(true), true);
    return true;
  }
  rt::Variant target;
  if (rt::UpperCase(objName) == u"CURRENTDB") {
    target = rt::Variant(GetCurrentDb());
  } else if (rt::Variant held = LookupVariable(objName); held.isObject()) {
    target = held;
  } else if (objName.find(u'(') != std::u16string::npos) {
    // Evaluated once: a source with side effects runs once.
    rt::Variant value = EvalExpr(objName);
    if (!value.isObject()) return false;
    target = std::move(value);
  } else {
    return false;
  }
  std::u16string method = member, args;
  // "Add NextId()" is the blank form: the method name never holds a blank.
  const size_t open = member.find(u'(');
  const size_t blankBefore = member.find(u' ');
  // Whichever comes first decides. "Add NextId()" has its blank at 3 and its parenthesis at 10, so
  // the parenthesis belongs to the argument; "Add(1, 2)" has its parenthesis at 3 and its blank at
  // 6, so the parentheses enclose the argument list.
  if (open != std::u16string::npos && member.back() == u')' && (blankBefore == std::u16string::npos || blankBefore > open)) {
    method = rt::Trim(std::u16string_view(member).substr(0, open));
    // Leaves out both parentheses: "Add(1, 2)" has size 9 and open 3, which leaves 4 characters,
    // "1, 2".
    args = member.substr(open + 1, member.size() - open - 2);
  } else if (const size_t blank = member.find(u' '); blank != std::u16string::npos) {
    method = rt::Trim(std::u16string_view(member).substr(0, blank));
    args = rt::Trim(std::u16string_view(member).substr(blank + 1));
  }
  const std::u16string m = rt::UpperCase(method);
  if (m == u"EXECUTE") {
    // The SQL text is evaluated first and the write check follows, so both can raise before the
    // database is touched.
    const std::u16string sql = EvalStringArgument(args);
    CheckInterpretedWrite();
    rt::CallMember(target, u"Execute", CallKind::Method, {rt::Variant(sql)});
    return true;
  }
  static constexpr std::u16string_view kPlain[] = {u"CLOSE",   u"MOVENEXT", u"MOVEPREVIOUS", u"MOVEFIRST", u"MOVELAST",
                                                  u"ADDNEW",  u"UPDATE",   u"DELETE",       u"REQUERY"};
  for (std::u16string_view plain : kPlain) {
    if (m != plain) continue;
    // Of these methods only the three that change records pass the write check; moving, closing
    // and requerying go straight to the object.
    if (m == u"ADDNEW" || m == u"UPDATE" || m == u"DELETE") CheckInterpretedWrite();
    rt::CallMember(target, method, CallKind::Method);
    return true;
  }
  if (m == u"ADD") {
    const std::vector<std::u16string> pieces = SplitArgumentList(args);
    // The order of the arguments depends on the object: a Collection takes the item and then an
    // optional key, other objects the key and then the item. Add 5, "k" gives a Collection the
    // item 5 under the key "k", and another object the item "k" under the key "5".
    if (target.object() && target.object()->TypeName() == u"Collection") {
      if (pieces.size() >= 2) {
        const rt::Variant item = EvalExpr(pieces[0]);
        rt::CallMember(target, u"Add", CallKind::Method, {item, rt::Variant(rt::ToText(EvalExpr(pieces[1])))});
      } else if (pieces.size() == 1) {
        rt::CallMember(target, u"Add", CallKind::Method, {EvalExpr(pieces[0])});
      }
    } else if (pieces.size() >= 2) {
      const rt::Variant key(rt::ToText(EvalExpr(pieces[0])));
      rt::CallMember(target, u"Add", CallKind::Method, {key, EvalExpr(pieces[1])});
    }
    return true;
  }
  if (m == u"REMOVE") {
    const std::vector<std::u16string> pieces = SplitArgumentList(args);
    // The key is handed over as text, the form in which Add passes its keys.
    if (!pieces.empty()) rt::CallMember(target, u"Remove", CallKind::Method, {rt::Variant(rt::ToText(EvalExpr(pieces[0])))});
    return true;
  }
  return true;
}

void QrCodeStatement(std::u16string_view args) {
  const std::vector<std::u16string> pieces = SplitArgumentList(args);
  // Content and path are both required; with fewer pieces nothing is evaluated or written.
  if (pieces.size() < 2) return;
  auto text = [&](size_t i, std::u16string_view fallback) {
    return rt::ToText(CoalesceValue(EvalExpr(pieces[i]), rt::Variant(fallback)));
  };
  const std::u16string content = text(0, u"");
  const std::u16string path = text(1, u"");
  // Size and level are optional: without a third piece the size is 8, without a fourth the level
  // is M.
  const int32_t pixels = pieces.size() >= 3 ? rt::CLng(rt::Val(text(2, u"8"))) : 8;
  const std::u16string level = pieces.size() >= 4 ? text(3, u"M") : u"M";
  WriteQrCode(content, path, pixels, level);
}

// Missing arguments become an empty prompt, 0 for the buttons and an empty title. Those present
// are evaluated before either kind of box opens.
void MsgBoxStatement(std::u16string_view args) {
  const std::vector<std::u16string> pieces = SplitArgumentList(args);
  const std::u16string prompt = pieces.empty() ? std::u16string() : rt::CStr(EvalExpr(pieces[0]));
  const int32_t buttons = pieces.size() >= 2 ? rt::ToLong(CoalesceValue(EvalExpr(pieces[1]), rt::Variant(int32_t{0}))) : 0;
  const std::u16string title = pieces.size() >= 3 ? rt::CStr(EvalExpr(pieces[2])) : std::u16string();
  const FormSessionState& s = FormSession();
  if (s.HostUiEnabled) HostUiCall(u"ui.msgBox", prompt, title, buttons, s.HostUiOperationId, u"");
  else NativeMsgBox(prompt, buttons, title);
}

}  // namespace

void ExecuteCallStatement(std::u16string_view statement) {
  std::u16string t = rt::Trim(statement);
  bool explicitCall = false;
  if (rt::UpperCase(t).starts_with(u"CALL ")) {
    t = rt::Trim(std::u16string_view(t).substr(5));
    explicitCall = true;
  }
  // The upper-cased copy serves to recognise prefixes; the text passed on is cut from t, which
  // keeps its case.
  const std::u16string u = rt::UpperCase(t);
  if (u.starts_with(u"MACRORUNNER.")) {
    // "MacroRunner." has 12 characters. Anything from a parenthesis on is dropped, so
    // MacroRunner.Daily() runs Daily.
    std::u16string name = t.substr(12);
    if (const size_t open = name.find(u'('); open != std::u16string::npos) name.resize(open);
    RunMacro(GetCurrentDb(), rt::Trim(name));
    return;
  }
  if (MemberCall(t)) return;
  std::u16string name, args;
  if (ParseCallForm(t, name, args)) {
    // name comes upper-cased
  } else if (const size_t blank = t.find(u' '); blank != std::u16string::npos) {
    // "Foo 1, 2" is cut at the first blank into the name Foo and the arguments "1, 2".
    name = rt::Trim(std::u16string_view(t).substr(0, blank));
    args = rt::Trim(std::u16string_view(t).substr(blank + 1));
  } else {
    name = t;
    args.clear();
  }
  const std::u16string upperName = rt::UpperCase(name);
  if (upperName == u"CREATEQRCODE") {
    QrCodeStatement(args);
    return;
  }
  if (IsDeclaredProcedure(name)) {
    InvokeDeclare(name, rt::Array::FromList(EvaluatedPieces(args)));
    return;
  }
  if (u.starts_with(u"MSGBOX ")) {
    // Only the form with a blank after the name comes here, cut after its 7 characters;
    // MsgBox("Hi") goes on to the steps below.
    MsgBoxStatement(std::u16string_view(t).substr(7));
    return;
  }
  const CallFrame* f = CurrentFrame();
  const std::u16string module = f ? f->ModuleSource : std::u16string();
  if (!module.empty() && FindProcedureHeader(module, name)) {
    // A call without arguments passes Empty, not an array of no elements.
    const rt::Variant values =
        rt::Trim(args).empty() ? rt::Variant() : rt::Variant(rt::Array::FromList(EvaluatedPieces(args)));
    RunProcedure(module, nullptr, name, values);
    return;
  }
  // A built-in called as a statement ("Call MsgBox(...)", "DoEvents") runs
  // as the function it is; its value is not used.
  if (FindBuiltin(upperName)) {
    // The statement is rebuilt as an expression, so a built-in Foo written as Foo 1, 2 is
    // evaluated as FOO(1, 2).
    if (!args.empty() || t.ends_with(u")")) EvalExpr(upperName + u"(" + args + u")");
    return;
  }
  // A call of a plain name that the module does not define is an error,
  // not a statement that silently does nothing.
  if (explicitCall || (IsPlainName(name) && !IsStatementWord(upperName))) {
    // "Foo 1" raises here when nothing defines Foo.
    rt::Raise(35, u"VbaInterpreter", u"Sub or Function not defined: " + name);
  }
}

}  // namespace vba
