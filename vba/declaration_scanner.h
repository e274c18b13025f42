// The declaration scanner: reads the module level of one VBA module from its
// tokens (tokenizer.h) into a ModuleModel: the option settings, the
// procedure headers with their parameters and the lines they span, and the
// names of user-defined types, enumerations, declared external procedures
// and module variables.
//
// Procedure bodies are skipped up to their closing line; only their tokens
// are counted. Anything at module level that is not a declaration becomes a
// diagnostic with its line and column and the rest of its statement is
// skipped, so every such place is reported. The scan never fails and keeps
// no state between calls: any text yields a model, and the model refuses
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vba/tokenizer.h"

namespace vba {

struct ParameterDeclaration {
  std::u16string Name;  // "()" appended for an array parameter
  std::u16string TypeName = u"Variant";
  bool IsByVal = false;
  bool IsOptional = false;
  bool IsParamArray = false;
  std::u16string DefaultValue;  // the tokens after "=" joined without separators
};

struct MemberDeclaration {
  std::u16string Kind;   // "Sub", "Function", or "Property " + Get / Let / Set, as written
  std::u16string Name;   // "Unnamed" when the header ends before a name
  std::u16string Scope;  // as written; "Public" when none or Static
  bool IsStatic = false;
  std::u16string ReturnType = u"Variant";
  std::vector<ParameterDeclaration> ParameterList;
  int32_t BodyTokenCount = 0;  // end-of-statement and comment tokens not counted
  int32_t StartLine = 0;       // line of the Sub, Function or Property word
  int32_t EndLine = 0;         // line of the word after End; 0 without a closing line

  int32_t ParameterCount() const { return static_cast<int32_t>(ParameterList.size()); }
};

struct ModuleDiagnostic {
  int32_t Line = 0;
  int32_t Column = 0;
  std::u16string Message;
};

struct ModuleModel {
  std::u16string ModuleName;
  bool OptionExplicit = false;
  std::u16string OptionCompare = u"None";  // the word after "Option Compare" as written
  std::vector<MemberDeclaration> Members;
  std::vector<std::u16string> TypeNames;
  std::vector<std::u16string> EnumNames;
  std::vector<std::u16string> DeclareNames;
  std::vector<std::u16string> VariableNames;
  std::vector<ModuleDiagnostic> DiagnosticList;

  int32_t MemberCount() const { return static_cast<int32_t>(Members.size()); }
  int32_t TypeCount() const { return static_cast<int32_t>(TypeNames.size()); }
  int32_t EnumCount() const { return static_cast<int32_t>(EnumNames.size()); }
  int32_t DeclareCount() const { return static_cast<int32_t>(DeclareNames.size()); }
  int32_t VariableCount() const { return static_cast<int32_t>(VariableNames.size()); }
  int32_t DiagnosticCount() const { return static_cast<int32_t>(DiagnosticList.size()); }
};

// The scanner's position in a token list.
class TokenCursor {
 public:
  explicit TokenCursor(const VbaTokenList& list) : tokens_(&list.Tokens), TokenCount(list.Count) {}

  // At or past TokenCount, or on the end-of-input token.
  bool AtEndOfTokens() const;
  // The current token; an end-of-input token (empty, line 0) past TokenCount.
  const VbaToken& PeekToken() const { return PeekTokenAt(0); }
  const VbaToken& PeekTokenAt(int32_t offset) const;
  // One token on, never past TokenCount.
  void AdvanceToken();
  // Past end-of-statement and comment tokens.
  void SkipBlankStatements();
  // Past the next end-of-statement token (or to the end), then past blank
  // statements.
  void SkipStatement();
  // Not at the end and the current token's text is the word (case and width
  // ignored).
  bool NextWordIs(std::u16string_view word) const;

 private:
  const std::vector<VbaToken>* tokens_;

 public:
  int32_t TokenCount = 0;
  int32_t Position = 0;
};

ModuleModel ParseModuleDeclarations(std::u16string_view sourceText, std::u16string_view moduleName);

void AddDiagnostic(ModuleModel& model, int32_t line, int32_t column, std::u16string message);

}  // namespace vba
