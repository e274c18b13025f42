/*
 * Pins down what the JSON readers answer for well-formed, odd and ill-formed texts. Several tests
 * walk a table whose rows hold an input and the exact text expected. Inputs go either through a
 * JsonDoc, parsed once and asked several times, or straight to the overloads that parse on the
 * spot. The last tests cover the scanners, which work on plain text that need not be well-formed
 * JSON.
 */
#include "app/json_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "automation/text.h"

using namespace app;

namespace {

struct StringCase {
  std::u16string json;
  std::u16string key;
  std::u16string expected;
};

TEST(JsonGetString, ReadsValuesByKind) {
  // The raw literals hold the JSON as it is sent, the last column the text after unescaping. The
  // path case ends in an escaped backslash, so its closing quote must not be taken for an escaped
  // one.
  const std::vector<StringCase> cases = {
      {uR"({"params":{"name":"Orders"}})", u"name", u"Orders"},
      {uR"({"params":{"n":null}})", u"n", u""},
      {uR"({"params":{"n":12.50}})", u"n", u"12.50"},  // digits as written
      {uR"({"params":{"n":-3e2}})", u"n", u"-3e2"},
      {uR"({"params":{"b":true}})", u"b", u"true"},
      {uR"({"params":{"p":"C:\\data\\"}})", u"p", u"C:\\data\\"},  // ends in an escaped backslash
      {uR"({"params":{"s":"a\nb\"c\/\u00e9\ud83d\ude00"}})", u"s", u"a\nb\"c/\u00e9\U0001F600"},
      {uR"({"params":{"o":{"a":1,"b":2}}})", u"o", uR"({"a":1)"},  // containers cut as always
      {uR"({"params":{"a":[1, 2]}})", u"a", u"[1"},
      {uR"({"params":{}})", u"missing", u""},
      {uR"({"params":{"x" :1}})", u"x", u""},  // a blank before the colon is not found
      {uR"({"params":{"x": 1}})", u"x", u"1"},  // blanks after the colon are fine
  };
  for (const auto& c : cases) EXPECT_EQ(JsonGetString(c.json, c.key), c.expected) << std::string(c.key.begin(), c.key.end());
}

TEST(JsonGetString, LooksInParamsThenTopLevelThenMetaOnly) {
  // A parameter value naming a key, nested user data and string contents
  // never shadow the members the readers look for.
  JsonDoc doc(uR"({"jsonrpc":"2.0","id":"r1","method":"data.insertRow",)"
              uR"("params":{"row":{"tableName":"Evil","operationId":"x"},"note":"\"tableName\":\"Evil\"",)"
              uR"("tableName":"Orders","id":"p7"},"tableName":"Top","extra":"top",)"
              uR"("meta":{"operationId":"op-9","extra":"meta","only":"m"}})");
  ASSERT_TRUE(doc.Valid());
  EXPECT_EQ(JsonGetString(doc, u"tableName"), u"Orders");  // params first
  EXPECT_EQ(JsonGetString(doc, u"extra"), u"top");         // then the top level
  EXPECT_EQ(JsonGetString(doc, u"only"), u"m");            // then meta
  EXPECT_EQ(JsonGetString(doc, u"operationId"), u"op-9");  // not the one inside params.row
  EXPECT_EQ(JsonGetString(doc, u"id"), u"p7");             // a parameter named id
  EXPECT_EQ(doc.Id(), u"r1");                              // the request's own id
  EXPECT_EQ(doc.Method(), u"data.insertRow");
  EXPECT_EQ(JsonGetRaw(doc, u"row"), uR"({"tableName":"Evil","operationId":"x"})");
}

TEST(JsonGetString, IllFormedTextGivesEmptyResults) {
  for (std::u16string bad : {u"", u"{", uR"({"id":"1",})", uR"({"a":TRUE})", uR"({"a":01})", u"not json",
                             uR"({"a":"x"} trailing)"}) {
    JsonDoc doc(bad);
    EXPECT_FALSE(doc.Valid());
    EXPECT_EQ(JsonGetString(doc, u"a"), u"");
    // The default passed is true, so a reader that turned a failed parse into false would be
    // noticed.
    EXPECT_TRUE(JsonGetBool(doc, u"a", true));
    EXPECT_TRUE(JsonSplitArray(bad).empty());
    EXPECT_TRUE(JsonParseFlatObject(bad).empty());
  }
}

// A number beyond 64-bit or double range is valid JSON kept as written (the
// readers make a double of it); a number against the grammar stays invalid
// even beside one.
TEST(JsonDoc, NumbersBeyondRangeAreKeptAsWritten) {
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value; 1e400 lies above the
  // double range and -1e-400 is too small for it. The string only looks like numbers and must come
  // back untouched.
  JsonDoc doc(uR"({"id":18446744073709551616,"params":{"x":1e400,"y":-1e-400,"s":"1e400 01"}})");
  EXPECT_TRUE(doc.Valid());
  EXPECT_EQ(doc.Id(), u"18446744073709551616");
  EXPECT_EQ(JsonGetScalar(doc, u"x"), u"1e400");
  EXPECT_EQ(JsonGetString(doc, u"s"), u"1e400 01");
  // Accepting 1e400 must not hide a later error: here a leading zero, an empty fraction, a lone
  // minus, a missing comma and an unclosed string.
  for (std::u16string bad : {uR"({"a":1e400,"b":01})", uR"({"a":1e400,"b":1.})", uR"({"a":1e400,"b":-})",
                             uR"({"a":1e400 "b":1})", uR"({"a":1e400,"b":"x)"})
    EXPECT_FALSE(JsonDoc(bad).Valid()) << rt::Utf16ToUtf8(bad);
}

TEST(JsonDoc, IdAndMethodOfTheTopLevel) {
  EXPECT_EQ(JsonDoc(uR"({"id":7,"method":"core.ping"})").Id(), u"7");
  EXPECT_EQ(JsonDoc(uR"({"id":null})").Id(), u"");
  EXPECT_EQ(JsonDoc(uR"({"params":{"id":"inner"}})").Id(), u"");
  EXPECT_EQ(JsonDoc(uR"({"method":5})").Method(), u"");
  EXPECT_EQ(JsonDoc(u"1").Id(), u"");  // a scalar document is valid and has no members
  EXPECT_TRUE(JsonDoc(u"1").Valid());
}

TEST(JsonGetScalar, IgnoresKeyCaseAndQuotesStrings) {
  std::u16string json = uR"({"params":{"ReadOnly" : "false","n":null,"v":42,"o":{"a":1}}})";
  // The blank before the colon and the different case would each hide this member from
  // JsonGetString. The quotes stay in the answer, which sets the string apart from the literal
  // false.
  EXPECT_EQ(JsonGetScalar(json, u"readonly"), u"\"false\"");
  EXPECT_EQ(JsonGetScalar(json, u"n"), u"null");
  EXPECT_EQ(JsonGetScalar(json, u"V"), u"42");
  EXPECT_EQ(JsonGetScalar(json, u"o"), uR"({"a":1)");
  EXPECT_EQ(JsonGetScalar(json, u"none"), u"");
}

TEST(JsonGetBool, LiteralsAndDigitsOnly) {
  struct Case {
    std::u16string value;
    bool defaultValue;
    bool expected;
  };
  // Rows with a recognised literal carry the opposite default, so they pass only when the value
  // was really read; the other rows expect their default back. 1.0 is not recognised because the
  // text is compared, not the number.
  const std::vector<Case> cases = {
      {u"true", false, true},  {u"false", true, false}, {u"1", false, true},    {u"0", true, false},
      {u"\"true\"", false, false},  // a quoted true keeps the default
      {u"null", true, true},   {u"2", false, false},    {u"1.0", true, true},
  };
  for (const auto& c : cases) {
    std::u16string json = u"{\"params\":{\"Flag\":" + c.value + u"}}";
    EXPECT_EQ(JsonGetBool(json, u"flag", c.defaultValue), c.expected) << std::string(c.value.begin(), c.value.end());
  }
  EXPECT_TRUE(JsonGetBool(u"{}", u"flag", true));
}

TEST(JsonGetArrayAndRaw, WholeValueOfTheirKindOnly) {
  // Strings here hold a closing bracket and a closing brace, which would end the values early if
  // nesting were counted without skipping strings.
  std::u16string json = uR"({"params":{"n":5,"rows":[{"a":"]"},[2]],"def":{"x":{"y":"}"}},"s":"[1]"}})";
  EXPECT_EQ(JsonGetArray(json, u"rows"), uR"([{"a":"]"},[2]])");
  EXPECT_EQ(JsonGetRaw(json, u"def"), uR"({"x":{"y":"}"}})");
  // A value of another kind does not reach into the next member's data.
  EXPECT_EQ(JsonGetArray(json, u"n"), u"");
  EXPECT_EQ(JsonGetArray(json, u"s"), u"");
  EXPECT_EQ(JsonGetRaw(json, u"rows"), u"");
  EXPECT_EQ(JsonGetRaw(json, u"missing"), u"");
}

TEST(JsonSplitArray, CollectsTheObjectsInOrder) {
  // Six elements give three objects: the string, the number and null are dropped, and the object
  // of the inner array is lifted out in its place.
  auto items = JsonSplitArray(uR"([{"a":{"b":1}}, "text", 3, null, {"c":"}"}, [{"d":4}]])");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], uR"({"a":{"b":1}})");
  EXPECT_EQ(items[1], uR"({"c":"}"})");
  EXPECT_EQ(items[2], uR"({"d":4})");
  EXPECT_TRUE(JsonSplitArray(u"[]").empty());
  EXPECT_TRUE(JsonSplitArray(u"[1,2]").empty());
}

TEST(JsonParseFlatObject, EntriesInMemberOrder) {
  auto entries = JsonParseFlatObject(uR"({"Name":"Al\"i","Age":30.0,"Active":true,"Note":null,"Tags":[1,2]})");
  // A wrong count has to stop the test, since the loop below indexes entries by the positions of
  // expected.
  ASSERT_EQ(entries.size(), 5u);
  struct Expect {
    std::u16string key, value;
    bool isString;
  };
  const std::vector<Expect> expected = {
      {u"Name", u"Al\"i", true}, {u"Age", u"30.0", false}, {u"Active", u"true", false},
      {u"Note", u"null", false}, {u"Tags", u"[1,2]", false},  // a nested value stays one entry
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    std::u16string key, value;
    bool isString = false;
    SplitFlatObjectEntry(entries[i], key, value, isString);
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(value, expected[i].value);
    EXPECT_EQ(isString, expected[i].isString);
  }
  EXPECT_TRUE(JsonParseFlatObject(u"[1]").empty());
}

TEST(JsonTextScanners, UnescapeScanAndBalance) {
  EXPECT_EQ(JsonUnescape(uR"(a\\nb\"c\td\u0041)"), u"a\\nb\"c\td\\u0041");  // \\n stays backslash + n
  EXPECT_EQ(JsonUnescape(u"x\u0001y"), u"x\\y");
  // The quote at index 3 follows one backslash, an odd run, so the scan goes on to the quote at 6.
  // In the next case two backslashes precede the quote at 4, which therefore ends the string.
  EXPECT_EQ(JsonScanStringEnd(uR"(ab\"cd"e)", 0), 6u);
  EXPECT_EQ(JsonScanStringEnd(uR"(ab\\"cd)", 0), 4u);  // behind an escaped backslash
  EXPECT_EQ(JsonScanStringEnd(u"abc", 0), 3u);
  // The value of k is 1, yet the search for an opening brace runs on and returns the object of z.
  // Unlike JsonGetRaw, this scanner does not tie its result to the marker's own member.
  EXPECT_EQ(JsonExtractBalanced(uR"({"k":1,"z":{"a":"}"}})", u"\"k\":", u'{', u'}'), uR"({"a":"}"})");
  EXPECT_EQ(JsonExtractBalanced(uR"({"k":{"a":1)", u"\"k\":", u'{', u'}'), u"");
  EXPECT_EQ(JsonExtractBalanced(uR"({"q":1})", u"\"k\":", u'{', u'}'), u"");
}

TEST(JsonScanRequestId, FindsTheTopLevelIdOfARefusedText) {
  struct Case {
    std::u16string text, id;
  };
  // Trailing words, a leading byte order mark or a surplus closing brace do not hide the id. The
  // empty answers come from an outermost array, a missing value, an unclosed string, a second
  // object after the first has closed, and plain words.
  const std::vector<Case> cases = {
      {uR"({"id":"a\"b","method":"x"} trailing)", u"a\"b"},
      {u"\uFEFF{ \"id\" : 42 ,\"method\":\"x\"}", u"42"},
      {uR"({"params":{"id":"inner"},"note":"\"id\":\"no\"","id":"outer"}})", u"outer"},
      {uR"([{"id":"in array"}])", u""},
      {uR"({"method":"x","id":)", u""},
      {uR"({"id":"unclosed)", u""},
      {uR"({"a":1}{"id":"second value"})", u""},
      {u"no json", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonScanRequestId(c.text), c.id) << rt::Utf16ToUtf8(c.text);
}

}  // namespace
