#include "vba/exec/macro_runner.h"

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "vba/eval/host_ui.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/module_image.h"
#include "vba/exec/statement_text.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_docmd.h"

namespace vba {

namespace {

using rt::CallKind;

void LogMacroLine(const std::u16string& text) {
  std::u16string& log = FormSession().RunDebugLog;
  if (!log.empty()) log += u'\n';
  log += text;
}

rt::Variant OpenRows(const rt::ObjectPtr& db, const std::u16string& sql) {
  return rt::CallMember(rt::Variant(db), u"OpenRecordset", CallKind::Method, {rt::Variant(sql)});
}
bool AtEnd(const rt::Variant& rs) { return rt::ToBoolean(rt::CallMember(rs, u"EOF", CallKind::Get)); }
rt::Variant FieldValue(const rt::Variant& rs, int32_t i) {
  return rt::CallMember(rt::CallMember(rs, u"Fields", CallKind::Get, {rt::Variant(i)}), u"Value", CallKind::Get);
}
void CloseRows(const rt::Variant& rs) { rt::CallMember(rs, u"Close", CallKind::Method); }

std::vector<uint8_t> BytesOf(const rt::Variant& v) {
  if (v.isByteArray()) return v.bytes().bytes;
  return {};
}

uint32_t ReadLe32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// Element names the runner cannot follow: running their actions anyway
// would run both branches of a condition or every sub-macro at once.
bool HoldsStructure(std::u16string_view xml) {
  static constexpr std::u16string_view kElements[] = {u"<If", u"<ConditionalBlock", u"<Else", u"<SubMacro", u"<Group",
                                                      u"<Condition"};
  for (std::u16string_view e : kElements) {
    for (size_t at = FindNoCase(xml, e); at != std::u16string::npos; at = FindNoCase(xml, e, at + 1)) {
      const size_t after = at + e.size();
      if (after >= xml.size() || xml[after] == u'>' || xml[after] == u' ' || xml[after] == u'/' ||
          xml[after] == u'\n' || xml[after] == u'\r' || xml[after] == u'\t') {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::u16string DecodeXmlEntities(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(u';', i);
    if (semi == std::u16string_view::npos || semi - i > 12) {
      out += text[i];
      continue;
    }
    const std::u16string_view name = text.substr(i + 1, semi - i - 1);
    std::u16string decoded;
    if (name == u"amp") decoded = u"&";
    else if (name == u"lt") decoded = u"<";
    else if (name == u"gt") decoded = u">";
    else if (name == u"quot") decoded = u"\"";
    else if (name == u"apos") decoded = u"'";
    else if (name.size() >= 2 && name[0] == u'#') {
      const bool hex = name[1] == u'x' || name[1] == u'X';
      uint32_t code = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
        const char16_t c = name[k];
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) ok = false;
        else code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        if (code > 0x10FFFF) ok = false;
      }
      if (ok && code > 0) {
        if (code >= 0x10000) {
          code -= 0x10000;
          decoded += static_cast<char16_t>(0xD800 + (code >> 10));
          decoded += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
          decoded += static_cast<char16_t>(code);
        }
      }
    }
    if (decoded.empty()) {
      out += text[i];
      continue;
    }
    out += decoded;
    i = semi;
  }
  return out;
}

int32_t FindMacroId(std::span<const uint8_t> dirData, std::u16string_view name) {
  if (dirData.empty()) return -1;
  const size_t last = dirData.size() - 1;
  const std::u16string wanted = rt::Trim(name);
  size_t p = 4;
  while (p + 5 <= last) {
    const size_t length = dirData[p + 1];
    if (length <= 4 || p + 1 + length > last) break;
    std::u16string entry;
    const size_t nameEnd = p + length - 2;  // the name's L - 4 bytes end here
    for (size_t k = p + 2; k + 2 <= nameEnd; k += 2) {
      entry += static_cast<char16_t>(dirData[k] | (dirData[k + 1] << 8));
    }
    if (rt::TextEquals(rt::Trim(entry), wanted)) {
      // The whole 32-bit number, not only its first byte.
      return static_cast<int32_t>(ReadLe32(dirData, p + length - 2));
    }
    p += length + 2;
  }
  return -1;
}

std::u16string DecodeMacroBlob(std::span<const uint8_t> blob) {
  if (blob.size() < 16) return {};
  // The whole UTF-16 text: letters above U+007E stay part of names and
  // messages.
  std::u16string text = rt::Utf16LeDecode(blob.subspan(0, blob.size() & ~size_t{1}));
  std::u16string kept;
  for (char16_t c : text)
    if (c >= 32 || c == 9 || c == 10 || c == 13) kept += c;
  size_t start = FindNoCase(kept, u"<?xml");
  if (start == std::u16string::npos) start = FindNoCase(kept, u"<UserInterfaceMacro");
  if (start == std::u16string::npos) return {};
  const std::u16string_view closing = u"</UserInterfaceMacro>";
  const size_t end = FindNoCase(kept, closing, start);
  return end == std::u16string::npos ? kept.substr(start) : kept.substr(start, end + closing.size() - start);
}

std::u16string LoadMacroXml(const rt::ObjectPtr& db, std::u16string_view name) {
  if (!db) return {};
  rt::ErrState ignored;
  return rt::StepOr(ignored, std::u16string(), [&]() -> std::u16string {
    rt::Variant rs = OpenRows(db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'Scripts';");
    if (!rs.isObject() || rs.isNothing()) return {};
    if (AtEnd(rs)) {
      CloseRows(rs);
      return {};
    }
    const int32_t scriptsId = rt::ToLong(FieldValue(rs, 0));
    CloseRows(rs);
    const std::u16string scripts = rt::IntToText(scriptsId);
    rs = OpenRows(db, u"SELECT [Name], [Lv] FROM [MSysAccessStorage] WHERE [ParentId] = " + scripts + u";");
    if (!rs.isObject() || rs.isNothing()) return {};
    int32_t folder = -1;
    while (!AtEnd(rs)) {
      const rt::Variant lv = FieldValue(rs, 1);
      if (FindNoCase(rt::CStr(FieldValue(rs, 0)), u"DirData") != std::u16string::npos && !lv.isNull()) {
        folder = FindMacroId(BytesOf(lv), name);
        if (folder >= 0) break;
      }
      rt::CallMember(rs, u"MoveNext", CallKind::Method);
    }
    CloseRows(rs);
    if (folder < 0) return {};
    rs = OpenRows(db, u"SELECT b.[Lv] FROM [MSysAccessStorage] f INNER JOIN [MSysAccessStorage] b ON f.[Id] = "
                      u"b.[ParentId] WHERE f.[ParentId] = " +
                          scripts + u" AND f.[Name] = '" + rt::IntToText(folder) + u"' AND b.[Name] = 'Blob';");
    if (!rs.isObject() || rs.isNothing()) return {};
    if (AtEnd(rs)) {
      CloseRows(rs);
      return {};
    }
    const std::vector<uint8_t> blob = BytesOf(FieldValue(rs, 0));
    CloseRows(rs);
    return DecodeMacroBlob(blob);
  });
}

std::u16string GetMacroArgument(std::u16string_view actionXml, std::u16string_view argumentName) {
  const std::u16string opening = u"<Argument Name=\"" + std::u16string(argumentName) + u"\"";
  const size_t at = FindNoCase(actionXml, opening);
  if (at == std::u16string::npos) return {};
  const size_t gt = actionXml.find(u'>', at);
  if (gt == std::u16string::npos || actionXml[gt - 1] == u'/') return {};
  const size_t close = FindNoCase(actionXml, u"</Argument>", gt);
  if (close == std::u16string::npos) return {};
  return DecodeXmlEntities(rt::Trim(actionXml.substr(gt + 1, close - gt - 1)));
}

bool WalkMacroXml(std::u16string_view xml) {
  if (HoldsStructure(xml)) return false;
  rt::ErrState failed;
  return rt::Step(failed, [&] {
    size_t pos = 0;
    while (pos < xml.size()) {
      const size_t a = FindNoCase(xml, u"<Action", pos);
      if (a == std::u16string::npos) return;
      const size_t gt = xml.find(u'>', a);
      if (gt == std::u16string::npos) return;
      const size_t n = FindNoCase(xml, u"Name=\"", a);
      if (n == std::u16string::npos || n > gt) {
        pos = gt + 1;
        continue;
      }
      const size_t q = xml.find(u'"', n + 6);
      if (q == std::u16string::npos || q > gt) {
        pos = gt + 1;
        continue;
      }
      const std::u16string actionName = DecodeXmlEntities(xml.substr(n + 6, q - n - 6));
      std::u16string_view actionXml;
      if (xml[gt - 1] == u'/') {
        pos = gt + 1;
      } else if (const size_t e = FindNoCase(xml, u"</Action>", gt); e != std::u16string::npos) {
        actionXml = xml.substr(gt + 1, e - gt - 1);
        pos = e + 9;
      } else {
        actionXml = xml.substr(gt + 1);
        pos = xml.size();
      }
      RunMacroXmlAction(actionName, actionXml);
    }
  });
}

void RunMacroXmlAction(std::u16string_view actionName, std::u16string_view actionXml) {
  const std::u16string action = rt::LowerCase(rt::Trim(actionName));
  const std::shared_ptr<RuntimeDoCmd> docmd = NewDoCmd();
  rt::ErrState ignored;
  auto arg = [&](std::u16string_view n) { return GetMacroArgument(actionXml, n); };
  if (action == u"closewindow" || action == u"close") {
    std::u16string name = arg(u"ObjectName");
    if (name.empty()) name = arg(u"WindowName");
    rt::Step(ignored, [&] { docmd->Close(-1, name, 0); });
  } else if (action == u"openform") {
    rt::Step(ignored, [&] {
      docmd->OpenForm(arg(u"FormName"), 0, u"", arg(u"WhereCondition"), -1, 0, rt::Variant(arg(u"OpenArgs")));
    });
  } else if (action == u"openquery") {
    rt::Step(ignored, [&] { docmd->OpenQuery(arg(u"QueryName"), 0, 1); });
  } else if (action == u"openreport") {
    rt::Step(ignored, [&] { docmd->OpenReport(arg(u"ReportName"), 2, u"", u"", 0, rt::Missing()); });
  } else if (action == u"runsql") {
    docmd->RunSQL(arg(u"SQLStatement"), true);  // the engine's error reaches the caller
  } else if (action == u"msgbox") {
    rt::Step(ignored, [&] { NativeMsgBox(arg(u"Message"), 0, arg(u"Title")); });
  } else if (action == u"gotorecord") {
    docmd->GoToRecord(-1, u"", 1, 1);
  } else if (action == u"gotocontrol") {
    docmd->GoToControl(arg(u"ControlName"));
  } else if (action == u"requery") {
    docmd->Requery(arg(u"ControlName"));
  } else if (action == u"setwarnings") {
    const std::u16string v = rt::LowerCase(arg(u"WarningsOn"));
    docmd->SetWarnings(v == u"true" || v == u"yes" || v == u"-1");
  } else if (action == u"runcode") {
    const std::u16string function = arg(u"FunctionName");
    // The procedure is looked for in the module whose code runs the macro.
    const CallFrame* f = CurrentFrame();
    if (!function.empty() && f && f->Image) {
      rt::Step(ignored, [&] { RunProcedure(f->Image->text, nullptr, function, rt::Variant()); });
    }
  } else if (action == u"searchforrecord") {
    const std::u16string where = arg(u"WhereCondition");
    const rt::ObjectPtr form = GetScreenObject().ActiveForm;
    if (form && !where.empty()) {
      rt::Step(ignored, [&] {
        rt::CallMember(rt::Variant(form), u"Filter", CallKind::Let, {rt::Variant(where)});
        rt::CallMember(rt::Variant(form), u"FilterOn", CallKind::Let, {rt::Variant(true)});
      });
    }
  }
}

bool IsMacroActionWord(std::u16string_view word) {
  static constexpr std::u16string_view kWords[] = {u"closewindow", u"close",   u"openform",    u"openquery",
                                                   u"openreport",  u"runsql",  u"msgbox",      u"requery",
                                                   u"gotocontrol", u"setwarnings", u"runcode", u"gotorecord"};
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  for (std::u16string_view k : kWords)
    if (w == k) return true;
  return false;
}

void RunMacroLine(std::u16string_view word, std::u16string_view argumentText) {
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  const std::u16string a = rt::Trim(argumentText);
  const std::shared_ptr<RuntimeDoCmd> docmd = NewDoCmd();
  if (w == u"runsql") {
    docmd->RunSQL(a, true);  // the engine's error reaches the caller
    return;
  }
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    if (w == u"closewindow" || w == u"close") docmd->Close(-1, u"", 0);
    else if (w == u"openform") docmd->OpenForm(a, 0, u"", u"", -1, 0, rt::Missing());
    else if (w == u"openquery") docmd->OpenQuery(a, 0, 0);
    else if (w == u"openreport") docmd->OpenReport(a, 0, u"", u"", 0, rt::Missing());
    else if (w == u"msgbox") NativeMsgBox(a, 0, u"Quorindale Studio");
    else if (w == u"requery") docmd->Requery(a);
    else if (w == u"gotocontrol") docmd->GoToControl(a);
  });
}

bool RunMacro(const rt::ObjectPtr& db, std::u16string_view name) {
  // The macro's RunSQL actions run on the database the macro comes from when
  // no run has handed one over.
  struct DatabaseScope {
    bool set = false;
    explicit DatabaseScope(const rt::ObjectPtr& db) {
      if (db && !FormSession().InterpreterDatabase) {
        FormSession().InterpreterDatabase = db;
        set = true;
      }
    }
    ~DatabaseScope() {
      if (set) FormSession().InterpreterDatabase.reset();
    }
    DatabaseScope(const DatabaseScope&) = delete;
    DatabaseScope& operator=(const DatabaseScope&) = delete;
  } scope(db);
  rt::ErrState failed;
  return rt::StepOr(failed, false, [&] {
    const std::u16string xml = LoadMacroXml(db, name);
    if (!xml.empty()) {
      if (HoldsStructure(xml)) {
        LogMacroLine(u"Macro " + rt::Trim(name) + u" not run: it holds conditions, sub-macros or groups.");
        return false;
      }
      return WalkMacroXml(xml);
    }
    const std::u16string trimmed = rt::Trim(name);
    const size_t blank = trimmed.find(u' ');
    const std::u16string word = trimmed.substr(0, blank);
    if (word.empty() || !IsMacroActionWord(word)) return false;
    RunMacroLine(word, trimmed.size() > word.size() ? std::u16string_view(trimmed).substr(word.size()) : u"");
    return true;
  });
}

}  // namespace vba
