/*
 * Checks the scanner by flattening each model into short strings and comparing these with
 * literals, so that one line of expected text covers all the recorded fields of a member. Members,
 * Join and Diagnostics do the flattening. A table of module texts drives most checks, including
 * texts that break off in the middle of a header, and two separate tests cover the empty module
 * with the options and the cursor's behaviour at its limits.
 */
#include "vba/declaration_scanner.h"

#include <gtest/gtest.h>

#include "automation/text.h"

namespace vba {
namespace {

// The models hold UTF-16 text; as UTF-8 it can be compared with plain string literals.
std::string ScannerUtf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

std::string Join(const std::vector<std::u16string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + ScannerUtf8(n);
  return out;
}

// "Kind Scope Name(params) As Type [static] lines a-b body n" per member.
std::string Members(const ModuleModel& m) {
  // Flags are printed only when set, and a default value only when it is not empty. An expected
  // string without "opt" or "val" therefore also asserts that the flag is off.
  std::string out;
  for (const MemberDeclaration& d : m.Members) {
    if (!out.empty()) out += " | ";
    out += ScannerUtf8(d.Kind) + " " + ScannerUtf8(d.Scope) + " " + ScannerUtf8(d.Name) + "(";
    for (size_t i = 0; i < d.ParameterList.size(); ++i) {
      const ParameterDeclaration& p = d.ParameterList[i];
      if (i) out += ", ";
      if (p.IsOptional) out += "opt ";
      if (p.IsByVal) out += "val ";
      if (p.IsParamArray) out += "array ";
      out += ScannerUtf8(p.Name) + ":" + ScannerUtf8(p.TypeName);
      if (!p.DefaultValue.empty()) out += "=" + ScannerUtf8(p.DefaultValue);
    }
    out += ") As " + ScannerUtf8(d.ReturnType) + (d.IsStatic ? " static" : "") + " lines " + std::to_string(d.StartLine) +
           "-" + std::to_string(d.EndLine) + " body " + std::to_string(d.BodyTokenCount);
  }
  return out;
}

std::string Diagnostics(const ModuleModel& m) {
  std::string out;
  for (const ModuleDiagnostic& d : m.DiagnosticList)
    out += (out.empty() ? "" : " | ") + std::to_string(d.Line) + ":" + std::to_string(d.Column) + " " + ScannerUtf8(d.Message);
  // Entries read "line:column message", so a case pins the position as well as the wording.
  return out;
}

TEST(DeclarationScanner, EmptyTextAndOptions) {
  const ModuleModel empty = ParseModuleDeclarations(u"", u"Module1");
  EXPECT_EQ(ScannerUtf8(empty.ModuleName), "Module1");
  EXPECT_EQ(ScannerUtf8(empty.OptionCompare), "None");
  EXPECT_FALSE(empty.OptionExplicit);
  // The counts are sizes and cannot be negative, so a sum of 0 proves that every one of the lists
  // is empty.
  EXPECT_EQ(empty.MemberCount() + empty.TypeCount() + empty.EnumCount() + empty.DeclareCount() +
                empty.VariableCount() + empty.DiagnosticCount(),
            0);

  const ModuleModel m = ParseModuleDeclarations(
      u"Attribute VB_Name = \"Module1\"\r\nAttribute VB_GlobalNameSpace = False\r\n"
      u"Option Compare Database\r\nOption Explicit\r\nOption Base 1\r\n' comment\r\n",
      u"Module1");
  // Attribute lines, "Option Base 1" and the comment must all pass without a report, although the
  // model records nothing of them.
  EXPECT_EQ(Diagnostics(m), "");
  EXPECT_EQ(ScannerUtf8(m.OptionCompare), "Database");
  EXPECT_TRUE(m.OptionExplicit);
}

TEST(DeclarationScanner, ModuleTexts) {
  struct Case {
    const char* what;
    const char* text;
    const char* members;
    // Always three semicolons, so ";;;" means that no names were recorded in any of the four
    // lists.
    const char* names;  // types; enums; declares; variables
    const char* diagnostics;
  };
  // Body counts can be checked by hand. In the Function with a stray "End Sub", "If a Then Exit
  // Function" gives 5 tokens, "End If" 2 and "End Sub" 2, together 9. In the Sub that is never
  // closed, "b" gives 1, "Function C()" 4 and "End Function" 2, together 7. The cases cut off
  // after As fix a difference between the parsers: a Function falls back to "Variant", while a
  // property or parameter type becomes empty.
  const Case cases[] = {
      {"parameters and defaults",
       "Public Sub A(ByVal n As Long, Optional k As Integer = -1, ParamArray rest() As Variant, "
       "Optional s As String = \"x, y\")\r\n  n = 1\r\nEnd Sub",
       "Sub Public A(val n:Long, opt k:Integer=-1, array rest():Variant, opt s:String=\"x, y\") As Variant lines 1-3 body 3",
       ";;;", ""},
      {"default joined without separators", "Sub B(Optional x = 1 + 2)\r\nEnd Sub",
       "Sub Public B(opt x:Variant=1+2) As Variant lines 1-2 body 0", ";;;", ""},
      {"dotted return types",
       "Function F() As Scripting.Dictionary\r\nEnd Function\r\n"
       "Property Get P(d As Scripting.Dictionary) As Scripting.Dictionary\r\nEnd Property",
       "Function Public F() As Scripting lines 1-2 body 0 | "
       "Property Get Public P(d:Scripting.Dictionary) As Scripting.Dictionary lines 3-4 body 0",
       ";;;", ""},
      {"scopes and static",
       "Private Static Sub S()\r\nEnd Sub\r\nStatic Function G()\r\nEnd Function\r\n"
       "Friend Property Let Value(v)\r\nEnd Property",
       "Sub Private S() As Variant static lines 1-2 body 0 | Function Public G() As Variant static lines 3-4 body 0 | "
       "Property Let Friend Value(v:Variant) As Variant lines 5-6 body 0",
       ";;;", ""},
      {"End If, Exit Sub and End Sub inside a Function",
       "Function H()\r\n  If a Then Exit Function\r\n  End If\r\n  End Sub\r\nEnd Function",
       "Function Public H() As Variant lines 1-5 body 9", ";;;", ""},
      {"declarations at module level",
       "Public Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\r\n"
       "Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\r\n"
       "Private Type T\r\n  a As Long\r\nEnd Type\r\nPublic Enum E\r\n  One = 1\r\nEnd Enum\r\n"
       "Dim a As Long, b() As String, c As New Collection, d As String * 10\r\n"
       "Private WithEvents f As Form\r\nPublic g, h(1 To 3)\r\nGlobal i\r\n"
       "Public Event Changed()\r\nConst K = 1\r\nPrivate Const L = 2",
       "", "T;E;GetTickCount,Sleep;a,b,c,d,f,g,h,i", ""},
      {"conditional compilation reads every branch",
       "#If Win64 Then\r\nDim x64 As LongPtr\r\n#Else\r\nDim x32 As Long\r\n#End If", "", ";;;x64,x32", ""},
      {"statements at module level are reported and skipped",
       "x = 1\r\nIf a Then\r\nDim y\r\n  z.Run\r\nSub Q()\r\nEnd Sub",
       "Sub Public Q() As Variant lines 5-6 body 0", ";;;y",
       "1:1 Unexpected token in module header: x | 2:1 Unexpected statement in module header: If | "
       "4:3 Unexpected token in module header: z"},
      {"a Sub without End Sub takes the rest", "Sub A()\r\n  b\r\nFunction C()\r\nEnd Function",
       "Sub Public A() As Variant lines 1-0 body 7", ";;;", ""},
      {"a header cut off after Sub", "Dim v\r\nSub", "Sub Public Unnamed() As Variant lines 2-0 body 0", ";;;v", ""},
      {"the text ends after As", "Function F() As", "Function Public F() As Variant lines 1-0 body 0", ";;;", ""},
      {"a property type cut off after As", "Property Get P() As", "Property Get Public P() As  lines 1-0 body 0",
       ";;;", ""},
      {"a parameter type cut off after As", "Sub S(a As", "Sub Public S(a:) As Variant lines 1-0 body 0", ";;;",
       ""},
      {"parameter words only in their order", "Sub S(ByVal Optional x)\r\nEnd Sub",
       "Sub Public S(val Optional:Variant) As Variant lines 1-2 body 0", ";;;", ""},
      {"a property without accessor", "Property", "Property Get Public Unnamed() As Variant lines 1-0 body 0",
       ";;;", ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same expectations below.
    SCOPED_TRACE(c.what);
    const ModuleModel m = ParseModuleDeclarations(rt::U(c.text), u"M");
    EXPECT_EQ(Members(m), c.members);
    EXPECT_EQ(Join(m.TypeNames) + ";" + Join(m.EnumNames) + ";" + Join(m.DeclareNames) + ";" + Join(m.VariableNames),
              c.names);
    // Compared in every case, so texts that should scan without reports are held to an empty
    // string.
    EXPECT_EQ(Diagnostics(m), c.diagnostics);
  }
}

TEST(DeclarationScanner, CursorStopsAtTheEnd) {
  // The tokens are a, an end of statement, the comment, another end of statement and b.
  const VbaTokenList list = TokenizeVbaText(u"a\r\n' c\r\nb");
  TokenCursor c(list);
  EXPECT_EQ(ScannerUtf8(c.PeekToken().Text), "a");
  EXPECT_EQ(c.PeekTokenAt(-1).Kind, TokenEndOfInput);
  EXPECT_EQ(c.PeekTokenAt(-1).Line, 0);
  // One call passes the end of the first statement and then the comment line, so the cursor lands
  // directly on b.
  c.SkipStatement();
  EXPECT_EQ(ScannerUtf8(c.PeekToken().Text), "b");
  // The token is a lower-case b, so this also checks that case is ignored.
  EXPECT_TRUE(c.NextWordIs(u"B"));
  c.AdvanceToken();
  EXPECT_TRUE(c.AtEndOfTokens());
  // Further steps at the end must have no effect; Position stays at TokenCount instead of growing
  // past it.
  for (int i = 0; i < 5; ++i) c.AdvanceToken();
  EXPECT_EQ(c.Position, c.TokenCount);
  // The end token's text is empty, so an empty word would match if the end were not tested first.
  EXPECT_FALSE(c.NextWordIs(u""));
}

}  // namespace
}  // namespace vba
