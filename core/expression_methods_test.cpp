// expr.eval: the text rewriting on its own, then the method through the core
// over its socket.
#include "core/expression_methods.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/text.h"
#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;

// The cases fix where a sign belongs to a number: in 2e+3 the E follows digits, so the plus stays
// inside, while in rateE-5 and &H1E-5 the E ends a name or a hexadecimal literal and the minus is
// spaced as an operator. Single quotes protect nothing, and a double quote left open protects the
// rest of the text, trailing blanks included.
TEST(OperatorSpacing, SpacesBinaryOperatorsOnlyAndLeavesQuotesNamesSignsAndExponentsAlone) {
  const struct {
    const char16_t *in, *out;
  } cases[] = {
      {u"2*1.5", u"2 * 1.5"},
      {u"a+b-c/d", u"a + b - c / d"},
      {u"  1   +   2  ", u"1 + 2"},
      {u"5 - -3", u"5 - -3"},
      {u"-3*2", u"-3 * 2"},
      {u"2*-(1+2)", u"2 * -(1 + 2)"},
      {u"f(1,-2)", u"f(1,-2)"},
      {u"x Mod -3", u"x Mod -3"},
      {u"1.5E-05*2", u"1.5E-05 * 2"},
      {u"2e+3-x", u"2e+3 - x"},
      {u"rateE-5", u"rateE - 5"},
      {u"&H1E-5", u"&H1E - 5"},
      {u"\"a*b  c\" & [Unit-Price/Qty]", u"\"a*b  c\" & [Unit-Price/Qty]"},
      {u"'a*b'", u"'a * b'"},
      {u"\"open  ", u"\"open  "},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::Utf16ToUtf8(NormalizeOperatorSpacing(c.in)), rt::Utf16ToUtf8(c.out)) << rt::Utf16ToUtf8(c.in);
}

// The row null becomes Null while the string "null" stays a quoted literal. A bracketed name with
// no key is left as it stands, and in [[a] the outer bracket is copied and the inner name still
// found.
TEST(RowValues, AreSubstitutedInOnePass) {
  const struct {
    const char16_t *expression, *row, *out;
  } cases[] = {
      {u"[Qty]*[price]", u"{\"QTY\":2,\"Price\":1.5}", u"2*1.5"},
      {u"[s] & [n] & [t]", u"{\"s\":\"say \\\"hi\\\"\",\"n\":null,\"t\":\"null\"}", u"\"say \"\"hi\"\"\" & Null & \"null\""},
      // A value that holds a bracketed name is not searched again.
      {u"[a] & [b]", u"{\"a\":\"[b]\",\"b\":\"x\"}", u"\"[b]\" & \"x\""},
      {u"[a]", u"{\"a\":1,\"A\":2}", u"1"},
      {u"[missing] + [[a]", u"{\"a\":true}", u"[missing] + [true"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rt::Utf16ToUtf8(SubstituteRowValues(c.expression, c.row)), rt::Utf16ToUtf8(c.out))
        << rt::Utf16ToUtf8(c.expression);
}

// One session runs the successes, then the failures, and closes the database last, because the
// final request depends on it being closed.
TEST(ExprEval, EvaluatesAgainstTheOpenDatabaseWithRowValues) {
  CoreSession core;
  const std::string path = core.Path("expr.accdb");
  // The two rows give DSum its expected 4 + 6 = 10.
  test::MakeDatabase(path, {u"CREATE TABLE T (Id LONG)", u"INSERT INTO T (Id) VALUES (4)", u"INSERT INTO T (Id) VALUES (6)"});
  core.Open(path);
  const struct {
    const char* params;
    const char* value;
  } cases[] = {
      {R"({"expression":" = 1+2"})", "3"},
      {R"({"expression":"[Qty]*[Price]","rowContext":{"Qty":2,"Price":1.5}})", "3"},
      {R"({"expression":"[a] - [b]","rowContext":{"a":5,"b":-3}})", "8"},
      {R"({"expression":"[x] * 2.5E-01","rowContext":{"x":4}})", "1"},
      {R"({"expression":"[name]","rowContext":{"Name":"say \"hi\""}})", "say \"hi\""},
      {R"({"expression":"[a] & [b]","rowContext":{"a":"[b]","b":"x"}})", "[b]x"},
      {R"({"expression":"\"a  b\" & [c]","rowContext":{"c":"-1"}})", "a  b-1"},
      {R"j({"expression":"IsNull([v])","rowContext":{"v":null}})j", "true"},
      {R"j({"expression":"DSum(\"Id\", \"T\")"})j", "10"},
  };
  // Values are compared as text. For [a] - [b] with 5 and -3 the substituted text is 5 - -3, so
  // the second minus has to survive as a sign for the answer to be 8.
  for (const auto& c : cases) {
    Answer a = core.Call("expr.eval", c.params);
    ASSERT_TRUE(a.ok) << c.params << " " << a.raw;
    EXPECT_EQ(a.Get("/value"), c.value) << c.params;
  }
  // A lone equals sign, blanks and an absent parameter must all end in the same refusal.
  for (const char* empty : {R"({"expression":" = "})", R"({"expression":"   "})", "{}"}) {
    Answer a = core.Call("expr.eval", empty);
    EXPECT_EQ(a.code, "INVALID_ARGUMENT") << empty;
    EXPECT_EQ(a.message, "Empty expression.");
  }
  // Native code 11 is VBA's division by zero, passed on beside the method's own error code.
  Answer failed = core.Call("expr.eval", R"({"expression":"1/0"})");
  EXPECT_EQ(failed.code, "EXPR_EVAL_FAILED");
  EXPECT_EQ(failed.category, "RUNTIME");
  EXPECT_EQ(failed.nativeCode, 11);
  EXPECT_EQ(failed.source, "QuorindaleCore.HandleExprEval");
  // The constant 1 reads no table, yet it is refused too: the open database is a precondition of
  // the method, not of the expression.
  core.Call("db.close");
  EXPECT_EQ(core.Call("expr.eval", R"({"expression":"1"})").code, "DB_NOT_OPEN");
}

}  // namespace
}  // namespace core
