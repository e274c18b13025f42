/*
 * Finds a macro in the database's storage table, reads its XML into a tree of elements and walks
 * that tree, carrying out each action through the session's DoCmd, message box, TempVars or
 * procedure runner. RunMacro is the entry by name: LoadMacroXml goes from the directory stream to
 * the folder number to the blob, and RunMacroXml parses the text and runs it. A name with no
 * stored document falls back to one action line. The parsed tree must outlive the run, because the
 * walk holds plain pointers and spans into it. A MacroRun carries the scopes, the name used in
 * errors and the stop flag through the nested lists.
 */
#include "vba/exec/macro_runner.h"

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "engine/rows/stored_values.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/host_ui.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/module_image.h"
#include "vba/exec/statement_text.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/objects/runtime_tempvars.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

using rt::CallKind;

rt::Variant OpenRows(const rt::ObjectPtr& db, const std::u16string& sql) {
  return rt::CallMember(rt::Variant(db), u"OpenRecordset", CallKind::Method, {rt::Variant(sql)});
}
bool AtEnd(const rt::Variant& rs) { return rt::ToBoolean(rt::CallMember(rs, u"EOF", CallKind::Get)); }
rt::Variant FieldValue(const rt::Variant& rs, int32_t i) {
  return rt::CallMember(rt::CallMember(rs, u"Fields", CallKind::Get, {rt::Variant(i)}), u"Value", CallKind::Get);
}
void CloseRows(const rt::Variant& rs) { rt::CallMember(rs, u"Close", CallKind::Method); }

// Empty for a value that is no byte array; FindMacroId and DecodeMacroBlob both take empty bytes
// as nothing found.
std::vector<uint8_t> BytesOf(const rt::Variant& v) {
  if (v.isByteArray()) return v.bytes().bytes;
  return {};
}

// Low byte first; bytes past the end of the span count as zero, so a short tail is not read
// beyond. The bytes 2C 01 00 00 give 0x12C, which is 300.
uint32_t ReadLe32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

}  // namespace

// One pass from left to right, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;" and
// stays so. A reference that yields nothing keeps its ampersand, and the letters after it are then
// copied as ordinary text.
std::u16string DecodeXmlEntities(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(u';', i);
    // A semicolon more than 12 places on is taken as ordinary punctuation rather than the end of a
    // reference, so a bare ampersand in running text does not swallow the words after it.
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
      // At least one digit must follow "#" or "#x"; "&#;" and "&#x;" fail here and are kept as
      // written.
      bool ok = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
        const char16_t c = name[k];
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) ok = false;
        else code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        // Tested after every digit, so the loop ends at the first value past the Unicode range and
        // the 32-bit number cannot wrap round to a valid letter.
        if (code > 0x10FFFF) ok = false;
      }
      // Zero is refused like a malformed number, so a reference never puts a NUL into the text.
      if (ok && code > 0) {
        // Above U+FFFF the letter needs two UTF-16 units. For "&#x1F600;" the rest is 0xF600: its
        // upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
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
    // Stands on the semicolon; the loop's own increment then moves past the reference.
    i = semi;
  }
  return out;
}

int32_t FindMacroId(std::span<const uint8_t> dirData, std::u16string_view name) {
  // Without this check, size() - 1 below would wrap round to a huge last index.
  if (dirData.empty()) return -1;
  const size_t last = dirData.size() - 1;
  const std::u16string wanted = rt::Trim(name);
  // Entries start after the 4-byte head. With L the length byte at p + 1, the name starts at p +
  // 2, the number at p + L - 2, and the next entry at p + L + 2. An entry "A" at p = 4 has L = 6:
  // the name fills bytes 6 and 7, the number bytes 8 to 11, and the next entry starts at 12.
  size_t p = 4;
  while (p + 5 <= last) {
    const size_t length = dirData[p + 1];
    // L counts the four bytes of the number, so 4 or less leaves no name. Such an entry, or one
    // that would run past the last byte, ends the search as if the name were not listed.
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

namespace {

// The macro document of a text: from "<?xml" (else "<UserInterfaceMacro")
// to the end of the first "</UserInterfaceMacro>" after it.
std::u16string CutMacroDocument(const std::u16string& text) {
  // Control characters other than tab and line breaks are dropped before the search, so they can
  // neither split a tag name nor reach the reader.
  std::u16string kept;
  for (char16_t c : text)
    if (c >= 32 || c == 9 || c == 10 || c == 13) kept += c;
  size_t start = FindNoCase(kept, u"<?xml");
  if (start == std::u16string::npos) start = FindNoCase(kept, u"<UserInterfaceMacro");
  if (start == std::u16string::npos) return {};
  const std::u16string_view closing = u"</UserInterfaceMacro>";
  const size_t end = FindNoCase(kept, closing, start);
  // A document without its closing tag is kept to the end of the text; the reader copes with
  // elements left open.
  return end == std::u16string::npos ? kept.substr(start) : kept.substr(start, end + closing.size() - start);
}

}  // namespace

std::u16string DecodeMacroBlob(std::span<const uint8_t> blob) {
  // The UTF-16 reading comes first because a UTF-16 text may itself begin with FF FE; only when it
  // yields no document are those two bytes taken as the mark of stored text. An odd last byte is
  // left out of the UTF-16 reading, as it is half a letter.
  if (blob.size() < 16) return {};
  // The whole UTF-16 text: letters above U+007E stay part of names and
  // messages.
  std::u16string document = CutMacroDocument(rt::Utf16LeDecode(blob.subspan(0, blob.size() & ~size_t{1})));
  // A String written into the stream's binary column is stored as the
  // engine stores text: FF FE and one byte per letter where it can.
  if (document.empty() && blob[0] == 0xFF && blob[1] == 0xFE)
    document = CutMacroDocument(rows::DecodeStoredText(blob.data(), blob.size()));
  return document;
}

// Three lookups, each needing the one before: the Id of "Scripts", the folder number its DirData
// row lists for the name, and the Blob under the child whose Name is that number. The macro's name
// is compared in FindMacroId and does not enter the SQL, so an apostrophe in it cannot change a
// query. A step that finds nothing gives an empty text, which RunMacro reads as no stored macro.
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
      // The row's name only has to contain "DirData". A row whose stream does not list the macro
      // does not end the search; the next one is tried.
      if (FindNoCase(rt::CStr(FieldValue(rs, 0)), u"DirData") != std::u16string::npos && !lv.isNull()) {
        folder = FindMacroId(BytesOf(lv), name);
        if (folder >= 0) break;
      }
      rt::CallMember(rs, u"MoveNext", CallKind::Method);
    }
    CloseRows(rs);
    if (folder < 0) return {};
    // The directory number is the Name of the folder row, not its Id, so the join goes from that
    // name to the folder's Id and on to its Blob child.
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

namespace {

constexpr int32_t kMacroDepth = 100;  // elements nested deeper are refused

bool NameIs(std::u16string_view name, std::u16string_view upper) { return rt::UpperCase(name) == upper; }

// Reads the document's elements; a tag left open ends with the document.
class MacroXmlReader {
 public:
  explicit MacroXmlReader(std::u16string_view xml) : x_(xml) {}

  // Fills the parent from the current position up to its end tag or the end of the text, calling
  // itself for each child with content. An end tag closes the innermost open element without its
  // name being compared. Text between children is joined into one string.
  void Content(MacroElement& parent, int32_t depth) {
    // Every open element costs one level of recursion, so the limit keeps a deeply nested document
    // from exhausting the stack.
    if (depth > kMacroDepth) rt::Raise(2950, u"MacroRunner", u"The macro document is nested too deeply to be read");
    while (i_ < x_.size()) {
      if (x_[i_] != u'<') {
        const size_t next = x_.find(u'<', i_);
        const size_t end = next == std::u16string_view::npos ? x_.size() : next;
        parent.text += DecodeXmlEntities(x_.substr(i_, end - i_));
        i_ = end;
        continue;
      }
      if (x_.substr(i_).starts_with(u"</")) {
        Skip(u">");
        return;
      }
      // Comments and CDATA are tested before the general "<!" case below, which would match both
      // and stop at the first ">" inside them.
      if (x_.substr(i_).starts_with(u"<!--")) {
        Skip(u"-->");
        continue;
      }
      if (x_.substr(i_).starts_with(u"<![CDATA[")) {
        const size_t from = i_ + 9;
        // find gives npos for a missing end mark, and min turns that into the end of the text. The
        // section is copied without decoding: "&lt;" inside CDATA stays four letters.
        const size_t end = std::min(x_.find(u"]]>", from), x_.size());
        parent.text += x_.substr(from, end - from);
        i_ = std::min(end + 3, x_.size());
        continue;
      }
      if (x_.substr(i_).starts_with(u"<?") || x_.substr(i_).starts_with(u"<!")) {
        Skip(u">");
        continue;
      }
      MacroElement child;
      if (StartTag(child)) Content(child, depth + 1);
      parent.children.push_back(std::move(child));
    }
  }

 private:
  void Skip(std::u16string_view past) {
    const size_t at = x_.find(past, i_);
    i_ = at == std::u16string_view::npos ? x_.size() : at + past.size();
  }
  static bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
  void Blanks() {
    while (i_ < x_.size() && Blank(x_[i_])) ++i_;
  }
  std::u16string NameHere() {
    const size_t from = i_;
    while (i_ < x_.size() && !Blank(x_[i_]) && x_[i_] != u'>' && x_[i_] != u'/' && x_[i_] != u'=') ++i_;
    std::u16string_view name = x_.substr(from, i_ - from);
    // The namespace prefix is cut, so "x:Action" and "Action" give the same name.
    if (const size_t colon = name.rfind(u':'); colon != std::u16string_view::npos) name = name.substr(colon + 1);
    return std::u16string(name);
  }
  // The tag at i_ ("<Name a="v" ...>"); true when content follows it.
  bool StartTag(MacroElement& e) {
    ++i_;
    e.name = NameHere();
    while (true) {
      Blanks();
      if (i_ >= x_.size()) return false;
      if (x_[i_] == u'>') {
        ++i_;
        return true;
      }
      // A slash here means a self-closing tag. False tells Content not to look for children, which
      // would otherwise take the following siblings as this element's own.
      if (x_[i_] == u'/') {
        Skip(u">");
        return false;
      }
      std::u16string attribute = NameHere();
      Blanks();
      std::u16string value;
      if (i_ < x_.size() && x_[i_] == u'=') {
        ++i_;
        Blanks();
        if (i_ < x_.size() && (x_[i_] == u'"' || x_[i_] == u'\'')) {
          const char16_t quote = x_[i_++];
          const size_t end = std::min(x_.find(quote, i_), x_.size());
          value = DecodeXmlEntities(x_.substr(i_, end - i_));
          i_ = std::min(end + 1, x_.size());
        }
      } else if (attribute.empty()) {
        ++i_;  // a stray character inside the tag
      }
      if (!attribute.empty()) e.attributes.emplace_back(std::move(attribute), std::move(value));
    }
  }

  std::u16string_view x_;
  size_t i_ = 0;
};

// Looks at direct children only. The wanted name must be given in capitals, since NameIs raises
// only the element's name.
const MacroElement* FindChild(const MacroElement& e, std::u16string_view upper) {
  for (const MacroElement& c : e.children)
    if (NameIs(c.name, upper)) return &c;
  return nullptr;
}

// The statements an If, a Group or a SubMacro holds.
const MacroElement& StatementsOf(const MacroElement& e) {
  // An element without a Statements child serves as its own list, so actions placed directly in a
  // Group or SubMacro run too.
  const MacroElement* statements = FindChild(e, u"STATEMENTS");
  return statements ? *statements : e;
}

// The first element of that name, depth first.
const MacroElement* FindElement(const MacroElement& e, std::u16string_view upper, std::u16string_view nameAttribute) {
  // The element passed in is not tested itself, only what lies below it; RunMacroXml therefore
  // hangs the document under an extra root. An empty nameAttribute accepts any element of the
  // wanted kind.
  for (const MacroElement& c : e.children) {
    if (NameIs(c.name, upper) && (nameAttribute.empty() || rt::TextEquals(rt::Trim(c.Attribute(u"Name")), nameAttribute)))
      return &c;
    if (const MacroElement* found = FindElement(c, upper, nameAttribute)) return found;
  }
  return nullptr;
}

// One per RunMacroXml call and passed by reference through all nested lists: a StopMacro deep
// inside an If also ends the lists around it, but not another macro run.
struct MacroRun {
  InterpreterScopes& scopes;  // of the run that runs the macro
  std::u16string macro;       // the name errors give
  bool stopped = false;
  InterpreterSession& Session() const { return SessionOf(scopes); }
};

[[noreturn]] void RaiseNotCarriedOut(const MacroRun& run, std::u16string_view what) {
  rt::Raise(2950, u"MacroRunner",
            u"Macro " + run.macro + u": " + std::u16string(what) + u" is not an action the macro runner carries out");
}

// The procedure of a RunCode action, in the module whose code runs the
// macro.
void RunCodeAction(InterpreterScopes& s, const std::u16string& function) {
  // The procedure is looked up in the module text of the current frame. Without a frame or a
  // module image nothing can be found, and the call raises 35.
  const CallFrame* f = s.Top;
  if (function.empty()) rt::Raise(5, u"MacroRunner", u"RunCode needs a FunctionName");
  if (!f || !f->Image || !ModuleHasProcedure(f->Image->text, function))
    rt::Raise(35, u"MacroRunner", u"Sub or Function not defined: " + function + u" (RunCode looks in the module that runs the macro)");
  RunProcedure(s, f->Image->text, nullptr, function, rt::Variant());
}

void RunAction(const MacroElement& action, MacroRun& run) {
  const std::u16string name = rt::Trim(action.Attribute(u"Name"));
  if (name.empty()) RaiseNotCarriedOut(run, u"an Action without a Name");
  // Trimmed text of the first Argument with that name, or empty when there is none; a missing
  // argument and an empty one look the same to the actions below.
  auto arg = [&](std::u16string_view n) {
    for (const MacroElement& c : action.children)
      if (NameIs(c.name, u"ARGUMENT") && rt::TextEquals(c.Attribute(u"Name"), n)) return rt::Trim(c.text);
    return std::u16string();
  };
  const std::u16string a = rt::LowerCase(name);
  const std::shared_ptr<RuntimeDoCmd> docmd = NewDoCmd(run.Session());
  try {
    if (a == u"closewindow" || a == u"close") {
      std::u16string object = arg(u"ObjectName");
      if (object.empty()) object = arg(u"WindowName");
      docmd->Close(-1, object, 0);
    } else if (a == u"openform") {
      // A missing OpenArgs reaches the form as an empty string, whereas RunMacroLine passes it as
      // a missing argument.
      docmd->OpenForm(arg(u"FormName"), 0, u"", arg(u"WhereCondition"), -1, 0, rt::Variant(arg(u"OpenArgs")));
    } else if (a == u"openquery") {
      docmd->OpenQuery(arg(u"QueryName"), 0, 1);
    } else if (a == u"openreport") {
      docmd->OpenReport(arg(u"ReportName"), 2, u"", u"", 0, rt::Missing());
    } else if (a == u"runsql") {
      docmd->RunSQL(arg(u"SQLStatement"), true);
    } else if (a == u"msgbox") {
      ShowMsgBox(run.Session(), arg(u"Message"), 0, arg(u"Title"));
    } else if (a == u"gotorecord") {
      docmd->GoToRecord(-1, u"", 1, 1);
    } else if (a == u"gotocontrol") {
      docmd->GoToControl(arg(u"ControlName"));
    } else if (a == u"requery") {
      docmd->Requery(arg(u"ControlName"));
    } else if (a == u"setwarnings") {
      const std::u16string v = rt::LowerCase(arg(u"WarningsOn"));
      // Only these three words turn warnings on; anything else, a missing argument included, turns
      // them off.
      docmd->SetWarnings(v == u"true" || v == u"yes" || v == u"-1");
    } else if (a == u"runcode") {
      RunCodeAction(run.scopes, arg(u"FunctionName"));
    } else if (a == u"searchforrecord") {
      const std::u16string where = arg(u"WhereCondition");
      const rt::ObjectPtr form = run.Session().screen.ActiveForm;
      if (form && !where.empty()) {
        // The condition is set before the filter is switched on, so the form does not apply its
        // previous condition first.
        rt::CallMember(rt::Variant(form), u"Filter", CallKind::Let, {rt::Variant(where)});
        rt::CallMember(rt::Variant(form), u"FilterOn", CallKind::Let, {rt::Variant(true)});
      }
    } else if (a == u"settempvar") {
      GetRuntimeTempVars(run.Session())->Add(arg(u"Name"), EvalExpr(run.scopes, arg(u"Expression")));
    } else if (a == u"beep") {
      docmd->Beep();
    } else if (a == u"stopmacro") {
      run.stopped = true;
    } else {
      RaiseNotCarriedOut(run, u"the action " + name);
    }
  } catch (const rt::Error& e) {
    // The runner's own 2950 already names the macro and what it met, so it passes unchanged. Any
    // other error keeps its number and source, so code can still trap it by number, and gains the
    // macro and action in its text.
    if (e.number == 2950 && e.source == u"MacroRunner") throw;
    throw rt::Error(e.number, e.source, u"Macro " + run.macro + u", action " + name + u": " + e.description);
  }
}

void RunStatements(const MacroElement& list, MacroRun& run);

// An If with its ElseIf and Else branches: the statements of the first
// branch whose condition holds.
void RunBranches(std::span<const MacroElement> branches, MacroRun& run) {
  // Conditions are evaluated one at a time and those after the first true one are not touched, so
  // an error or side effect in a later branch does not occur. Every element other than Else must
  // hold a Condition. When none holds and there is no Else, nothing runs.
  for (const MacroElement& b : branches) {
    if (NameIs(b.name, u"ELSE")) {
      RunStatements(StatementsOf(b), run);
      return;
    }
    const MacroElement* condition = FindChild(b, u"CONDITION");
    if (!condition) RaiseNotCarriedOut(run, u"an If without a Condition");
    const std::u16string text = rt::Trim(condition->text);
    bool holds = false;
    try {
      holds = Truth(EvalExpr(run.scopes, text));
    } catch (const rt::Error& e) {
      throw rt::Error(e.number, e.source, u"Macro " + run.macro + u", condition " + text + u": " + e.description);
    }
    if (holds) {
      RunStatements(StatementsOf(b), run);
      return;
    }
  }
}

// The elements of a list in order; the list ends at its first SubMacro
// (sub-macros run only by their own name).
void RunStatements(const MacroElement& list, MacroRun& run) {
  const std::vector<MacroElement>& c = list.children;
  // The flag is read before each element, so a StopMacro in a nested list takes effect as soon as
  // that list returns.
  for (size_t i = 0; i < c.size() && !run.stopped; ++i) {
    const std::u16string n = rt::UpperCase(c[i].name);
    if (n == u"ACTION") {
      RunAction(c[i], run);
    } else if (n == u"CONDITIONALBLOCK") {
      RunBranches(c[i].children, run);
    } else if (n == u"IF") {
      // Gathers the ElseIf and Else elements directly after the If. With the If at 2 and its
      // branches at 3 and 4, j ends at 5, the span covers three elements and i becomes 4, so the
      // loop goes on at 5. An ElseIf or Else that follows no If falls through to the error below.
      size_t j = i + 1;
      while (j < c.size() && (NameIs(c[j].name, u"ELSEIF") || NameIs(c[j].name, u"ELSE"))) ++j;
      RunBranches(std::span<const MacroElement>(c).subspan(i, j - i), run);
      i = j - 1;
    } else if (n == u"GROUP" || n == u"STATEMENTS") {
      RunStatements(StatementsOf(c[i]), run);
    } else if (n == u"SUBMACRO") {
      return;
    } else if (n != u"COMMENT") {
      RaiseNotCarriedOut(run, u"the element <" + c[i].name + u">");
    }
  }
}

}  // namespace

std::u16string MacroElement::Attribute(std::u16string_view attribute) const {
  for (const auto& [name, value] : attributes)
    if (rt::TextEquals(name, attribute)) return value;
  return {};
}

std::vector<MacroElement> ParseMacroXml(std::u16string_view xml) {
  MacroElement root;
  MacroXmlReader(xml).Content(root, 0);
  // The children are a member, not a local of their own, so without the explicit move the whole
  // tree would be copied.
  return std::move(root.children);
}

void RunMacroXml(InterpreterScopes& s, std::u16string_view xml, std::u16string_view macroName,
                 std::u16string_view subMacro) {
  MacroElement root;
  // The whole text is parsed before the first action runs, so a document nested too deeply fails
  // without having done half its work.
  root.children = ParseMacroXml(xml);
  MacroRun run{s, std::u16string(macroName)};
  const MacroElement* macro = FindElement(root, u"USERINTERFACEMACRO", u"");
  // A text without a UserInterfaceMacro element is run from its top-level elements.
  if (!macro) macro = &root;
  if (!subMacro.empty()) {
    const MacroElement* sub = FindElement(*macro, u"SUBMACRO", rt::Trim(subMacro));
    if (!sub)
      rt::Raise(2485, u"MacroRunner",
                u"The macro " + run.macro + u" holds no sub-macro named " + std::u16string(rt::Trim(subMacro)));
    // Extended only after the lookup: the error above names the whole macro, while errors from
    // here on read "Flow.Extra".
    run.macro += u"." + rt::Trim(subMacro);
    RunStatements(StatementsOf(*sub), run);
    return;
  }
  RunStatements(*macro, run);
}

std::u16string GetMacroArgument(std::u16string_view actionXml, std::u16string_view argumentName) {
  // Looks only at the top level of the text, so the caller passes what stands inside the Action
  // element, not the element itself.
  for (const MacroElement& e : ParseMacroXml(actionXml))
    if (NameIs(e.name, u"ARGUMENT") && rt::TextEquals(e.Attribute(u"Name"), argumentName)) return rt::Trim(e.text);
  return {};
}

// These words are the gate to RunMacroLine, which does nothing for a word it does not know. A word
// added here needs a branch there, or RunMacro would report success without acting.
bool IsMacroActionWord(std::u16string_view word) {
  static constexpr std::u16string_view kWords[] = {u"closewindow", u"close",   u"openform",    u"openquery",
                                                   u"openreport",  u"runsql",  u"msgbox",      u"requery",
                                                   u"gotocontrol", u"setwarnings", u"runcode", u"gotorecord"};
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  for (std::u16string_view k : kWords)
    if (w == k) return true;
  return false;
}

// The rest of the line goes to the action as one argument. The close and gotorecord actions take
// no notice of it.
void RunMacroLine(InterpreterScopes& s, std::u16string_view word, std::u16string_view argumentText) {
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  const std::u16string a = rt::Trim(argumentText);
  InterpreterSession& session = SessionOf(s);
  const std::shared_ptr<RuntimeDoCmd> docmd = NewDoCmd(session);
  if (w == u"closewindow" || w == u"close") docmd->Close(-1, u"", 0);
  else if (w == u"openform") docmd->OpenForm(a, 0, u"", u"", -1, 0, rt::Missing());
  else if (w == u"openquery") docmd->OpenQuery(a, 0, 0);
  else if (w == u"openreport") docmd->OpenReport(a, 0, u"", u"", 0, rt::Missing());
  else if (w == u"runsql") docmd->RunSQL(a, true);
  else if (w == u"msgbox")
    ShowMsgBox(session, a, 0, u"Quorindale Studio");
  else if (w == u"requery") docmd->Requery(a);
  else if (w == u"gotocontrol") docmd->GoToControl(a);
  else if (w == u"runcode")
    RunCodeAction(s, a);
  else if (w == u"gotorecord") docmd->GoToRecord(-1, u"", 1, 1);
  else if (w == u"setwarnings") {
    const std::u16string v = rt::LowerCase(a);
    docmd->SetWarnings(v == u"true" || v == u"yes" || v == u"-1");
  }
}

bool RunMacro(InterpreterScopes& s, const rt::ObjectPtr& db, std::u16string_view name) {
  // The macro's RunSQL actions run on the database the macro comes from when
  // no run has handed one over.
  struct DatabaseScope {
    FormSessionState& state;
    bool set = false;
    DatabaseScope(FormSessionState& session, const rt::ObjectPtr& db) : state(session) {
      // A database already set by the running code stays in place and is not cleared afterwards.
      // Otherwise the destructor takes the macro's database away again, also when an error leaves
      // the function.
      if (db && !state.InterpreterDatabase) {
        state.InterpreterDatabase = db;
        set = true;
      }
    }
    ~DatabaseScope() {
      if (set) state.InterpreterDatabase.reset();
    }
    DatabaseScope(const DatabaseScope&) = delete;
    DatabaseScope& operator=(const DatabaseScope&) = delete;
  } scope(SessionOf(s).formSession, db);
  const std::u16string trimmed = rt::Trim(name);
  std::u16string macro = trimmed;
  std::u16string sub;
  std::u16string xml = LoadMacroXml(db, trimmed);
  // The full name is tried first, so a macro with a dot in its own name wins over a sub-macro. The
  // split is at the last dot: "A.B.C" asks for sub-macro C of "A.B". When that macro does not
  // exist either, the text stays whole, because an action line may hold a dot, as in "RunSQL
  // UPDATE T SET N = 1.5".
  if (const size_t dot = trimmed.rfind(u'.'); xml.empty() && dot != std::u16string::npos) {
    // "Macro.SubMacro"
    xml = LoadMacroXml(db, rt::Trim(std::u16string_view(trimmed).substr(0, dot)));
    if (!xml.empty()) {
      macro = rt::Trim(std::u16string_view(trimmed).substr(0, dot));
      sub = rt::Trim(std::u16string_view(trimmed).substr(dot + 1));
    }
  }
  if (!xml.empty()) {
    RunMacroXml(s, xml, macro, sub);
    return true;
  }
  // Without a space, find gives npos and the whole text is the word. A stored macro named like an
  // action has already been run above.
  const std::u16string word = trimmed.substr(0, trimmed.find(u' '));
  if (word.empty() || !IsMacroActionWord(word))
    rt::Raise(2485, u"MacroRunner",
              u"Macro not found: " + trimmed +
                  u" (no stored macro has that name, and it is no action line such as OpenForm Orders)");
  RunMacroLine(s, word, std::u16string_view(trimmed).substr(word.size()));
  return true;
}

}  // namespace vba
