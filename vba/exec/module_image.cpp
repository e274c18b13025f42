#include "vba/exec/module_image.h"

#include <functional>
#include <list>
#include <mutex>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "vba/eval/function_calls.h"
#include "vba/eval/names.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/module_code.h"
#include "vba/interpreter_source.h"

namespace vba {

namespace {

// One statement's tokens: [begin, end) of the image's token list.
struct Raw {
  size_t begin = 0, end = 0;
  int32_t line = 0;
  bool colonEnd = false;  // ended by ":" rather than a line break
  bool lineNumber = false;  // a line number in front of a line's first statement
};

struct Reader;

// Names of one procedure: its declarations and parameters by slot, the
// module level, the function's own name.
class ProcedureScope : public NameScope {
 public:
  ProcedureScope(Procedure* p, ModuleImage* m) : p_(p), m_(m) {}
  bool Resolve(std::u16string_view upper, SlotKind& kind, int32_t& slot) override {
    if (p_) {
      if (auto it = p_->statics.find(std::u16string(upper)); it != p_->statics.end()) {
        kind = SlotKind::Module;
        slot = m_->moduleIndex.at(it->second);
        return true;
      }
      if (auto it = p_->slotIndex.find(std::u16string(upper)); it != p_->slotIndex.end()) {
        kind = SlotKind::Local;
        slot = it->second;
        return true;
      }
      if (p_->isFunction && upper == p_->upper) {
        kind = SlotKind::Result;
        slot = 0;
        return true;
      }
    }
    if (auto it = m_->moduleIndex.find(std::u16string(upper)); it != m_->moduleIndex.end()) {
      kind = SlotKind::Module;
      slot = it->second;
      return true;
    }
    return false;
  }

 private:
  Procedure* p_;
  ModuleImage* m_;
};

bool IsWordToken(const VbaToken& t) { return t.Kind == TokenKeyword || t.Kind == TokenIdentifier; }

// Statement words of the language that the interpreter does not carry out.
bool IsUnsupportedWord(std::u16string_view u) {
  static constexpr std::u16string_view kWords[] = {
      u"KILL",  u"OPEN",   u"CLOSE",  u"PRINT",  u"WRITE",  u"INPUT",   u"LINE",     u"GET",      u"PUT",
      u"SEEK",  u"LOCK",   u"UNLOCK", u"WIDTH",  u"MKDIR",  u"RMDIR",   u"CHDIR",    u"CHDRIVE",  u"FILECOPY",
      u"NAME",  u"SETATTR", u"RESET", u"LSET",   u"RSET",   u"LOAD",    u"UNLOAD",   u"SENDKEYS", u"APPACTIVATE",
      u"RAISEEVENT", u"GOSUB", u"RETURN", u"DELETESETTING", u"SAVESETTING"};
  for (std::u16string_view w : kWords)
    if (u == w) return true;
  return false;
}

struct Reader {
  ModuleImage& m;
  std::vector<VbaToken> tokens;
  std::vector<Raw> raws;
  size_t at = 0;  // next raw statement

  // The statement being read: the line a fault of its expressions names.
  int32_t reading = 0;
  // A MacroRunner call took the rest of its line: the statements after it on
  // that line (and the lines it continues on) belong to it.
  int32_t consumedThroughLine = 0;
  std::vector<size_t> lineStarts;  // offset of each physical line in the text

  TokenRange Range(const Raw& s) {
    reading = s.line;
    return TokenRange{&tokens, s.begin, s.end};
  }
  bool Starts(const Raw& s, std::u16string_view a, std::u16string_view b = {}, std::u16string_view c = {}) {
    TokenRange r{&tokens, s.begin, s.end};
    if (!r.Is(a)) return false;
    if (!b.empty() && !r.Is(b, 1)) return false;
    if (!c.empty() && !r.Is(c, 2)) return false;
    return true;
  }
  [[noreturn]] void Fault(int32_t line, std::u16string_view message) {
    reading = line;
    throw rt::Error(1004, std::u16string(kInterpreterSource), std::u16string(message));
  }
  // The fault an error of reading the statement on `reading` makes.
  CompileFault FaultOf(const rt::Error& e) const {
    CompileFault f;
    f.line = reading;
    f.number = e.number ? e.number : 1004;
    f.message = e.description;
    f.description = u"Line " + rt::IntToText(f.line) + u" [" + m.LineText(f.line) + u"]: " + f.message;
    return f;
  }
  // Skips the statements a MacroRunner call took with the rest of its line.
  void SkipConsumed(size_t end) {
    while (at < end && tokens[raws[at].begin].Line <= consumedThroughLine) ++at;
  }
  // The text of the logical line from the token at index `from` to its end:
  // continued lines joined with one blank, as the tokenizer joins them.
  std::u16string RestOfLine(size_t from, int32_t& lastLine) {
    const VbaToken& t = tokens[from];
    lastLine = t.Line;
    std::u16string text;
    size_t offset = lineStarts[static_cast<size_t>(t.Line - 1)] + static_cast<size_t>(t.Column - 1);
    while (true) {
      const size_t lineEnd = static_cast<size_t>(lastLine) < lineStarts.size()
                                 ? lineStarts[static_cast<size_t>(lastLine)]
                                 : m.text.size();
      std::u16string piece = m.text.substr(offset, lineEnd - offset);
      while (!piece.empty() && (piece.back() == u'\n' || piece.back() == u'\r')) piece.pop_back();
      const std::u16string trimmed = rt::RTrim(piece);
      const bool continued = trimmed.size() >= 2 && trimmed.ends_with(u" _") &&
                             static_cast<size_t>(lastLine) < lineStarts.size();
      text += continued ? trimmed.substr(0, trimmed.size() - 2) + u" " : piece;
      if (!continued) return text;
      offset = lineStarts[static_cast<size_t>(lastLine)];
      ++lastLine;
    }
  }
  void ExpectEnd(TokenRange& r, int32_t line) {
    if (!r.AtEnd()) Fault(line, u"Syntax error near " + r.Peek().Text);
  }

  void Split() {
    Raw cur;
    bool open = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const VbaToken& t = tokens[i];
      if (t.Kind == TokenEndOfStatement || t.Kind == TokenEndOfInput) {
        if (open) {
          cur.end = i;
          cur.colonEnd = t.Text == u":";
          raws.push_back(cur);
        }
        open = false;
        continue;
      }
      if (!open) {
        // A line number is a statement of its own (a label), so that the
        // statement after it is read as if it stood alone: "40 Next" closes
        // its For like "Next" does.
        if (t.Kind == TokenNumber && (i == 0 || tokens[i - 1].Line != t.Line)) {
          raws.push_back(Raw{i, i + 1, t.Line, false, true});
          continue;
        }
        cur = Raw{i, i, t.Line, false};
        open = true;
      }
    }
    if (open) {
      cur.end = tokens.size();
      raws.push_back(cur);
    }
  }

  // ---- Types and declarations ---------------------------------------------------------

  SlotType ReadAsType(TokenRange& r, ExprPtr* newValue) {
    SlotType type;
    if (!r.Is(u"AS")) return type;
    ++r.pos;
    if (r.Is(u"NEW")) {
      ++r.pos;
      type.object = true;
      std::u16string cls;
      while (r.IsWord()) {
        cls += WordName(r.Peek());
        ++r.pos;
        if (!r.Is(u".")) break;
        cls += u".";
        ++r.pos;
      }
      if (newValue) {
        auto n = std::make_unique<ExprNode>();
        n->kind = ExprKind::New;
        n->name = cls;
        n->upper = rt::UpperCase(cls);
        *newValue = std::move(n);
      }
      return type;
    }
    if (!r.IsWord()) return type;
    std::u16string name = rt::UpperCase(WordName(r.Peek()));
    ++r.pos;
    while (r.Is(u".") && r.IsWord(1)) {
      name += u"." + rt::UpperCase(WordName(r.Peek(1)));
      r.pos += 2;
    }
    if (r.Is(u"*")) r.pos += 2;  // String * n: the length is not kept
    return SlotTypeOfName(name);
  }

  // "name[(bounds)] [As type] [= value]" items of Dim, Static, Const, ReDim.
  std::vector<DimItem> ReadItems(TokenRange& r, NameScope* scope, bool constant, int32_t line,
                                 std::vector<std::u16string>* names) {
    std::vector<DimItem> items;
    while (!r.AtEnd()) {
      if (r.Is(u"WITHEVENTS")) ++r.pos;
      if (!r.IsWord()) Fault(line, u"Syntax error: a name is expected");
      DimItem d;
      const VbaToken& nameToken = r.Peek();
      ++r.pos;
      std::u16string name = WordName(nameToken);
      if (!name.empty() && (name.back() == u'$' || name.back() == u'%' || name.back() == u'&')) {
        const char16_t c = name.back();
        name.pop_back();
        d.type.type = c == u'$' ? rt::VarType::String : c == u'%' ? rt::VarType::Integer : rt::VarType::Long;
      }
      if (names) names->push_back(rt::UpperCase(name));
      if (r.Is(u"(")) {
        ++r.pos;
        d.array = true;
        while (!r.Is(u")")) {
          if (r.AtEnd()) Fault(line, u"Syntax error: \")\" is missing");
          ExprPtr first = ParseExpression(r, scope);
          if (r.Is(u"TO")) {
            ++r.pos;
            d.bounds.emplace_back(std::move(first), ParseExpression(r, scope));
          } else {
            d.bounds.emplace_back(nullptr, std::move(first));
          }
          if (r.Is(u",")) ++r.pos;
        }
        ++r.pos;
      }
      ExprPtr newValue;
      const SlotType declared = ReadAsType(r, &newValue);
      if (declared.type != rt::VarType::Variant || declared.object) d.type = declared;
      d.type.array = d.array;
      d.type.fixed = d.array && !d.bounds.empty();
      if (newValue) d.value = std::move(newValue);
      if (r.Is(u"=")) {
        ++r.pos;
        d.value = ParseExpression(r, scope);
      } else if (constant) {
        Fault(line, u"Syntax error: a constant needs a value");
      }
      auto target = std::make_unique<ExprNode>();
      target->kind = ExprKind::Name;
      target->name = name;
      target->upper = rt::UpperCase(name);
      target->lower = rt::LowerCase(name);
      if (scope) scope->Resolve(target->upper, target->slotKind, target->slot);
      d.target = std::move(target);
      items.push_back(std::move(d));
      if (r.Is(u",")) {
        ++r.pos;
        continue;
      }
      break;
    }
    ExpectEnd(r, line);
    return items;
  }

  // ---- Module level -------------------------------------------------------------------

  bool IsHeader(const Raw& s, size_t& wordAt) {
    TokenRange r = Range(s);
    size_t k = 0;
    while (r.Is(u"PUBLIC", k) || r.Is(u"PRIVATE", k) || r.Is(u"FRIEND", k) || r.Is(u"STATIC", k)) ++k;
    if (r.Is(u"SUB", k) || r.Is(u"FUNCTION", k) || (r.Is(u"PROPERTY", k) && (r.Is(u"GET", k + 1) || r.Is(u"LET", k + 1) || r.Is(u"SET", k + 1)))) {
      wordAt = k;
      return true;
    }
    return false;
  }

  void AddModuleName(const std::u16string& upper, const SlotType& type) {
    if (m.moduleIndex.count(upper)) return;
    m.moduleIndex[upper] = static_cast<int32_t>(m.moduleNames.size());
    m.moduleNames.push_back(upper);
    m.moduleTypes.push_back(type);
  }

  void ReadDeclare(TokenRange& r, int32_t line) {
    // Declare [PtrSafe] Sub|Function name Lib "lib" [Alias "entry"] (params) [As type]
    if (r.Is(u"PTRSAFE")) ++r.pos;
    if (!(r.Is(u"SUB") || r.Is(u"FUNCTION"))) Fault(line, u"Syntax error in Declare");
    ++r.pos;
    if (!r.IsWord()) Fault(line, u"Syntax error in Declare");
    DeclaredProcedure d;
    d.DeclaredName = WordName(r.Peek());
    d.EntryName = d.DeclaredName;
    ++r.pos;
    if (!r.Is(u"LIB") || r.Peek(1).Kind != TokenString) Fault(line, u"Syntax error in Declare: Lib \"library\" is missing");
    const std::u16string& lib = r.Peek(1).Text;
    d.LibraryName = lib.substr(1, lib.size() - 2);
    r.pos += 2;
    if (r.Is(u"ALIAS") && r.Peek(1).Kind == TokenString) {
      const std::u16string& alias = r.Peek(1).Text;
      d.EntryName = alias.substr(1, alias.size() - 2);
      r.pos += 2;
    }
    int depth = 0;
    while (!r.AtEnd()) {
      if (r.Is(u"(")) ++depth;
      else if (r.Is(u")")) --depth;
      else if (depth == 0 && r.Is(u"AS") && r.IsWord(1)) d.ReturnTypeName = WordName(r.Peek(1));
      ++r.pos;
    }
    // The first declaration of a name counts; the session that runs the
    // module takes them when it enters it.
    if (!m.DeclaresProcedure(rt::UpperCase(d.DeclaredName))) m.declares.push_back(std::move(d));
  }

  void ReadEnum(int32_t line) {
    int64_t next = 0;
    ProcedureScope scope(nullptr, &m);
    while (at < raws.size()) {
      const Raw& s = raws[at++];
      if (Starts(s, u"END", u"ENUM")) return;
      TokenRange r = Range(s);
      if (!r.IsWord()) Fault(s.line, u"Syntax error in Enum");
      const std::u16string upper = rt::UpperCase(WordName(r.Peek()));
      ++r.pos;
      Stmt st;
      st.kind = StmtKind::Const;
      st.line = s.line;
      DimItem d;
      AddModuleName(upper, SlotType{});
      if (r.Is(u"=")) {
        ++r.pos;
        d.value = ParseExpression(r, &scope);
        if (d.value->kind == ExprKind::Literal && d.value->value.isNumberKind())
          next = static_cast<int64_t>(rt::ToDouble(d.value->value)) + 1;
      } else {
        auto lit = std::make_unique<ExprNode>();
        lit->value = rt::Variant(static_cast<int32_t>(next++));
        d.value = std::move(lit);
      }
      auto target = std::make_unique<ExprNode>();
      target->kind = ExprKind::Name;
      target->upper = upper;
      target->name = upper;
      target->lower = rt::LowerCase(upper);
      scope.Resolve(upper, target->slotKind, target->slot);
      d.target = std::move(target);
      st.dims.push_back(std::move(d));
      m.moduleInit.push_back(std::move(st));
    }
    Fault(line, u"Enum without End Enum");
  }

  void ReadModule() {
    // First the module-level names, so that procedures resolve them.
    for (size_t i = 0; i < raws.size(); ++i) {
      size_t w = 0;
      if (IsHeader(raws[i], w)) break;
      TokenRange r = Range(raws[i]);
      bool constant = false;
      while (r.Is(u"PUBLIC") || r.Is(u"PRIVATE") || r.Is(u"GLOBAL") || r.Is(u"DIM") || r.Is(u"STATIC")) ++r.pos;
      if (r.Is(u"CONST")) {
        constant = true;
        ++r.pos;
      }
      if (r.pos == raws[i].begin && !constant) continue;
      if (r.Is(u"DECLARE") || r.Is(u"TYPE") || r.Is(u"ENUM") || r.Is(u"EVENT") || r.Is(u"SUB") || r.Is(u"FUNCTION"))
        continue;
      while (!r.AtEnd()) {
        if (r.Is(u"WITHEVENTS")) ++r.pos;
        if (!r.IsWord()) break;
        AddModuleName(rt::UpperCase(WordName(r.Peek())), SlotType{});
        // Skip to the next top-level comma.
        int depth = 0;
        ++r.pos;
        while (!r.AtEnd() && !(depth == 0 && r.Is(u","))) {
          if (r.Is(u"(")) ++depth;
          if (r.Is(u")")) --depth;
          ++r.pos;
        }
        if (r.Is(u",")) ++r.pos;
      }
    }
    ProcedureScope moduleScope(nullptr, &m);
    while (at < raws.size()) {
      const Raw& s = raws[at];
      size_t w = 0;
      if (IsHeader(s, w)) {
        ReadProcedure(w);
        continue;
      }
      ++at;
      // A faulty declaration is kept for the module's runs; the reading goes
      // on, so that every procedure and every later fault is known.
      try {
        ReadDeclaration(s, moduleScope);
      } catch (const rt::Error& e) {
        if (!m.fault) m.fault = FaultOf(e);
      }
    }
  }

  void ReadDeclaration(const Raw& s, ProcedureScope& moduleScope) {
    TokenRange r = Range(s);
    if (r.Is(u"OPTION")) {
      if (r.Is(u"COMPARE", 1) && r.Is(u"TEXT", 2)) m.textCompare = true;
      return;
    }
    if (r.Is(u"ATTRIBUTE") || r.Is(u"IMPLEMENTS") || r.Is(u"DEFINT") || r.Is(u"DEFLNG") || r.Is(u"DEFSTR") ||
        r.Is(u"DEFDBL") || r.Is(u"DEFBOOL") || r.Is(u"DEFVAR") || r.Is(u"DEFOBJ") || r.Is(u"DEFDATE"))
      return;
    bool scoped = false;
    while (r.Is(u"PUBLIC") || r.Is(u"PRIVATE") || r.Is(u"GLOBAL")) {
      ++r.pos;
      scoped = true;
    }
    if (r.Is(u"DECLARE")) {
      ++r.pos;
      ReadDeclare(r, s.line);
      return;
    }
    if (r.Is(u"EVENT")) return;
    if (r.Is(u"TYPE")) {
      // Records of user-defined types are no value of the interpreter: the
      // module is refused at the declaration rather than failing at the first
      // use of a field.
      while (at < raws.size() && !Starts(raws[at], u"END", u"TYPE")) ++at;
      if (at < raws.size()) ++at;
      Fault(s.line, u"User-defined types (Type ... End Type) are not supported by the interpreter; "
                    u"use a Collection, a Dictionary or separate variables");
    }
    if (r.Is(u"ENUM")) {
      ReadEnum(s.line);
      return;
    }
    const bool constant = r.Is(u"CONST");
    if (constant || r.Is(u"DIM") || r.Is(u"STATIC")) {
      ++r.pos;
    } else if (!scoped) {
      Fault(s.line, u"Only declarations may stand outside a procedure: " + TokensText(tokens, s.begin, s.end));
    }
    Stmt st;
    st.kind = constant ? StmtKind::Const : StmtKind::Dim;
    st.line = s.line;
    st.dims = ReadItems(r, &moduleScope, constant, s.line, nullptr);
    for (DimItem& d : st.dims) {
      // A declaration after the first procedure: its name is new here.
      if (d.target->slotKind != SlotKind::Module) {
        AddModuleName(d.target->upper, SlotType{});
        moduleScope.Resolve(d.target->upper, d.target->slotKind, d.target->slot);
      }
      m.moduleTypes[static_cast<size_t>(d.target->slot)] = d.type;
    }
    m.moduleInit.push_back(std::move(st));
  }

  void ReadParameters(TokenRange& r, Procedure& p, int32_t line) {
    if (!r.Is(u"(")) return;
    ++r.pos;
    ProcedureScope scope(&p, &m);
    while (!r.Is(u")")) {
      if (r.AtEnd()) Fault(line, u"Syntax error: \")\" is missing in the parameter list");
      Parameter q;
      while (r.Is(u"OPTIONAL") || r.Is(u"BYVAL") || r.Is(u"BYREF") || r.Is(u"PARAMARRAY")) {
        if (r.Is(u"OPTIONAL")) q.optional = true;
        if (r.Is(u"BYVAL")) q.byVal = true;
        if (r.Is(u"PARAMARRAY")) q.paramArray = true;
        ++r.pos;
      }
      if (!r.IsWord()) Fault(line, u"Syntax error: a parameter name is expected");
      q.upper = rt::UpperCase(WordName(r.Peek()));
      ++r.pos;
      if (r.Is(u"(") && r.Is(u")", 1)) {
        r.pos += 2;
        q.type.array = true;
      }
      const SlotType t = ReadAsType(r, nullptr);
      if (!q.type.array) q.type = t;
      if (r.Is(u"=")) {
        ++r.pos;
        q.defaultValue = ParseExpression(r, &scope);
      }
      q.slot = AddSlot(p, q.upper, q.type);
      p.params.push_back(std::move(q));
      if (r.Is(u",")) ++r.pos;
    }
    ++r.pos;
  }

  static int32_t AddSlot(Procedure& p, const std::u16string& upper, const SlotType& type) {
    if (auto it = p.slotIndex.find(upper); it != p.slotIndex.end()) return it->second;
    const int32_t slot = static_cast<int32_t>(p.slotNames.size());
    p.slotIndex[upper] = slot;
    p.slotNames.push_back(upper);
    p.slotTypes.push_back(type);
    return slot;
  }

  // One procedure: its header and its body up to its End line. A fault of
  // either stays with the procedure (which is kept under its name, so that
  // a run of it names the fault); the reading goes on after its End line.
  void ReadProcedure(size_t wordAt) {
    const Raw header = raws[at++];
    // The body ends at the first End Sub/Function/Property, or before the
    // next procedure's header when its own End line is missing.
    const size_t first = at;
    size_t last = first;
    bool endMissing = false;
    while (last < raws.size() && !(Starts(raws[last], u"END", u"SUB") || Starts(raws[last], u"END", u"FUNCTION") ||
                                   Starts(raws[last], u"END", u"PROPERTY"))) {
      size_t w = 0;
      if (IsHeader(raws[last], w)) {
        endMissing = true;
        break;
      }
      ++last;
    }
    if (last == raws.size()) endMissing = true;
    Procedure p;
    p.headerLine = header.line;
    try {
      TokenRange r = Range(header);
      r.pos += wordAt;
      const bool property = r.Is(u"PROPERTY");
      if (property) ++r.pos;
      p.isFunction = r.Is(u"FUNCTION") || (property && r.Is(u"GET"));
      ++r.pos;
      if (!r.IsWord()) Fault(header.line, u"Syntax error: the procedure has no name");
      p.name = WordName(r.Peek());
      p.upper = rt::UpperCase(p.name);
      ++r.pos;
      ReadParameters(r, p, header.line);
      p.resultType = ReadAsType(r, nullptr);
      ExpectEnd(r, header.line);
      ReadBody(p, first, last);
      if (endMissing)
        Fault(header.line, std::u16string(p.isFunction ? u"Function without End Function" : u"Sub without End Sub"));
    } catch (const rt::Error& e) {
      p.fault = FaultOf(e);
      p.body.clear();
    }
    at = endMissing ? last : last + 1;
    if (p.upper.empty()) {
      // No name to keep the fault under: the module's runs raise it.
      if (!m.fault) m.fault = p.fault;
      return;
    }
    if (!m.procedureIndex.count(p.upper)) m.procedureIndex[p.upper] = static_cast<int32_t>(m.procedures.size());
    m.procedures.push_back(std::move(p));
  }

  void ReadBody(Procedure& p, size_t first, size_t last) {
    // Declared names first, so that uses before the declaration line
    // resolve: a declaration standing alone, or as a part of a one-line If
    // (after its Then or Else), declares its names for the whole procedure.
    std::vector<size_t> starts;
    for (size_t i = first; i < last; ++i) {
      starts.assign(1, raws[i].begin);
      for (size_t k = raws[i].begin; k + 1 < raws[i].end; ++k)
        if (IsWordToken(tokens[k]) && (UpperToken(tokens[k]) == u"THEN" || UpperToken(tokens[k]) == u"ELSE"))
          starts.push_back(k + 1);
      for (size_t start : starts) DeclareAhead(p, TokenRange{&tokens, start, raws[i].end}, raws[i].line);
    }
    ProcedureScope scope(&p, &m);
    at = first;
    p.body = Block(scope, p, last, {});
  }

  // The names a declaration starting at d gives the procedure (nothing when
  // d starts no declaration); its statement is read in its place later.
  void DeclareAhead(Procedure& p, TokenRange d, int32_t line) {
    if (!(d.Is(u"DIM") || d.Is(u"STATIC") || d.Is(u"CONST") || d.Is(u"REDIM"))) return;
    const bool isStatic = d.Is(u"STATIC");
    // ReDim of a module-level array resizes that one; of a name nothing
    // declared, it declares a local.
    const bool reDim = d.Is(u"REDIM");
    ++d.pos;
    if (d.Is(u"PRESERVE")) ++d.pos;
    std::vector<std::u16string> names;
    // A fault of the declaration is raised when its statement is read.
    rt::IgnoreErrors(u"the statement is read again in its place, where its fault is kept",
                     [&] { ReadItems(d, nullptr, false, line, &names); });
    for (const std::u16string& n : names) {
      if (isStatic) {
        // A Static variable lives as long as the module level does.
        const std::u16string key = u"\x01" + p.upper + u"." + n;
        p.statics[n] = key;
        AddModuleName(key, SlotType{});
      } else if (!reDim || !m.moduleIndex.count(n)) {
        AddSlot(p, n, SlotType{});
      }
    }
  }

  // ---- Statements -----------------------------------------------------------------------

  using Stop = std::vector<std::pair<std::u16string_view, std::u16string_view>>;

  bool AtStop(const Raw& s, const Stop& stops) {
    for (const auto& [a, b] : stops)
      if (Starts(s, a, b)) return true;
    return false;
  }

  StmtList Block(ProcedureScope& scope, Procedure& p, size_t end, const Stop& stops) {
    StmtList out;
    while (at < end) {
      const Raw& s = raws[at];
      if (AtStop(s, stops)) return out;
      ++at;
      Statement(scope, p, s, end, out);
      SkipConsumed(end);
    }
    return out;
  }

  void Closing(size_t end, std::u16string_view a, std::u16string_view b, const Raw& opening) {
    if (at >= end || !Starts(raws[at], a, b))
      Fault(opening.line, TokensText(tokens, opening.begin, std::min(opening.end, opening.begin + 3)) + u" without " +
                              std::u16string(a) + (b.empty() ? u"" : u" " + std::u16string(b)));
    ++at;
  }

  void Statement(ProcedureScope& scope, Procedure& p, const Raw& s, size_t end, StmtList& out) {
    TokenRange r = Range(s);
    Stmt st;
    st.line = s.line;
    // A label: a name alone before ":".
    if (s.colonEnd && s.end == s.begin + 1 && r.Peek().Kind == TokenIdentifier) {
      st.kind = StmtKind::Label;
      st.label = UpperToken(r.Peek());
      out.push_back(std::move(st));
      return;
    }
    if (s.lineNumber) {
      st.kind = StmtKind::Label;
      st.label = r.Peek().Text;
      out.push_back(std::move(st));
      return;
    }
    if (r.Is(u"IF")) {
      If(scope, p, s, end, out);
      return;
    }
    if (r.Is(u"SELECT") && r.Is(u"CASE", 1)) {
      r.pos += 2;
      st.kind = StmtKind::Select;
      st.value = ParseExpression(r, &scope);
      ExpectEnd(r, s.line);
      // A line number before the first Case labels no statement of an arm.
      while (at < end && raws[at].lineNumber) ++at;
      if (at < end && !Starts(raws[at], u"CASE") && !Starts(raws[at], u"END", u"SELECT"))
        Fault(raws[at].line, u"Statement before the first Case");
      while (at < end && Starts(raws[at], u"CASE")) {
        const Raw c = raws[at++];
        TokenRange cr = Range(c);
        ++cr.pos;
        if (cr.Is(u"ELSE")) {
          st.hasElse = true;
          st.bodies.push_back(Block(scope, p, end, {{u"END", u"SELECT"}}));
          break;
        }
        std::vector<CaseClause> clauses;
        while (true) {
          CaseClause cl;
          if (cr.Is(u"IS")) {
            ++cr.pos;
            const std::u16string op = cr.AtEnd() ? u"" : cr.Peek().Text;
            cl.kind = CaseClause::Compare;
            cl.op = op == u"=" ? Op::Eq : op == u"<>" ? Op::Ne : op == u"<" ? Op::Lt : op == u">" ? Op::Gt
                  : op == u"<=" ? Op::Le : op == u">=" ? Op::Ge : Op::None;
            if (cl.op == Op::None) Fault(c.line, u"Syntax error after Case Is");
            ++cr.pos;
            cl.a = ParseExpression(cr, &scope);
          } else {
            cl.a = ParseExpression(cr, &scope);
            if (cr.Is(u"TO")) {
              ++cr.pos;
              cl.kind = CaseClause::Range;
              cl.b = ParseExpression(cr, &scope);
            }
          }
          clauses.push_back(std::move(cl));
          if (cr.Is(u",")) {
            ++cr.pos;
            continue;
          }
          break;
        }
        ExpectEnd(cr, c.line);
        st.cases.push_back(std::move(clauses));
        st.bodies.push_back(Block(scope, p, end, {{u"CASE", u""}, {u"END", u"SELECT"}}));
      }
      Closing(end, u"END", u"SELECT", s);
      out.push_back(std::move(st));
      return;
    }
    if (r.Is(u"FOR")) {
      ++r.pos;
      if (r.Is(u"EACH")) {
        ++r.pos;
        st.kind = StmtKind::ForEach;
        st.target = ParseReference(r, &scope);
        if (!r.Is(u"IN")) Fault(s.line, u"Syntax error: For Each without In");
        ++r.pos;
        st.value = ParseExpression(r, &scope);
      } else {
        st.kind = StmtKind::For;
        st.target = ParseReference(r, &scope);
        if (!r.Is(u"=")) Fault(s.line, u"Syntax error: For without =");
        ++r.pos;
        st.value = ParseExpression(r, &scope);
        if (!r.Is(u"TO")) Fault(s.line, u"Syntax error: For without To");
        ++r.pos;
        st.limit = ParseExpression(r, &scope);
        if (r.Is(u"STEP")) {
          ++r.pos;
          st.step = ParseExpression(r, &scope);
        }
      }
      ExpectEnd(r, s.line);
      st.bodies.push_back(Block(scope, p, end, {{u"NEXT", u""}}));
      if (at >= end) Fault(s.line, u"For without Next");
      TokenRange nr = Range(raws[at]);
      ++nr.pos;
      if (!nr.AtEnd()) {
        ParseReference(nr, &scope);
        if (nr.Is(u",")) Fault(raws[at].line, u"Next with more than one variable is not supported; close each loop with its own Next");
        ExpectEnd(nr, raws[at].line);
      }
      ++at;
      out.push_back(std::move(st));
      return;
    }
    if (r.Is(u"DO")) {
      ++r.pos;
      st.kind = StmtKind::DoLoop;
      if (r.Is(u"WHILE") || r.Is(u"UNTIL")) {
        st.until = r.Is(u"UNTIL");
        ++r.pos;
        st.value = ParseExpression(r, &scope);
      }
      ExpectEnd(r, s.line);
      st.bodies.push_back(Block(scope, p, end, {{u"LOOP", u""}}));
      if (at >= end) Fault(s.line, u"Do without Loop");
      TokenRange lr = Range(raws[at]);
      ++lr.pos;
      if (lr.Is(u"WHILE") || lr.Is(u"UNTIL")) {
        if (st.value) Fault(raws[at].line, u"Syntax error: a condition at both Do and Loop");
        st.until = lr.Is(u"UNTIL");
        st.postTest = true;
        ++lr.pos;
        st.value = ParseExpression(lr, &scope);
      }
      ExpectEnd(lr, raws[at].line);
      ++at;
      out.push_back(std::move(st));
      return;
    }
    if (r.Is(u"WHILE")) {
      ++r.pos;
      st.kind = StmtKind::While;
      st.value = ParseExpression(r, &scope);
      ExpectEnd(r, s.line);
      st.bodies.push_back(Block(scope, p, end, {{u"WEND", u""}}));
      Closing(end, u"WEND", u"", s);
      out.push_back(std::move(st));
      return;
    }
    if (r.Is(u"WITH")) {
      ++r.pos;
      st.kind = StmtKind::With;
      st.value = ParseExpression(r, &scope);
      ExpectEnd(r, s.line);
      st.bodies.push_back(Block(scope, p, end, {{u"END", u"WITH"}}));
      Closing(end, u"END", u"WITH", s);
      out.push_back(std::move(st));
      return;
    }
    static const Stop kStrays = {{u"NEXT", u""}, {u"LOOP", u""}, {u"WEND", u""}, {u"ELSE", u""}, {u"ELSEIF", u""},
                                 {u"CASE", u""}, {u"END", u"IF"}, {u"END", u"SELECT"}, {u"END", u"WITH"}};
    if (AtStop(s, kStrays))
      Fault(s.line, TokensText(tokens, s.begin, std::min(s.end, s.begin + 2)) + u" without its opening statement");
    Simple(scope, p, r, s.line, st);
    out.push_back(std::move(st));
  }

  // "s = s & a [& b ...]" with s a variable: the runner appends to s in place.
  static bool AppendsToItself(const ExprNode& target, const ExprNode& value) {
    if (target.kind != ExprKind::Name || target.slotKind == SlotKind::Result) return false;
    if (value.kind != ExprKind::Chain) return false;
    for (Op op : value.ops)
      if (op != Op::Concat) return false;
    const ExprNode& first = *value.items[0];
    return first.kind == ExprKind::Name && first.slotKind == target.slotKind && first.slot == target.slot &&
           first.upper == target.upper;
  }

  // Tokens of the Then and Else parts of a single-line If, the statements
  // after ":" on the same line with them.
  void If(ProcedureScope& scope, Procedure& p, const Raw& s, size_t end, StmtList& out) {
    TokenRange r = Range(s);
    ++r.pos;
    Stmt st;
    st.kind = StmtKind::If;
    st.line = s.line;
    st.conds.push_back(ParseExpression(r, &scope));
    if (!r.Is(u"THEN")) Fault(s.line, u"Syntax error: If without Then");
    ++r.pos;
    // "If c Then: a = 1" is the single-line form as well: its parts start
    // after the colon.
    const bool colonAfterThen =
        r.AtEnd() && s.colonEnd && at < end && tokens[raws[at].begin].Line == tokens[s.end - 1].Line;
    if (!r.AtEnd() || colonAfterThen) {
      // The single-line form: parts separated by ":" up to the end of the line.
      std::vector<Raw> pieces;
      Raw first = s;
      first.begin = r.pos;
      pieces.push_back(first);
      const Raw* prev = &s;
      while (prev->colonEnd && at < end && raws[at].line == tokens[prev->end - 1].Line) {
        pieces.push_back(raws[at]);
        prev = &raws[at];
        ++at;
      }
      StmtList thenPart, elsePart;
      bool inElse = false;
      for (Raw piece : pieces) {
        // An Else inside the piece splits it.
        for (size_t k = piece.begin; k < piece.end; ++k) {
          if (!inElse && IsWordToken(tokens[k]) && UpperToken(tokens[k]) == u"ELSE") {
            if (k > piece.begin) {
              Raw before = piece;
              before.end = k;
              SimpleRaw(scope, p, before, thenPart);
            }
            inElse = true;
            piece.begin = k + 1;
            break;
          }
        }
        if (piece.begin >= piece.end) continue;
        StmtList& part = inElse ? elsePart : thenPart;
        SimpleRaw(scope, p, piece, part);
        // A MacroRunner call took the rest of the line.
        if (!part.empty() && part.back().kind == StmtKind::MacroCall) break;
      }
      st.bodies.push_back(std::move(thenPart));
      if (inElse) {
        st.hasElse = true;
        st.bodies.push_back(std::move(elsePart));
      }
      out.push_back(std::move(st));
      return;
    }
    st.bodies.push_back(Block(scope, p, end, {{u"ELSEIF", u""}, {u"ELSE", u""}, {u"END", u"IF"}}));
    while (at < end && Starts(raws[at], u"ELSEIF")) {
      const Raw e = raws[at++];
      TokenRange er = Range(e);
      ++er.pos;
      st.conds.push_back(ParseExpression(er, &scope));
      if (!er.Is(u"THEN")) Fault(e.line, u"Syntax error: ElseIf without Then");
      ++er.pos;
      ExpectEnd(er, e.line);
      st.bodies.push_back(Block(scope, p, end, {{u"ELSEIF", u""}, {u"ELSE", u""}, {u"END", u"IF"}}));
    }
    if (at < end && Starts(raws[at], u"ELSE")) {
      TokenRange er = Range(raws[at]);
      ++er.pos;
      ExpectEnd(er, raws[at].line);
      ++at;
      st.hasElse = true;
      st.bodies.push_back(Block(scope, p, end, {{u"END", u"IF"}}));
    }
    Closing(end, u"END", u"IF", s);
    out.push_back(std::move(st));
  }

  void SimpleRaw(ProcedureScope& scope, Procedure& p, const Raw& piece, StmtList& out) {
    TokenRange r = Range(piece);
    Stmt st;
    st.line = piece.line;
    if (r.Is(u"IF")) {
      // A single-line If inside another one's part.
      const size_t saved = at;
      at = raws.size();
      If(scope, p, piece, raws.size(), out);
      at = saved;
      return;
    }
    Simple(scope, p, r, piece.line, st);
    out.push_back(std::move(st));
  }

  void Simple(ProcedureScope& scope, Procedure& p, TokenRange& r, int32_t line, Stmt& st) {
    const std::u16string first = r.AtEnd() ? u"" : UpperToken(r.Peek());
    if (first == u"EXIT") {
      ++r.pos;
      if (r.Is(u"FOR")) st.kind = StmtKind::ExitFor;
      else if (r.Is(u"DO")) st.kind = StmtKind::ExitDo;
      else if (r.Is(u"SUB") || r.Is(u"FUNCTION") || r.Is(u"PROPERTY")) st.kind = StmtKind::ExitProc;
      else Fault(line, u"Syntax error after Exit");
      ++r.pos;
      ExpectEnd(r, line);
      return;
    }
    if (first == u"ON" && r.Is(u"ERROR", 1)) {
      r.pos += 2;
      st.kind = StmtKind::OnError;
      if (r.Is(u"RESUME") && r.Is(u"NEXT", 1)) {
        st.mode = 1;
        r.pos += 2;
      } else if (r.Is(u"GOTO")) {
        ++r.pos;
        if (r.Is(u"0") || r.Is(u"-")) {
          st.mode = 0;
          while (!r.AtEnd()) ++r.pos;
        } else {
          if (r.AtEnd()) Fault(line, u"Syntax error: On Error GoTo without a label");
          st.mode = 2;
          st.label = UpperToken(r.Peek());
          ++r.pos;
        }
      } else {
        Fault(line, u"Syntax error after On Error");
      }
      ExpectEnd(r, line);
      return;
    }
    if (first == u"ON") Fault(line, u"On ... GoTo and On ... GoSub are not supported by the interpreter");
    if (first == u"RESUME") {
      ++r.pos;
      st.kind = StmtKind::Resume;
      if (r.Is(u"NEXT")) {
        st.mode = 1;
        ++r.pos;
      } else if (r.AtEnd() || r.Is(u"0")) {
        st.mode = 0;
        if (!r.AtEnd()) ++r.pos;
      } else {
        st.mode = 2;
        st.label = UpperToken(r.Peek());
        ++r.pos;
      }
      ExpectEnd(r, line);
      return;
    }
    if (first == u"GOTO") {
      ++r.pos;
      if (r.AtEnd()) Fault(line, u"Syntax error: GoTo without a label");
      st.kind = StmtKind::GoTo;
      st.label = UpperToken(r.Peek());
      ++r.pos;
      ExpectEnd(r, line);
      return;
    }
    if (first == u"DIM" || first == u"STATIC" || first == u"CONST" || first == u"REDIM") {
      ++r.pos;
      if (first == u"STATIC") {
        // Made once with the module level; the statement itself does nothing.
        Stmt init;
        init.kind = StmtKind::Dim;
        init.line = line;
        init.dims = ReadItems(r, &scope, false, line, nullptr);
        for (DimItem& d : init.dims) {
          // One the declared names did not see (inside a single-line If).
          if (d.target->slotKind != SlotKind::Module) {
            const std::u16string key = u"\x01" + p.upper + u"." + d.target->upper;
            p.statics[d.target->upper] = key;
            AddModuleName(key, SlotType{});
            d.target->slotKind = SlotKind::Module;
            d.target->slot = m.moduleIndex.at(key);
          }
          m.moduleTypes[static_cast<size_t>(d.target->slot)] = d.type;
        }
        m.moduleInit.push_back(std::move(init));
        st.kind = StmtKind::Nop;
        return;
      }
      st.kind = first == u"CONST" ? StmtKind::Const : first == u"REDIM" ? StmtKind::ReDim : StmtKind::Dim;
      if (st.kind == StmtKind::ReDim && r.Is(u"PRESERVE")) {
        st.preserve = true;
        ++r.pos;
      }
      st.dims = ReadItems(r, &scope, st.kind == StmtKind::Const, line, nullptr);
      for (DimItem& d : st.dims) {
        // One the declared names did not see (inside a single-line If): it
        // takes its slot here, and its declared type with it.
        if (d.target->slotKind == SlotKind::None && st.kind != StmtKind::ReDim) {
          d.target->slotKind = SlotKind::Local;
          d.target->slot = AddSlot(p, d.target->upper, SlotType{});
        }
        if (d.target->slotKind == SlotKind::Local && st.kind != StmtKind::ReDim)
          p.slotTypes[static_cast<size_t>(d.target->slot)] = d.type;
        if (st.kind == StmtKind::ReDim && d.bounds.empty()) Fault(line, u"Syntax error: ReDim without bounds");
      }
      return;
    }
    if (first == u"ERASE") {
      ++r.pos;
      st.kind = StmtKind::Erase;
      while (!r.AtEnd()) {
        st.args.push_back(ParseReference(r, &scope));
        if (r.Is(u",")) ++r.pos;
      }
      return;
    }
    if (first == u"PUBLIC" || first == u"PRIVATE" || first == u"GLOBAL")
      Fault(line, u"Syntax error: " + r.Peek().Text + u" inside a procedure");
    if (first == u"OPTION" || first == u"BEEP" || first == u"DOEVENTS") {
      st.kind = StmtKind::Nop;
      if (first == u"DOEVENTS" && FindBuiltin(u"DOEVENTS")) {
        st.kind = StmtKind::Call;
        st.target = ParseReference(r, &scope);
      }
      return;
    }
    if (first == u"RANDOMIZE") {
      st.kind = StmtKind::Nop;
      return;
    }
    if ((first == u"END" && r.end == r.pos + 1) || (first == u"STOP" && r.end == r.pos + 1)) {
      st.kind = StmtKind::End;
      return;
    }
    if (first == u"ERROR" && !r.Is(u"=", 1)) {
      ++r.pos;
      st.kind = StmtKind::ErrorStatement;
      st.value = ParseExpression(r, &scope);
      ExpectEnd(r, line);
      return;
    }
    if (first == u"MACRORUNNER" && r.Is(u".", 1)) {
      // The macro's name, or a plain action line, is the rest of the line as
      // written: "MacroRunner.RunSQL UPDATE T SET A = 'x'" is no expression.
      if (r.pos + 2 >= r.end) Fault(line, u"Syntax error: MacroRunner. without a macro name");
      int32_t lastLine = 0;
      std::u16string text = rt::Trim(RestOfLine(r.pos + 2, lastLine));
      consumedThroughLine = lastLine;
      // "Startup(1)": the name before its argument list. An action line
      // keeps its parentheses ("RunSQL INSERT INTO T (A) VALUES (1)").
      if (const size_t open = text.find(u'('); open != std::u16string::npos) {
        std::u16string name = rt::Trim(std::u16string_view(text).substr(0, open));
        if (name.find(u' ') == std::u16string::npos) text = std::move(name);
      }
      st.kind = StmtKind::MacroCall;
      st.word = std::move(text);
      r.pos = r.end;
      return;
    }
    if (first == u"DEBUG" && r.Is(u".", 1) && r.Is(u"PRINT", 2)) {
      r.pos += 3;
      st.kind = StmtKind::DebugPrint;
      while (!r.AtEnd()) {
        if (r.Is(u";") || r.Is(u",")) {
          ++r.pos;
          continue;
        }
        st.args.push_back(ParseExpression(r, &scope));
      }
      return;
    }
    bool isSet = false;
    bool explicitCall = false;
    if (first == u"SET" || first == u"LET") {
      isSet = first == u"SET";
      ++r.pos;
    } else if (first == u"CALL") {
      explicitCall = true;
      ++r.pos;
    }
    if (!explicitCall && !isSet && IsUnsupportedWord(first) && !r.Is(u"=", 1) && !r.Is(u".", 1) &&
        !(r.Is(u"(", 1) && FindBuiltin(first)) && !FindBuiltin(first)) {
      st.kind = StmtKind::Unsupported;
      st.word = r.Peek().Text;
      return;
    }
    ExprPtr target = ParseReference(r, &scope);
    if (!explicitCall && r.Is(u"=")) {
      ++r.pos;
      st.kind = isSet ? StmtKind::SetAssign : StmtKind::Assign;
      st.target = std::move(target);
      st.value = ParseExpression(r, &scope);
      ExpectEnd(r, line);
      st.appendsText = !isSet && AppendsToItself(*st.target, *st.value);
      return;
    }
    if (isSet) Fault(line, u"Syntax error: Set without =");
    st.kind = StmtKind::Call;
    if (!explicitCall && r.AtEnd() && target->kind == ExprKind::Call && target->items.size() == 2 && target->items[1]) {
      // "Inc (x)": without Call the parentheses belong to the argument, which
      // is a value then, passed as a copy.
      auto copy = std::make_unique<ExprNode>();
      copy->kind = ExprKind::Paren;
      copy->source = target->items[1]->source;
      copy->items.push_back(std::move(target->items[1]));
      target->items[1] = std::move(copy);
    }
    st.target = std::move(target);
    if (explicitCall && !r.AtEnd()) Fault(line, u"Syntax error after Call: the arguments go in parentheses");
    while (!r.AtEnd()) {
      if (r.Is(u",")) {
        st.args.push_back(nullptr);
        st.omitted.push_back(true);
        ++r.pos;
        if (r.AtEnd()) {
          st.args.push_back(nullptr);
          st.omitted.push_back(true);
        }
        continue;
      }
      if (r.IsWord() && r.Is(u":=", 1)) Fault(line, u"Named arguments (" + r.Peek().Text + u":=) are not supported");
      const size_t from = r.pos;
      ExprPtr a = ParseExpression(r, &scope);
      a->source = TokensText(tokens, from, r.pos);
      st.args.push_back(std::move(a));
      st.omitted.push_back(false);
      if (r.Is(u",")) {
        ++r.pos;
        if (r.AtEnd()) {
          st.args.push_back(nullptr);
          st.omitted.push_back(true);
        }
        continue;
      }
      ExpectEnd(r, line);
    }
  }
};

// Calls f on each expression a statement holds itself (not those of the
// statements of its bodies), null ones left out.
template <class S, class F>
void ForEachOwnExpr(S& s, F&& f) {
  auto opt = [&](auto& e) {
    if (e) f(*e);
  };
  for (auto& d : s.dims) {
    opt(d.target);
    for (auto& [lower, upper] : d.bounds) {
      opt(lower);
      opt(upper);
    }
    opt(d.value);
  }
  opt(s.target);
  opt(s.value);
  opt(s.limit);
  opt(s.step);
  for (auto& a : s.args) opt(a);
  for (auto& c : s.conds) opt(c);
  for (auto& clauses : s.cases)
    for (auto& c : clauses) {
      opt(c.a);
      opt(c.b);
    }
}

// Calls f on every expression node of the list, its blocks' bodies
// included, parents before their operands.
template <class F>
void ForEachNode(StmtList& list, F&& f) {
  std::function<void(ExprNode&)> node = [&](ExprNode& e) {
    f(e);
    for (ExprPtr& item : e.items)
      if (item) node(*item);
  };
  for (Stmt& s : list) {
    ForEachOwnExpr(s, node);
    for (StmtList& body : s.bodies) ForEachNode(body, f);
  }
}

// Resolves the names of each procedure's statements that were read before
// the declaration that gives them a slot (a Dim inside a one-line If, a
// module-level declaration after the procedure), and marks every name of
// them as looked at: one still unresolved is no variable of its procedure
// or module, and the run does not look for one by name. Each also keeps
// the module's procedure of its name.
class LateNames {
 public:
  explicit LateNames(ModuleImage& m) : m_(m) {}

  void Run() {
    for (Procedure& p : m_.procedures) {
      ProcedureScope scope(&p, &m_);
      ForEachNode(p.body, [&](ExprNode& e) {
        if (e.kind != ExprKind::Name) return;
        if (e.slotKind == SlotKind::None) scope.Resolve(e.upper, e.slotKind, e.slot);
        e.scoped = true;
        auto it = m_.procedureIndex.find(e.upper);
        e.moduleProcedure = it == m_.procedureIndex.end() ? -1 : it->second;
      });
    }
  }

 private:
  ModuleImage& m_;
};

// Gives every undeclared variable of a procedure a slot of the
// procedure's own, as a declaration would, so that the run finds it by
// position: first the names it assigns (a Let or Set target, a For or For
// Each variable), then the names it only reads or passes on. Names that
// denote something else (procedures, built-ins, constants, the runtime's
// own objects, module-level variables, the module's declared procedures)
// keep their own meaning. Runs after the whole module is read: a
// module-level declaration may follow the procedure.
class ImplicitSlots {
 public:
  explicit ImplicitSlots(ModuleImage& m) : m_(m) {}

  void Run() {
    for (Procedure& p : m_.procedures) {
      std::unordered_map<std::u16string, int32_t> made;
      Targets(p, p.body, made);
      ForEachNode(p.body, [&](ExprNode& e) {
        if (e.kind != ExprKind::Name || e.slotKind != SlotKind::None) return;
        auto it = made.find(e.upper);
        if (it == made.end()) {
          if (!Takes(e.upper) || m_.DeclaresProcedure(e.upper)) return;
          it = made.emplace(e.upper, AddSlot(p, e.upper)).first;
        }
        e.slotKind = SlotKind::Implicit;
        e.slot = it->second;
      });
    }
  }

 private:
  bool Takes(const std::u16string& upper) const {
    static constexpr std::u16string_view kRuntimeWords[] = {u"ME", u"ERR", u"CURRENTDB", u"DOCMD", u"TEMPVARS",
                                                            u"FORMS", u"MACRORUNNER", u"DEBUG"};
    for (std::u16string_view w : kRuntimeWords)
      if (upper == w) return false;
    rt::Variant constant;
    return !m_.moduleIndex.count(upper) && !m_.procedureIndex.count(upper) &&
           !FindBuiltin(upper) && !LookupNamedConstant(upper, constant);
  }
  void Targets(Procedure& p, const StmtList& list, std::unordered_map<std::u16string, int32_t>& made) {
    for (const Stmt& s : list) {
      const bool assigns = s.kind == StmtKind::Assign || s.kind == StmtKind::SetAssign || s.kind == StmtKind::For ||
                           s.kind == StmtKind::ForEach;
      if (assigns && s.target && s.target->kind == ExprKind::Name && s.target->slotKind == SlotKind::None &&
          !made.count(s.target->upper) && !m_.DeclaresProcedure(s.target->upper) && Takes(s.target->upper))
        made.emplace(s.target->upper, AddSlot(p, s.target->upper));
      for (const StmtList& body : s.bodies) Targets(p, body, made);
    }
  }
  static int32_t AddSlot(Procedure& p, const std::u16string& upper) {
    const int32_t slot = static_cast<int32_t>(p.slotNames.size());
    p.slotNames.push_back(upper);
    p.slotTypes.push_back(SlotType{});
    p.slotIndex.emplace(upper, slot);  // for texts evaluated while it runs
    return slot;
  }
  ModuleImage& m_;
};

// Links the names that call procedures of the module to them, and lists
// each call statement's arguments as the call takes them.
class CallLinker {
 public:
  explicit CallLinker(ModuleImage& m) : m_(m) {}

  void Run() {
    for (Procedure& p : m_.procedures) {
      for (Parameter& q : p.params)
        if (q.defaultValue) Expr(*q.defaultValue);
      List(p.body);
    }
    List(m_.moduleInit);
  }

 private:
  void Expr(ExprNode& e) {
    if (e.kind == ExprKind::Name && e.slotKind == SlotKind::None && !FindBuiltin(e.upper) &&
        !m_.DeclaresProcedure(e.upper)) {
      if (auto it = m_.procedureIndex.find(e.upper); it != m_.procedureIndex.end()) e.procedure = it->second;
    }
    for (ExprPtr& item : e.items)
      if (item) Expr(*item);
  }
  void List(StmtList& list) {
    for (Stmt& s : list) {
      if (s.kind == StmtKind::Call)
        for (const ExprPtr& a : s.args) s.argNodes.push_back(a.get());
      ForEachOwnExpr(s, [this](ExprNode& e) { Expr(e); });
      for (StmtList& body : s.bodies) List(body);
    }
  }
  ModuleImage& m_;
};

// What a call of each procedure starts from: the initial values of its
// slots and result, and which parameters its body may change (a ByRef
// argument is copied back only from those). A parameter counts as changed
// when it is the root of an assignment target, a loop variable, a
// declared, ReDim or Erase name, or an argument of any call (the callee
// may take it by reference).
class CallPreparer {
 public:
  void Run(ModuleImage& m) {
    for (Procedure& p : m.procedures) {
      proc_ = &p;
      List(p.body);
      p.initialSlots.clear();
      for (const SlotType& t : p.slotTypes) p.initialSlots.push_back(InitialValue(t));
      p.initialResult = p.isFunction ? InitialValue(p.resultType) : rt::Variant();
      p.paramsLead = true;
      p.plainParams = true;
      p.writesBack = false;
      for (size_t j = 0; j < p.params.size(); ++j) {
        const Parameter& q = p.params[j];
        if (q.slot != static_cast<int32_t>(j)) p.paramsLead = false;
        if (q.type.array || q.type.object || q.type.type != rt::VarType::Variant || q.optional || q.paramArray ||
            q.defaultValue)
          p.plainParams = false;
        if (q.written && !q.byVal && !q.paramArray) p.writesBack = true;
      }
    }
  }

 private:
  void MarkName(const ExprNode& e) {
    if (e.kind != ExprKind::Name || e.slotKind != SlotKind::Local) return;
    for (Parameter& q : proc_->params)
      if (q.slot == e.slot) q.written = true;
  }
  // The variable at the root of a target (a.b(1).c: a).
  void MarkRoot(const ExprNode* e) {
    while (e && (e->kind == ExprKind::Call || e->kind == ExprKind::Member || e->kind == ExprKind::Bang) &&
           !e->items.empty())
      e = e->items[0].get();
    if (e) MarkName(*e);
  }
  // An argument: a variable or an element of one, which a ByRef parameter
  // writes back to. An argument in parentheses is a copy.
  void MarkArgument(const ExprNode* a) {
    if (!a) return;
    if (a->kind == ExprKind::Name) MarkName(*a);
    else if (a->kind == ExprKind::Call && !a->items.empty() && a->items[0]->kind == ExprKind::Name) MarkName(*a->items[0]);
  }
  static bool Names(const ExprNode& e, int32_t localSlot) {
    if (e.kind == ExprKind::Name && e.slotKind == SlotKind::Local && e.slot == localSlot) return true;
    for (const ExprPtr& item : e.items)
      if (item && Names(*item, localSlot)) return true;
    return false;
  }
  void Expr(ExprNode* e) {
    if (!e) return;
    if (e->kind == ExprKind::Call)
      for (size_t i = 1; i < e->items.size(); ++i) MarkArgument(e->items[i].get());
    if (e->kind == ExprKind::Chain && e->items.size() == 2 && e->items[0]->kind == ExprKind::Name &&
        e->items[0]->slotKind == SlotKind::Local)
      e->leftStable = !Names(*e->items[1], e->items[0]->slot);
    for (const ExprPtr& item : e->items) Expr(item.get());
  }
  void List(const StmtList& list) {
    for (const Stmt& s : list) {
      switch (s.kind) {
        case StmtKind::Assign:
        case StmtKind::SetAssign:
        case StmtKind::For:
        case StmtKind::ForEach:
          MarkRoot(s.target.get());
          break;
        case StmtKind::Call:
        case StmtKind::Erase:
          for (const ExprPtr& a : s.args) {
            if (s.kind == StmtKind::Erase) MarkRoot(a.get());
            else MarkArgument(a.get());
          }
          break;
        default:
          break;
      }
      for (const DimItem& d : s.dims) MarkRoot(d.target.get());
      ForEachOwnExpr(s, [this](ExprNode& e) { Expr(&e); });
      for (const StmtList& body : s.bodies) List(body);
    }
  }
  Procedure* proc_ = nullptr;
};

std::shared_ptr<const ModuleImage> Build(std::u16string_view text) {
  auto image = std::make_shared<ModuleImage>();
  image->text = std::u16string(text);
  // The id keys the module-level variables: the same text finds them again
  // after its image left the cache.
  image->id = std::hash<std::u16string_view>{}(text);
  Reader reader{*image, {}, {}, 0, 0, 0, {}};
  {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
        image->lines.push_back(rt::Trim(text.substr(start, i - start)));
        reader.lineStarts.push_back(start);
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  reader.tokens = std::move(TokenizeVbaText(text).Tokens);
  std::erase_if(reader.tokens, [](const VbaToken& t) { return t.Kind == TokenComment || t.Kind == TokenDirective; });
  try {
    reader.Split();
    reader.ReadModule();
  } catch (const rt::Error& e) {
    if (!image->fault) image->fault = reader.FaultOf(e);
  }
  LateNames(*image).Run();
  ImplicitSlots(*image).Run();
  CallLinker(*image).Run();
  CallPreparer().Run(*image);
  return image;
}

}  // namespace

bool ModuleImage::DeclaresProcedure(std::u16string_view upperName) const {
  for (const DeclaredProcedure& d : declares)
    if (rt::TextEquals(d.DeclaredName, upperName)) return true;
  return false;
}

const Procedure* ModuleImage::Find(std::u16string_view upperName) const {
  auto it = procedureIndex.find(std::u16string(upperName));
  return it == procedureIndex.end() ? nullptr : &procedures[static_cast<size_t>(it->second)];
}

std::u16string ModuleImage::LineText(int32_t line) const {
  return line >= 1 && static_cast<size_t>(line) <= lines.size() ? lines[static_cast<size_t>(line) - 1] : std::u16string();
}

std::shared_ptr<const ModuleImage> ModuleImageOf(std::u16string_view moduleText) {
  static constexpr size_t kKept = 64;
  using Entry = std::pair<std::u16string, std::shared_ptr<const ModuleImage>>;
  static auto* order = new std::list<Entry>();
  static auto* index = new std::unordered_map<std::u16string_view, std::list<Entry>::iterator>();
  if (auto it = index->find(moduleText); it != index->end()) {
    order->splice(order->begin(), *order, it->second);
    return it->second->second;
  }
  std::shared_ptr<const ModuleImage> image = Build(moduleText);
  order->emplace_front(std::u16string(moduleText), image);
  (*index)[order->front().first] = order->begin();
  if (order->size() > kKept) {
    index->erase(order->back().first);
    order->pop_back();
  }
  return image;
}

ModuleCode::ModuleCode() : ModuleCode(std::u16string()) {}

ModuleCode::ModuleCode(std::u16string text) : held_(std::make_shared<Held>(Held{std::move(text), nullptr})) {}

const std::u16string& ModuleCode::Text() const { return held_->text; }

bool ModuleCode::Blank() const { return held_->text.find_first_not_of(u" \u3000") == std::u16string::npos; }

const std::shared_ptr<const ModuleImage>& ModuleCode::Image() const {
  if (!held_->image) held_->image = ModuleImageOf(held_->text);
  return held_->image;
}

rt::Variant InitialValue(const SlotType& t) {
  if (t.array) return {};
  if (t.object) return rt::Variant::Nothing();
  switch (t.type) {
    case rt::VarType::Integer: return rt::Variant(int16_t{0});
    case rt::VarType::Long: return rt::Variant(int32_t{0});
    case rt::VarType::Byte: return rt::Variant(uint8_t{0});
    case rt::VarType::Boolean: return rt::Variant(false);
    case rt::VarType::Single: return rt::Variant(0.0f);
    case rt::VarType::Double: return rt::Variant(0.0);
    case rt::VarType::LongLong: return rt::Variant(int64_t{0});
    case rt::VarType::Date: return rt::Variant::FromDate(0);
    case rt::VarType::String: return rt::Variant(u"");
    case rt::VarType::Currency:
    case rt::VarType::Decimal: return rt::ChangeType(rt::Variant(int32_t{0}), t.type);
    default: return {};
  }
}

SlotType SlotTypeOfName(std::u16string_view upper) {
  SlotType t;
  struct Entry {
    std::u16string_view name;
    rt::VarType type;
  };
  static constexpr Entry kTypes[] = {
      {u"INTEGER", rt::VarType::Integer}, {u"LONG", rt::VarType::Long},       {u"BYTE", rt::VarType::Byte},
      {u"BOOLEAN", rt::VarType::Boolean}, {u"SINGLE", rt::VarType::Single},   {u"DOUBLE", rt::VarType::Double},
      {u"CURRENCY", rt::VarType::Currency}, {u"DATE", rt::VarType::Date},     {u"STRING", rt::VarType::String},
      {u"VARIANT", rt::VarType::Variant}, {u"LONGLONG", rt::VarType::LongLong}, {u"LONGPTR", rt::VarType::Long},
      {u"DECIMAL", rt::VarType::Decimal},
  };
  for (const Entry& e : kTypes) {
    if (upper == e.name) {
      t.type = e.type;
      return t;
    }
  }
  t.object = true;  // Object, Collection, Recordset, Database, Form, Control ...
  return t;
}

}  // namespace vba
