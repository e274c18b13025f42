/*
 * Checks the escaping and the rule chain of ValueToJson by comparing whole output texts. One table
 * covers the kinds of values and column types, and separate tests cover the memo limits and a
 * failing conversion. Results are also run through a strict JSON check, because a text can match
 * an expectation that is itself malformed.
 */
#include "app/json_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/pipe_test_support.h"
#include "automation/date.h"
#include "automation/decimal.h"
#include "automation/error.h"
#include "automation/text.h"

using namespace app;

namespace {

TEST(JsonEscape, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonEscape(u"a\\b\"c\rd\ne\tf"), u"a\\\\b\\\"c\\rd\\ne\\tf");
  EXPECT_EQ(JsonEscape(u"\u0007\u000C\u001F"), u"\\u0007\\u000C\\u001F");
  EXPECT_EQ(JsonEscape(u"/\u007F\u00E9\u0645"), u"/\u007F\u00E9\u0645");  // never escaped from U+0020 up
  EXPECT_EQ(JsonEscape(u""), u"");
}

TEST(ValueToJson, WritesEachKindAsItsRuleSays) {
  using namespace fieldtype;
  struct Case {
    rt::Variant value;
    int32_t type;
    std::u16string expected;
  };
  // Date serials count days, so 0.4 / 86400 adds 0.4 seconds. The expected text ends in :09,
  // showing that the fraction is dropped.
  double stamp = *rt::DateFromParts({2024, 3, 5, 14, 7, 9}) + 0.4 / 86400.0;  // 400 ms past the second
  // Several rows set the value's kind against the column type. The text 45356 in a DateTime column
  // is read as a day serial and becomes 2024-03-05. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, hence the quotes, while the Double 12.5 stays bare.
  const std::vector<Case> cases = {
      {rt::Variant(), 0, u"null"},
      {rt::Variant::Null(), kMemo, u"null"},
      {rt::Variant::FromBytes(std::vector<uint8_t>(10, 7)), kBinary, uR"({"$blobRef":"Pics:3:2","byteLength":10})"},
      {rt::Variant(u"not bytes"), kOle, uR"({"$blobRef":"Pics:3:2","byteLength":0})"},
      {rt::Variant(rt::Currency::FromRaw(125000)), 0, u"\"12.5\""},
      {rt::Variant(12.5), 0, u"12.5"},
      {rt::Variant(int32_t{-1}), kBoolean, u"true"},
      {rt::Variant(false), 0, u"false"},
      {rt::Variant::FromDate(stamp), 0, u"\"2024-03-05T14:07:09\""},
      {rt::Variant(u"45356"), kDateTime, u"\"2024-03-05T00:00:00\""},
      {rt::Variant(u"00123"), 10, u"\"00123\""},  // digits in a Text column stay a string
      {rt::Variant(int64_t{9007199254740993}), 0, u"\"9007199254740993\""},
      {rt::Variant(int32_t{42}), kBigInt, u"\"42\""},
      {rt::Variant(*rt::Decimal::Parse(u"-1234.5678")), 0, u"\"-1234.5678\""},
      {rt::Variant(u"say \"hi\""), kDateTimeExtended, u"\"say \\\"hi\\\"\""},
      {rt::Variant(int16_t{-7}), 0, u"-7"},
      {rt::Variant(u"a\"b\n"), 0, u"\"a\\\"b\\n\""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::u16string json = ValueToJson(cases[i].value, cases[i].type, u"Pics", 3, 2);
    EXPECT_EQ(json, cases[i].expected) << "case " << i;
    // The brackets make an array of the value, so bare numbers, literals and strings are checked
    // in the same way as objects.
    EXPECT_TRUE(test::IsStrictJson(rt::Utf16ToUtf8(u"[" + json + u"]"))) << "case " << i;
  }
}

TEST(ValueToJson, LongMemoBecomesABlobReference) {
  std::u16string exact(kMemoInlineChars, u'x');
  EXPECT_EQ(ValueToJson(rt::Variant(exact), fieldtype::kMemo, u"T", 1, 4), u"\"" + exact + u"\"");

  // The leading quote shows that the cut is made before escaping: the preview takes 256
  // characters, the quote and 255 y, and the quote then grows to two characters in the output.
  std::u16string longer = u"\"" + std::u16string(kMemoInlineChars, u'y');  // 4097 characters
  std::u16string json = ValueToJson(rt::Variant(longer), fieldtype::kMemo, u"T", 1, 4);
  EXPECT_EQ(json, uR"({"$blobRef":"T:1:4","byteLength":4097,"preview":"\")" + std::u16string(255, u'y') + u"\"}");
  EXPECT_TRUE(test::IsStrictJson(rt::Utf16ToUtf8(json)));

  // A surrogate pair across the cut is left out whole; one before it stays.
  const std::u16string pair = u"\U0001F600";
  const struct {
    std::u16string text;
    std::u16string preview;
  } cuts[] = {
      {std::u16string(255, u'a') + pair + std::u16string(kMemoInlineChars, u'b'), std::u16string(255, u'a')},
      {std::u16string(254, u'a') + pair + std::u16string(kMemoInlineChars, u'b'),
       std::u16string(254, u'a') + pair},
  };
  // In the first text the pair sits at indexes 255 and 256, across the cut, so 255 characters
  // remain. In the second it ends at 255 and fits. Searching with the closing quote and brace
  // proves that the preview stops exactly there.
  for (const auto& c : cuts) {
    const std::u16string cut = ValueToJson(rt::Variant(c.text), fieldtype::kMemo, u"T", 1, 4);
    EXPECT_NE(cut.find(u"\"preview\":\"" + c.preview + u"\"}"), std::u16string::npos);
  }
}

TEST(ValueToJson, ConversionErrorsReachTheCaller) {
  EXPECT_THROW(ValueToJson(rt::Variant(u"not a date"), fieldtype::kDateTime, u"__expr", 0, 0), rt::Error);
}

}  // namespace
