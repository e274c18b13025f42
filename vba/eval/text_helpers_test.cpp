/*
 * Pins down how argument texts are split, how string literals are recognised and unwrapped, and
 * when an argument is evaluated. The evaluating tests run in the scopes of the fixture's session,
 * where a global is set first.
 */
#include "vba/eval/text_helpers.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;
using Pieces = std::vector<std::u16string>;

class TextHelpers : public InterpreterTest {};

TEST_F(TextHelpers, SplitArgumentList) {
  EXPECT_EQ(SplitArgumentList(u"   "), Pieces{});
  EXPECT_EQ(SplitArgumentList(u"a, b"), (Pieces{u"a", u"b"}));
  EXPECT_EQ(SplitArgumentList(u"f(1, 2), \"x, y\""), (Pieces{u"f(1, 2)", u"\"x, y\""}));
  EXPECT_EQ(SplitArgumentList(u"a,"), (Pieces{u"a", u""}));
  EXPECT_EQ(SplitArgumentList(u","), (Pieces{u"", u""}));
  // Brackets do not shield a comma; only quotes and parentheses do.
  EXPECT_EQ(SplitArgumentList(u"[a,b]"), (Pieces{u"[a", u"b]"}));
  // The stray ")" leaves the depth at 0, so the comma after it still divides.
  EXPECT_EQ(SplitArgumentList(u"a), b"), (Pieces{u"a)", u"b"}));
  Pieces many;
  std::u16string text;
  // Twenty pieces go past the eight that SplitArgumentList reserves.
  for (int i = 0; i < 20; ++i) {
    many.push_back(rt::IntToText(i));
    text += (i ? u"," : u"") + rt::IntToText(i);
  }
  EXPECT_EQ(SplitArgumentList(text), many);
}

TEST_F(TextHelpers, StringLiterals) {
  EXPECT_FALSE(IsStringLiteral(u"\""));
  EXPECT_TRUE(IsStringLiteral(u"\"\""));
  EXPECT_TRUE(IsStringLiteral(u"\"a\"\"b\""));
  // Quotes at both ends are not enough: a single quote inside ends the literal early.
  EXPECT_FALSE(IsStringLiteral(u"\"a\" & \"b\""));
  EXPECT_FALSE(IsStringLiteral(u" \"a\""));
  EXPECT_EQ(UnquoteStringLiteral(u"\"\""), u"");
  EXPECT_EQ(UnquoteStringLiteral(u"\"a\"\"b\""), u"a\"b");
  EXPECT_EQ(StripOuterQuotes(u"  \"Long \"\"Date\"\"\"  "), u"Long \"\"Date\"\"");
  EXPECT_EQ(StripOuterQuotes(u" f "), u"f");
}

TEST_F(TextHelpers, EvalStringArgumentTakesOnlyAWholeLiteralAsItStands) {
  SetGlobal("x", S("Ann"));
  EXPECT_EQ(EvalStringArgument(session.scopes, u"  \"Orders\"  "), u"Orders");
  // x is a global here, yet inside a whole literal it stays text.
  EXPECT_EQ(EvalStringArgument(session.scopes, u"\"Name = \"\"x\"\"\""), u"Name = \"x\"");
  // The usual criteria idiom: literals joined with a value are evaluated.
  EXPECT_EQ(EvalStringArgument(session.scopes, u"\"Name = '\" & x & \"'\""), u"Name = 'Ann'");
  EXPECT_EQ(EvalStringArgument(session.scopes, u"1 + 2"), u"3");
  EXPECT_EQ(EvalStringArgument(session.scopes, u"Null"), u"");
  EXPECT_EQ(EvalStringArgument(session.scopes, u""), u"");
  // The evaluator's division by zero reaches the caller.
  EXPECT_EQ(ErrorOf([&] { EvalStringArgument(session.scopes, u"1 / 0"); }).number, 11);
}

TEST_F(TextHelpers, IsArgPresent) {
  const Pieces args = {u"a", u"", u"  "};
  EXPECT_TRUE(IsArgPresent(args, 0));
  EXPECT_FALSE(IsArgPresent(args, 1));
  // A piece of blanks counts as left out.
  EXPECT_FALSE(IsArgPresent(args, 2));
  EXPECT_FALSE(IsArgPresent(args, 3));
  EXPECT_FALSE(IsArgPresent(args, -1));
}

}  // namespace
}  // namespace vba
