/*
 * Pins what the tokenizer returns for short VBA snippets. One test flattens each token list into a
 * compact string and compares it with a table, so a new lexical case costs one row. The next
 * compares kind, line, column, length and text token by token, which covers the positions the
 * flattened form leaves out. The last probes keyword lookup and the character classes directly.
 */
#include "vba/tokenizer.h"

#include <gtest/gtest.h>

#include "automation/text.h"

namespace vba {
namespace {

// "kind:text" per token, the end-of-input token left out; kinds as letters.
std::string Summary(const VbaTokenList& list) {
  // The kind's number is the index, so the letters must stay in enum order: 1 gives K, 9 the
  // semicolon. Renumbering the enum without changing this string would mislabel tokens or read
  // past its end.
  static const char* kinds = "?KISNDOPC;#!E";
  std::string out;
  for (const VbaToken& t : list.Tokens) {
    if (t.Kind == TokenEndOfInput) continue;
    if (!out.empty()) out += ' ';
    out += kinds[t.Kind];
    // A line break prints as a bare semicolon, while a colon prints as ";:". This shows which
    // separator a folded run kept: "a:\r\nb" gives ";:", so the colon stayed.
    if (t.Kind != TokenEndOfStatement) out += ":" + rt::Utf16ToUtf8(t.Text);
    else if (t.Text == u":") out += ':';
  }
  return out;
}

TEST(Tokenizer, LexicalForms) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  // Expected texts are UTF-8, since the summary converts back before comparing. Several rows pin
  // where a token stops short: "1E" is a number and a name because no digit follows the E, and
  // "1..2" gives the first point to punctuation and the second to the number. In the full-width
  // row the literal is split before the final a, which would otherwise be read as another hex
  // digit of the escape.
  const Case cases[] = {
      {"Dim a _\r\n  As Long", "K:Dim I:a K:As I:Long"},
      {"x = 1 _ ' note\r\ny", "I:x O:= N:1 I:y"},
      {"a_b _a _", "I:a_b I:_ I:a I:_"},
      {"\r\n\r\na\r\n\r\n\r\nb\n", "I:a ; I:b ;"},
      {"a: b", "I:a ;: I:b"},
      {"a:\r\nb", "I:a ;: I:b"},
      {"x := 5", "I:x P::= N:5"},
      {"s = \"say \"\"hi\"\"\"", "I:s O:= S:\"say \"\"hi\"\"\""},
      {"s = \"open", "I:s O:= S:\"open"},
      {"#If Win64 Then", "#:#If Win64 Then"},
      {"#Const DEBUG_MODE = 1", "#:#Const DEBUG I:_ I:MODE O:= N:1"},
      {"#Else\r\n#End If", "#:#Else ; #:#End If"},
      {"d = #1/2/2020#", "I:d O:= D:#1/2/2020#"},
      {"#", "D:#"},
      {"#abc\r\nx", "D:#abc ; I:x"},
      {"[Order Details]", "I:[Order Details]"},
      {"[abc\r\nx", "I:[abc ; I:x"},
      {"&HFF& &O17 1.5E+3 .5 1# 12@ 3D2 7%", "N:&HFF& N:&O17 N:1.5E+3 N:.5 N:1# N:12@ N:3D2 N:7%"},
      {"1..2", "N:1 P:. N:.2"},
      {".5.5", "N:.5 N:.5"},
      {"1E", "N:1 I:E"},
      {"2e-x", "N:2 I:e O:- I:x"},
      {"&X", "O:& I:X"},
      {"a<>b a<=b a>=b a=>b", "I:a O:<> I:b I:a O:<= I:b I:a O:>= I:b I:a O:= O:> I:b"},
      {"(a, b); c.d ^ e \\ f", "P:( I:a P:, I:b P:) P:; I:c P:. I:d O:^ I:e O:\\ I:f"},
      {"Rem anything\r\nRemark\r\nREM x", "C:Rem anything ; I:Remark ; C:REM x"},
      {"x ' hi", "I:x C:' hi"},
      {"x = \u0639", "I:x O:= P:\u0639"},
      {"Attribute VB_Name = \"M\"", "I:Attribute I:VB_Name O:= S:\"M\""},
      {"a!b a! b a![b] a!_c x! = 1", "I:a !:! I:b I:a !:! I:b I:a !:! I:[b] I:a !:! I:_ I:c I:x! O:= N:1"},
      {"s$ = n% & l&", "I:s$ O:= I:n% O:& I:l&"},
      {"\xEF\xBC\xA4\xEF\xBD\x89\xEF\xBD\x8D\xE3\x80\x80" "a", "K:\xEF\xBC\xA4\xEF\xBD\x89\xEF\xBD\x8D I:a"},
      {"Declare PtrSafe Friend Event", "I:Declare I:PtrSafe I:Friend I:Event"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(TokenizeVbaText(rt::U(c.text))), c.tokens) << c.text;
}

TEST(Tokenizer, PositionsAndCounts) {
  const VbaTokenList empty = TokenizeVbaText(u"");
  EXPECT_EQ(empty.Count, 0);
  ASSERT_EQ(empty.Tokens.size(), 1u);
  EXPECT_EQ(empty.Tokens[0].Kind, TokenEndOfInput);
  EXPECT_EQ(empty.Tokens[0].Line, 1);
  EXPECT_EQ(empty.Tokens[0].Column, 1);

  struct Pos {
    int32_t kind, line, column, length;
    std::u16string text;
  };
  auto check = [](std::u16string_view text, const std::vector<Pos>& want) {
    const VbaTokenList list = TokenizeVbaText(text);
    // A failed assertion leaves only this lambda, which keeps the indexing below in range and
    // still lets the later calls run.
    ASSERT_EQ(list.Tokens.size(), want.size()) << rt::Utf16ToUtf8(text);
    EXPECT_EQ(list.Count, static_cast<int32_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list.Tokens[i].Kind, want[i].kind);
      EXPECT_EQ(list.Tokens[i].Line, want[i].line);
      EXPECT_EQ(list.Tokens[i].Column, want[i].column);
      EXPECT_EQ(list.Tokens[i].Length, want[i].length);
      EXPECT_EQ(list.Tokens[i].Text, want[i].text);
    }
  };
  check(u"Dim a _\r\n  As Long", {{TokenKeyword, 1, 1, 3, u"Dim"},
                                   {TokenIdentifier, 1, 5, 1, u"a"},
                                   {TokenKeyword, 2, 3, 2, u"As"},
                                   {TokenIdentifier, 2, 6, 4, u"Long"},
                                   {TokenEndOfInput, 2, 10, 0, u""}});
  // A string with a line break carries its last line and its first column;
  // a line break token stands where the break stood, with length 1.
  check(u"\tx = \"a\r\nb\"\n", {{TokenIdentifier, 1, 2, 1, u"x"},
                                {TokenOperator, 1, 4, 1, u"="},
                                {TokenString, 2, 6, 6, u"\"a\r\nb\""},
                                {TokenEndOfStatement, 2, 3, 1, u"\r\n"},
                                {TokenEndOfInput, 3, 1, 0, u""}});
  // Blanks inside the directive stay, those behind it belong to no token: 11 characters and two
  // blanks put the break at column 14.
  check(u"#If  A Then  \r\n", {{TokenDirective, 1, 1, 11, u"#If  A Then"},
                               {TokenEndOfStatement, 1, 14, 1, u"\r\n"},
                               {TokenEndOfInput, 2, 1, 0, u""}});
  // Long inputs grow the list past its first 1024 slots.
  std::u16string many;
  // Each line gives four tokens, a, =, b and the break; the end-of-input token is the one extra,
  // 3201 in all.
  for (int i = 0; i < 800; ++i) many += u"a = b\r\n";
  EXPECT_EQ(TokenizeVbaText(many).Count, 800 * 4 + 1);
}

TEST(Tokenizer, KeywordsAndCharacterClasses) {
  EXPECT_TRUE(IsVbaKeyword(u"  withevents "));
  EXPECT_TRUE(IsVbaKeyword(u"Database"));
  EXPECT_TRUE(IsVbaKeyword(u"\uFF24\uFF29\uFF2D"));
  EXPECT_FALSE(IsVbaKeyword(u"Attribute"));
  EXPECT_FALSE(IsVbaKeyword(u"Declare"));
  EXPECT_FALSE(IsVbaKeyword(u""));
  EXPECT_TRUE(IsLetterChar(u"q"));
  EXPECT_FALSE(IsLetterChar(u"\u00E9"));
  EXPECT_FALSE(IsLetterChar(u""));
  EXPECT_FALSE(IsLetterChar(u"ab"));
  EXPECT_TRUE(IsDigitChar(u"7"));
  EXPECT_TRUE(IsHexDigitChar(u"f"));
  EXPECT_FALSE(IsHexDigitChar(u"g"));
  EXPECT_TRUE(IsIdentifierChar(u"Z"));
  // The underscore is outside this class even though a_b comes out as one token.
  EXPECT_FALSE(IsIdentifierChar(u"_"));
}

}  // namespace
}  // namespace vba
