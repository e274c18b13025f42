/*
 * Walks the tokens of one module from front to back and fills a ModuleModel on the way. Run looks
 * at the token that opens a statement and hands it to DispatchStatement, which picks a parser by
 * the word's text, or reports it and skips the statement. The parsers share one cursor and one
 * model, and must leave the cursor past what they took so that Run can go on with the next
 * statement. Sub, Function and Property headers all end in ReadBody, which looks for the closing
 * line and stores the member.
 */
#include "vba/declaration_scanner.h"

#include "automation/text.h"

namespace vba {

// ---- Cursor ----

bool TokenCursor::AtEndOfTokens() const {
  return Position >= TokenCount || PeekToken().Kind == TokenEndOfInput;
}

const VbaToken& TokenCursor::PeekTokenAt(int32_t offset) const {
  // Static, because callers receive a reference that has to outlive this call.
  static const VbaToken kEnd{TokenEndOfInput, u"", 0, 0, 0};
  // The sum is made in 64 bits so that it cannot overflow. Both limits are tested below because
  // TokenCount is a public field of its own, apart from the vector's size.
  const int64_t index = int64_t{Position} + offset;
  if (index < 0 || index >= TokenCount || index >= static_cast<int64_t>(tokens_->size())) return kEnd;
  return (*tokens_)[static_cast<size_t>(index)];
}

void TokenCursor::AdvanceToken() {
  if (Position < TokenCount) ++Position;
}

void TokenCursor::SkipBlankStatements() {
  while (!AtEndOfTokens() &&
         (PeekToken().Kind == TokenEndOfStatement || PeekToken().Kind == TokenComment))
    AdvanceToken();
}

// The cursor must still be inside the statement, or on its end token, when this is called. A
// second call in a row would swallow the statement that follows.
void TokenCursor::SkipStatement() {
  while (!AtEndOfTokens()) {
    const bool end = PeekToken().Kind == TokenEndOfStatement;
    AdvanceToken();
    if (end) break;
  }
  SkipBlankStatements();
}

bool TokenCursor::NextWordIs(std::u16string_view word) const {
  // The end test comes first: the end token's text is empty and would otherwise match an empty
  // word.
  return !AtEndOfTokens() && rt::TextEquals(PeekToken().Text, word);
}

void AddDiagnostic(ModuleModel& model, int32_t line, int32_t column, std::u16string message) {
  model.DiagnosticList.push_back({line, column, std::move(message)});
}

namespace {

bool IsAnyOf(std::u16string_view text, std::initializer_list<std::u16string_view> words) {
  for (std::u16string_view w : words)
    if (rt::TextEquals(text, w)) return true;
  return false;
}

class DeclarationScanner {
 public:
  DeclarationScanner(const VbaTokenList& tokens, ModuleModel& model) : c_(tokens), m_(model) {}

  void Run() {
    c_.SkipBlankStatements();
    while (!c_.AtEndOfTokens()) {
      const VbaToken& t = c_.PeekToken();
      if (t.Kind == TokenEndOfStatement || t.Kind == TokenComment) {
        c_.AdvanceToken();
      } else if (t.Kind == TokenDirective) {
        // Every branch of a conditional-compilation block is read.
        c_.AdvanceToken();
        c_.SkipStatement();
      } else if (t.Kind == TokenKeyword ||
                 (t.Kind == TokenIdentifier && IsAnyOf(t.Text, {u"ATTRIBUTE", u"DECLARE", u"FRIEND"}))) {
        // Three words are let through as identifiers too, so the dispatch has to go by text and
        // not by token kind.
        DispatchStatement();
      } else {
        AddDiagnostic(m_, t.Line, t.Column, u"Unexpected token in module header: " + t.Text);
        // Skipping to the end of the statement gives one report for "x = 1", at the x, instead of
        // one for each token.
        c_.SkipStatement();
      }
      c_.SkipBlankStatements();
    }
  }

 private:
  void DispatchStatement() {
    const VbaToken& t = c_.PeekToken();
    const std::u16string_view w = t.Text;
    if (IsAnyOf(w, {u"OPTION"})) ParseOptionStatement();
    else if (IsAnyOf(w, {u"ATTRIBUTE"})) SkipAttributeStatement();
    else if (IsAnyOf(w, {u"TYPE"})) ParseTypeBlock();
    else if (IsAnyOf(w, {u"ENUM"})) ParseEnumBlock();
    else if (IsAnyOf(w, {u"DECLARE"})) ParseDeclareStatement(u"Public");
    else if (IsAnyOf(w, {u"DIM", u"REDIM"})) ParseDimStatement();
    else if (IsAnyOf(w, {u"CONST"})) ParseConstStatement();
    else if (IsAnyOf(w, {u"SUB", u"FUNCTION"})) ParseProcedureHeader(u"Public", false);
    else if (IsAnyOf(w, {u"PROPERTY"})) ParsePropertyHeader(u"Public", false);
    else if (IsAnyOf(w, {u"PUBLIC", u"PRIVATE", u"FRIEND", u"GLOBAL", u"STATIC"})) ParseScopedStatement();
    else {
      // Only this statement is skipped, not a block it may open: after "If a Then", a "Dim y" on
      // the next line is still recorded.
      AddDiagnostic(m_, t.Line, t.Column, u"Unexpected statement in module header: " + t.Text);
      c_.SkipStatement();
    }
  }

  void ParseOptionStatement() {
    c_.AdvanceToken();
    if (!c_.AtEndOfTokens()) {
      const std::u16string word = c_.PeekToken().Text;
      c_.AdvanceToken();
      if (rt::TextEquals(word, u"EXPLICIT")) {
        m_.OptionExplicit = true;
      } else if (rt::TextEquals(word, u"COMPARE") && !c_.AtEndOfTokens()) {
        // "Option Compare Database" stores "Database". Other options, such as "Option Base 1",
        // leave no trace in the model and cause no diagnostic.
        m_.OptionCompare = c_.PeekToken().Text;
        c_.AdvanceToken();
      }
    }
    c_.SkipStatement();
  }

  void SkipAttributeStatement() {
    c_.AdvanceToken();
    c_.SkipStatement();
  }

  void ParseScopedStatement() {
    std::u16string scope = c_.PeekToken().Text;
    c_.AdvanceToken();
    bool isStatic = false;
    // A leading Static stands where the scope would be, so "Static Function G()" becomes Public
    // and static, while "Private Static Sub S()" keeps Private.
    if (rt::TextEquals(scope, u"STATIC")) {
      isStatic = true;
      scope = u"Public";
    } else if (c_.NextWordIs(u"STATIC")) {
      isStatic = true;
      c_.AdvanceToken();
    }
    if (c_.AtEndOfTokens()) return;
    const std::u16string_view w = c_.PeekToken().Text;
    if (IsAnyOf(w, {u"SUB", u"FUNCTION"})) ParseProcedureHeader(scope, isStatic);
    else if (IsAnyOf(w, {u"PROPERTY"})) ParsePropertyHeader(scope, isStatic);
    else if (IsAnyOf(w, {u"DECLARE"})) ParseDeclareStatement(scope);
    else if (IsAnyOf(w, {u"TYPE"})) ParseTypeBlock();
    else if (IsAnyOf(w, {u"ENUM"})) ParseEnumBlock();
    else if (IsAnyOf(w, {u"EVENT"})) {
      c_.AdvanceToken();
      c_.SkipStatement();
    } else if (IsAnyOf(w, {u"CONST"})) ParseConstStatement();
    else if (IsAnyOf(w, {u"DIM"})) ParseDimStatement();
    else ParseVariableList(scope);
  }

  // The current token's text (the cursor moves on), or fallback at the end.
  std::u16string TakeWord(std::u16string fallback) {
    if (c_.AtEndOfTokens()) return fallback;
    std::u16string word = c_.PeekToken().Text;
    c_.AdvanceToken();
    return word;
  }

  // The name, scope and parameters of a header whose procedure word is read.
  void ReadHeaderNameAndParameters(MemberDeclaration& member, const std::u16string& scope, bool isStatic) {
    member.Name = TakeWord(u"Unnamed");
    member.Scope = scope;
    member.IsStatic = isStatic;
    ParseParameterParentheses(member);
  }

  void ParseParameterParentheses(MemberDeclaration& member) {
    // A header without parentheses is accepted and leaves the parameter list empty.
    if (!c_.NextWordIs(u"(")) return;
    c_.AdvanceToken();
    ParseHeaderParameters(member);
    if (c_.NextWordIs(u")")) c_.AdvanceToken();
  }

  // Skips the rest of the header line, then the body up to End + closing word.
  void ReadBody(MemberDeclaration& member, std::u16string_view closingWord) {
    c_.SkipStatement();
    while (!c_.AtEndOfTokens()) {
      const VbaToken& t = c_.PeekToken();
      // Both words must match, so "End If" or "End Sub" inside a Function does not close it and
      // counts as two body tokens. Without a match the loop runs to the end of the tokens, and
      // later procedures are counted as part of this body.
      if (rt::TextEquals(t.Text, u"END") && rt::TextEquals(c_.PeekTokenAt(1).Text, closingWord)) {
        c_.AdvanceToken();
        member.EndLine = c_.PeekToken().Line;
        c_.AdvanceToken();
        break;
      }
      if (t.Kind != TokenEndOfStatement && t.Kind != TokenComment) ++member.BodyTokenCount;
      c_.AdvanceToken();
    }
    // Reached with or without a closing line, so a cut-off procedure is stored too. The member is
    // moved from here and callers must not read it afterwards.
    m_.Members.push_back(std::move(member));
  }

  void ParseProcedureHeader(const std::u16string& scope, bool isStatic) {
    MemberDeclaration member;
    // The word is kept as written and serves again as the closing word, which works because words
    // are compared without regard to case.
    member.Kind = c_.PeekToken().Text;
    member.StartLine = c_.PeekToken().Line;
    c_.AdvanceToken();
    ReadHeaderNameAndParameters(member, scope, isStatic);
    if (c_.NextWordIs(u"AS")) {
      c_.AdvanceToken();
      member.ReturnType = TakeWord(member.ReturnType);  // one token: a dotted type keeps its first part
    }
    // A copy, so that the view given to ReadBody does not point into the member it moves away.
    const std::u16string closing = member.Kind;
    ReadBody(member, closing);
  }

  void ParsePropertyHeader(const std::u16string& scope, bool isStatic) {
    MemberDeclaration member;
    member.StartLine = c_.PeekToken().Line;
    c_.AdvanceToken();
    member.Kind = u"Property " + TakeWord(u"Get");
    ReadHeaderNameAndParameters(member, scope, isStatic);
    if (c_.NextWordIs(u"AS")) {
      c_.AdvanceToken();
      // Unlike a Function's type, this one keeps its dotted parts, and text that ends after As
      // leaves it empty instead of "Variant".
      member.ReturnType = ParseTypeName();
    }
    ReadBody(member, u"PROPERTY");
  }

  void ParseHeaderParameters(MemberDeclaration& member) {
    while (!c_.AtEndOfTokens() && !c_.NextWordIs(u")")) {
      ParameterDeclaration p;
      // The modifiers are recognised only in this order. In "ByVal Optional x" the word Optional
      // is therefore taken as the parameter's name.
      if (c_.NextWordIs(u"OPTIONAL")) {
        p.IsOptional = true;
        c_.AdvanceToken();
      }
      if (c_.NextWordIs(u"BYVAL")) {
        p.IsByVal = true;
        c_.AdvanceToken();
      } else if (c_.NextWordIs(u"BYREF")) {
        p.IsByVal = false;
        c_.AdvanceToken();
      }
      if (c_.NextWordIs(u"PARAMARRAY")) {
        p.IsParamArray = true;
        c_.AdvanceToken();
      }
      if (!c_.AtEndOfTokens() && !c_.NextWordIs(u")")) {
        p.Name = c_.PeekToken().Text;
        c_.AdvanceToken();
        if (c_.NextWordIs(u"(")) {
          c_.AdvanceToken();
          // Only an empty pair is consumed here, as in "rest()", which is recorded with the "()"
          // as its array mark.
          if (c_.NextWordIs(u")")) c_.AdvanceToken();
          p.Name += u"()";
        }
      }
      if (c_.NextWordIs(u"AS")) {
        c_.AdvanceToken();
        p.TypeName = ParseTypeName();
      }
      if (c_.NextWordIs(u"=")) {
        c_.AdvanceToken();
        std::u16string joined;
        // The value ends at the next comma or closing parenthesis token: "1 + 2" is joined to
        // "1+2". A comma within a string literal does not end it, since the literal is a single
        // token.
        while (!c_.AtEndOfTokens() && !c_.NextWordIs(u",") && !c_.NextWordIs(u")")) {
          joined += c_.PeekToken().Text;
          c_.AdvanceToken();
        }
        p.DefaultValue = rt::Trim(joined);
      }
      member.ParameterList.push_back(std::move(p));
      // Anything but a comma ends the list; ReadBody then skips whatever is left of the header
      // line.
      if (!c_.NextWordIs(u",")) break;
      c_.AdvanceToken();
    }
  }

  std::u16string ParseTypeName() {
    if (c_.AtEndOfTokens()) return {};
    std::u16string name = c_.PeekToken().Text;
    c_.AdvanceToken();
    // Joins the parts around each dot, so "Scripting.Dictionary" comes back whole. When the text
    // ends after a dot, the parts read so far are returned without it.
    while (c_.NextWordIs(u".")) {
      c_.AdvanceToken();
      if (c_.AtEndOfTokens()) break;
      name += u"." + c_.PeekToken().Text;
      c_.AdvanceToken();
    }
    return name;
  }

  void ParseDeclareStatement(const std::u16string& /*scope: not recorded*/) {
    c_.AdvanceToken();
    if (c_.NextWordIs(u"PTRSAFE")) c_.AdvanceToken();
    if (c_.NextWordIs(u"SUB") || c_.NextWordIs(u"FUNCTION")) c_.AdvanceToken();
    if (!c_.AtEndOfTokens()) m_.DeclareNames.push_back(c_.PeekToken().Text);
    // A Declare has no body or End line, so the library, parameters and return type all go with
    // the rest of its statement.
    c_.SkipStatement();
  }

  // Type and Enum blocks: the name, then everything up to End + the word.
  void ParseNamedBlock(std::u16string_view closingWord, std::vector<std::u16string>& names) {
    c_.AdvanceToken();
    if (!c_.AtEndOfTokens()) {
      names.push_back(c_.PeekToken().Text);
      c_.AdvanceToken();
    }
    // The lines of the block are passed over unread, so "One = 1" in an Enum is not reported as a
    // stray statement. Without the closing pair, everything up to the end of the tokens is taken.
    while (!c_.AtEndOfTokens()) {
      if (c_.NextWordIs(u"END") && rt::TextEquals(c_.PeekTokenAt(1).Text, closingWord)) {
        c_.AdvanceToken();
        c_.AdvanceToken();
        break;
      }
      c_.AdvanceToken();
    }
    c_.SkipStatement();
  }
  void ParseTypeBlock() { ParseNamedBlock(u"TYPE", m_.TypeNames); }
  void ParseEnumBlock() { ParseNamedBlock(u"ENUM", m_.EnumNames); }

  void ParseConstStatement() {
    c_.AdvanceToken();
    if (!c_.AtEndOfTokens()) c_.AdvanceToken();
    // Constants are accepted but not recorded: "Const K = 1" adds neither a variable name nor a
    // diagnostic.
    c_.SkipStatement();
  }

  void ParseDimStatement() {
    c_.AdvanceToken();
    ParseVariableList(u"Private");
  }

  void ParseVariableList(const std::u16string& /*scope: not recorded*/) {
    // These words stand before the first name and would otherwise be recorded as the variable:
    // "Private WithEvents f As Form" has to give f.
    if (c_.NextWordIs(u"WITHEVENTS")) c_.AdvanceToken();
    if (c_.NextWordIs(u"PRESERVE")) c_.AdvanceToken();
    while (!c_.AtEndOfTokens()) {
      m_.VariableNames.push_back(c_.PeekToken().Text);
      c_.AdvanceToken();
      if (c_.NextWordIs(u"(")) {
        while (!c_.AtEndOfTokens() && !c_.NextWordIs(u")")) c_.AdvanceToken();
        c_.AdvanceToken();
      }
      if (c_.NextWordIs(u"AS")) {
        c_.AdvanceToken();
        if (c_.NextWordIs(u"NEW")) c_.AdvanceToken();
        ParseTypeName();
        // A fixed length must be consumed before the comma test. In "d As String * 10, e" the list
        // would otherwise stop at the star and lose e.
        if (c_.NextWordIs(u"*")) {
          c_.AdvanceToken();
          if (!c_.AtEndOfTokens()) c_.AdvanceToken();
        }
      }
      if (!c_.NextWordIs(u",")) break;
      c_.AdvanceToken();
    }
    c_.SkipStatement();
  }

  TokenCursor c_;
  ModuleModel& m_;
};

}  // namespace

ModuleModel ParseModuleDeclarations(std::u16string_view sourceText, std::u16string_view moduleName) {
  ModuleModel model;
  model.ModuleName = moduleName;
  // A named local, because the scanner's cursor keeps a pointer to this list's vector and the list
  // has to live until Run returns.
  const VbaTokenList tokens = TokenizeVbaText(sourceText);
  DeclarationScanner(tokens, model).Run();
  return model;
}

}  // namespace vba
