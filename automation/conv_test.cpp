/*
 * Checks the conversions of conv.h with tables of inputs and expected texts. Numeric cases mostly
 * run inside a lambda handed to a helper that turns either the result or the raised error number
 * into a string, so one table can mix values such as "12" with errors such as "E6". The tests go
 * from the lenient text readings to the strict parse, then the variant conversions,
 * number-to-text, the numeric tests, rounding and the storage checks. Several inputs recur under
 * different readings, because the same text must give different answers there: "1 2" is 12 to Val
 * but no number to TryParseNumberText.
 */
#include "automation/conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

// A numeric result as text ("12", "-0.5"), or "E<number>" for a raised error.
std::string Num(const std::function<double()>& f) {
  // The conversion has to run inside this try, which is why callers pass a lambda and not a
  // finished value. Anything other than an Error passes through and fails the test.
  try {
    // DoubleToText keeps 15 significant digits, so expected values are written to that precision:
    // 2^62 is expected as 4.61168601842739E+18, and results that differ only beyond the 15th digit
    // compare equal.
    return Utf16ToUtf8(DoubleToText(f()));
  } catch (const Error& e) {
    return "E" + std::to_string(e.number);
  }
}
// Counterpart of Num for conversions that return text. A returned text "E94" would look the same
// as error 94, so expected texts must not have that form.
std::string Txt(const std::function<std::u16string()>& f) {
  try {
    return Utf16ToUtf8(f());
  } catch (const Error& e) {
    return "E" + std::to_string(e.number);
  }
}

// Wraps the literal as a text value, so a case like S("12") goes through the text reading and not
// through a number kind.
Variant S(const char* s) { return Variant(U(s)); }

// The interpreter's CLNG and friends read the value's text with Val.
TEST(ConvBuiltins, ClngReadsTheTextOfItsArgument) {
  struct Case { Variant v; const char* expected; };
  // True gives 0 because its text "True" has no leading number. "1,234" stops at the comma and
  // gives 1. "&HFFFF" is 65535, from which 65536 is subtracted, giving -1. 3e9 reads without
  // trouble and fails only in CLng, above 2147483647.
  const Case cases[] = {
      {S("12abc"), "12"}, {S("abc"), "0"}, {Variant::Null(), "0"}, {S("2.5"), "2"}, {S("3.5"), "4"},
      {S("&HFF"), "255"}, {S("&HFFFF"), "-1"}, {S("1 2"), "12"}, {S("1,234"), "1"}, {Variant(true), "0"},
      {S("1e3"), "1000"}, {Variant(3e9), "E6"}, {S("-2.5"), "-2"}, {Variant(), "0"},
  };
  // NumericReading is called inside the lambda, so an error from the reading and one from CLng are
  // both reported as "E" texts.
  for (const auto& c : cases) EXPECT_EQ(Num([&] { return CLng(NumericReading(c.v)); }), c.expected) << TypeNameOf(c.v).size();
}

TEST(ConvBuiltins, WholeNumberAndOtherCores) {
  // std::function<double()> widens every integer return type to double, which lets functions with
  // different results share one table. The name identifies a failing row, since the callable
  // itself cannot be printed.
  struct Case { const char* name; std::function<double()> f; const char* expected; };
  // CInt rounds before its range check: 32767.5 is a tie, goes to the even 32768 and raises 6.
  // CByte checks only the Long range and then keeps the low 8 bits, so 300 gives 300 - 256 = 44
  // and -1 gives 255, while 3e9 raises 6. The last row reads the date's text "3/5/2024", whose
  // leading number is 3, not its serial.
  const Case cases[] = {
      {"CInt 32768", [] { return CInt(32768); }, "E6"},
      {"CInt -32768", [] { return CInt(-32768); }, "-32768"},
      {"CInt 32767.5", [] { return CInt(32767.5); }, "E6"},
      {"CByte 255", [] { return CByte(255); }, "255"},
      {"CByte 256", [] { return CByte(256); }, "0"},
      {"CByte 300", [] { return CByte(300); }, "44"},
      {"CByte -1", [] { return CByte(-1); }, "255"},
      {"CByte 3e9", [] { return CByte(3e9); }, "E6"},
      {"CSng 1e39", [] { return CSng(1e39); }, "E6"},
      {"CCur 1.23456", [] { return CCur(1.23456).ToDouble(); }, "1.2346"},
      {"CCur 1e15", [] { return CCur(1e15).ToDouble(); }, "E6"},
      {"CLngLng 2^62", [] { return static_cast<double>(CLngLng(4611686018427387904.0)); }, "4.61168601842739E+18"},
      {"CBool Null", [] { return CBool(Variant::Null()) ? 1.0 : 0.0; }, "0"},
      {"CBool yes", [] { return CBool(S("yes")) ? 1.0 : 0.0; }, "E13"},
      {"CBool True text", [] { return CBool(S("True")) ? 1.0 : 0.0; }, "1"},
      {"CBool 0", [] { return CBool(Variant(0)) ? 1.0 : 0.0; }, "0"},
      {"CDate Null", [] { return CDate(Variant::Null()); }, "E94"},
      {"CDate text", [] { return CDate(S("3/5/2024")); }, "45356"},
      {"CDec text", [] { return CDec(S("1.23456")).ToDouble(); }, "1.23456"},
      // Operators read through the same text reading: True + 1 is 1, "abc" + "def" is 0,
      // 7.5 Mod 2 rounds 7.5 to 8 first, 6.5 \ 1 rounds 6.5 to 6.
      {"True + 1", [] { return NumericReading(Variant(true)) + NumericReading(Variant(1)); }, "1"},
      {"abc + def", [] { return NumericReading(S("abc")) + NumericReading(S("def")); }, "0"},
      {"7.5 Mod 2", [] { return RoundToLong(NumericReading(Variant(7.5))) % 2; }, "0"},
      {"6.5 \\ 1", [] { return RoundToLong(NumericReading(Variant(6.5))) / 1; }, "6"},
      {"date text", [] { return NumericReading(Variant::FromDate(45356)); }, "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num(c.f), c.expected) << c.name;
  EXPECT_EQ(CStr(Variant::Null()), u"");
  EXPECT_EQ(CStr(Variant(5)), u"5");  // so "5" = 5 compares equal as texts, "05" = 5 does not
}

TEST(ConvReadings, ValStripsBlanksAndChecksSuffixes) {
  struct Case { const char* in; const char* expected; };
  const Case cases[] = {
      {"", "0"}, {"5%", "5"}, {"5.5%", "E13"}, {"40000%", "E6"}, {"70000&", "70000"}, {"1.5&", "E13"},
      {"3000000000&", "E6"}, {"1.2345@", "1.2345"}, {"1.23456@", "E13"}, {"1.50000@", "1.5"},
      {"1e15@", "E6"}, {"  -1.5e2xyz", "-150"}, {"\t1\r\n2\u30003", "123"}, {"$5", "0"}, {"(5)", "0"},
      {"5-", "5"}, {"1e", "1"}, {"1e+", "1"}, {"-.5", "-0.5"}, {".", "0"}, {"&O17", "15"}, {"&H", "0"},
      {"&H8000", "-32768"}, {"&HFFFF&", "65535"}, {"&HFFFF#", "65535"}, {"&HFFFFFFFF", "-1"}, {"&H10000", "65536"},
      {"&H1FFFFFFFF", "E6"}, {"&HFFFF%", "-1"}, {"&H10000%", "E6"}, {"1e999", "E6"}, {"1e-999", "0"},
      {"123456789012345678901234567890123456789", "1.23456789012346E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num([&] { return Val(U(c.in)); }), c.expected) << c.in;
}

TEST(ConvReadings, SqlAndRequestNumbers) {
  struct Case { const char* in; const char* sql; const char* request; };
  // "5.5%" shows the missing suffix check: Val raises 13 for it, SqlNumber gives 5.5, and
  // RequestInt32 rounds that tie to the even 6. "3e9" is a valid SQL number and raises only once
  // it has to fit 32 bits.
  const Case cases[] = {
      {"12.5", "12.5", "12"}, {"13.5", "13.5", "14"}, {"1 2", "12", "12"}, {"&H10", "16", "16"},
      {"5.5%", "5.5", "6"}, {"abc", "0", "0"}, {"", "0", "0"}, {"-2.5x", "-2.5", "-2"}, {"3e9", "3000000000", "E6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Num([&] { return SqlNumber(U(c.in)); }), c.sql) << c.in;
    EXPECT_EQ(Num([&] { return RequestInt32(U(c.in)); }), c.request) << c.in;
  }
  EXPECT_TRUE(std::isinf(SqlNumber(u"1e999")));  // never raises
}

TEST(ConvReadings, StrictNumberText) {
  struct Case { const char* in; const char* expected; };  // "-" = not a number
  // Only one sign is allowed, and parentheses count as one, so "(-5)" and "+-1" fail while "12 -"
  // passes. A comma needs a digit before it and may not follow the decimal point, which rules out
  // ",5" and "1.2,3". Unlike Val, a blank between digits ("1 2") or any suffix ("5%", "&HFF&")
  // makes the whole text fail.
  const Case cases[] = {
      {"1,234.5", "1234.5"}, {"(5)", "-5"}, {"$1,234.50", "1234.5"}, {"1e3", "1000"}, {"&HFF", "255"},
      {"&HFFFF", "-1"}, {" 12 ", "12"}, {"\t7\t", "7"}, {"5-", "-5"}, {"-$5", "-5"}, {"$-5", "-5"}, {"+.5", "0.5"},
      {"1.", "1"}, {"- 5", "-5"}, {"1E-2", "0.01"}, {"12abc", "-"}, {"", "-"}, {" ", "-"}, {"1e400", "-"},
      {".", "-"}, {",5", "-"}, {"1.2.3", "-"}, {"+-1", "-"}, {"(-5)", "-"}, {"(5", "-"}, {"1e", "-"},
      {"--1", "-"}, {"1.2,3", "-"}, {"&HFF&", "-"}, {"&H", "-"}, {"5%", "-"}, {"1 2", "-"}, {"$", "-"},
      {"007", "7"}, {"+5", "5"}, {" -12 ", "-12"}, {"-", "-"}, {"+", "-"}, {"12 -", "-12"},
  };
  for (const auto& c : cases) {
    auto v = TryParseNumberText(U(c.in));
    // The text of a parsed number contains at least one digit, so "-" cannot be confused with a
    // result.
    EXPECT_EQ(v ? Utf16ToUtf8(DoubleToText(*v)) : std::string("-"), c.expected) << c.in;
    EXPECT_EQ(IsNumeric(S(c.in)), v.has_value()) << c.in;  // the test and the conversion agree
  }
}

TEST(ConvReadings, IndexKeyAndJsonScalars) {
  struct Key { Variant v; double expected; };
  // The date reading comes before the leading number: "3/5/2024" gives 45356, not 3. Only blanks
  // are skipped in front, so "\t12" gives 0, and "&H10" gives 0 because hex literals are not read
  // here. Currency counts ten-thousandths, so raw 15000 is 1.5.
  const Key keys[] = {
      {S("  12.5abc"), 12.5}, {S("\t12"), 0}, {S("3/5/2024"), 45356}, {Variant(true), -1}, {Variant::Null(), 0},
      {Variant(), 0}, {S("abc"), 0}, {Variant::FromDate(1.5), 1.5}, {Variant(Array::Make1(0, 1)), 0},
      {Variant(Currency::FromRaw(15000)), 1.5}, {S("-1e2"), -100}, {S("&H10"), 0},
  };
  for (const auto& k : keys) EXPECT_DOUBLE_EQ(IndexKeyNumber(k.v), k.expected);

  EXPECT_TRUE(JsonScalarToValue(u" null ").isNull());
  EXPECT_TRUE(JsonScalarToValue(u"").isNull());
  EXPECT_EQ(JsonScalarToValue(u"\"a\\nb\""), Variant(u"a\\nb"));  // no unescaping
  EXPECT_EQ(JsonScalarToValue(u"\"\""), Variant(u""));
  EXPECT_EQ(JsonScalarToValue(u"TRUE"), Variant(true));
  EXPECT_EQ(JsonScalarToValue(u"false"), Variant(false));
  EXPECT_EQ(JsonScalarToValue(u"1.5"), Variant(1.5));
  EXPECT_EQ(JsonScalarToValue(u"42"), Variant(int32_t{42}));
  // The "." alone decides between Double and Long. An exponent does not, so "1e3" becomes the Long
  // 1000.
  EXPECT_EQ(JsonScalarToValue(u"1e3"), Variant(int32_t{1000}));
  EXPECT_EQ(JsonScalarToValue(u" abc "), Variant(u"abc"));
  EXPECT_EQ(Num([] { return ToDouble(JsonScalarToValue(u"3000000000")); }), "E6");
}

// The readings that field assignment from request text relies on: the same
// parse tests and converts, after the caller removed "," (and "$").
TEST(ConvReadings, FieldAssignmentTexts) {
  struct Case { const char* in; const char* number; };
  const Case cases[] = {
      {"1234", "1234"}, {"12.5", "12.5"}, {"12.0", "12"}, {"1e3", "1000"}, {"1234.50", "1234.5"},
      {" -7 ", "-7"}, {"null", "-"}, {"2", "2"}, {"abc", "-"},
  };
  for (const auto& c : cases) {
    auto v = TryParseNumberText(U(c.in));
    EXPECT_EQ(v ? Utf16ToUtf8(DoubleToText(*v)) : std::string("-"), c.number) << c.in;
  }
  // 1.23456 is 12345.6 ten-thousandths, which rounds to raw 12346.
  EXPECT_EQ(ToCurrency(Variant(*TryParseNumberText(u"1.23456"))).raw, 12346);  // Decimal through Currency
  auto d = TryParseDate(u"2024-03-05 14:30:00");                                 // "T" already replaced
  // Stops the test here on failure, because the next line dereferences the optional.
  ASSERT_TRUE(d);
  // The parentheses around the braced value keep the macro from splitting it at its commas.
  EXPECT_EQ(DateParts(*d), (DateTimeParts{2024, 3, 5, 14, 30, 0}));
  // The "T" form is rejected, so a caller has to replace the "T" with a blank before parsing.
  EXPECT_FALSE(TryParseDate(u"2024-03-05T14:30:00"));
}

TEST(ConvVariant, ToDoubleAndErrors) {
  struct Case { Variant v; const char* expected; };
  const Case cases[] = {
      {S("1,000"), "1000"}, {S("abc"), "E13"}, {S("1e400"), "E6"}, {Variant::Null(), "E94"},
      {Variant(), "0"}, {Variant(true), "-1"}, {Variant::FromDate(45356.5), "45356.5"},
      {Variant(Currency::FromRaw(12345)), "1.2345"}, {Missing(), "E13"}, {Variant(Array::Make1(0, 0)), "E13"},
      {Variant::FromBytes({1, 2}), "E13"}, {Variant::Nothing(), "E91"}, {Variant(uint8_t{7}), "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num([&] { return ToDouble(c.v); }), c.expected) << TypeNameOf(c.v).size();
}

TEST(ConvVariant, WholeNumbersRoundHalfToEvenThenCheckRange) {
  struct Case { const char* name; std::function<double()> f; const char* expected; };
  // Rounding comes before the range check: 255.4 becomes 255 and fits a Byte, 255.5 becomes 256
  // and raises 6, and -0.5 becomes 0. StorageWholeNumber checks in the opposite order and rejects
  // 255.4.
  const Case cases[] = {
      {"Byte 255.4", [] { return ToByte(Variant(255.4)); }, "255"},
      {"Byte 255.5", [] { return ToByte(Variant(255.5)); }, "E6"},
      {"Byte -0.5", [] { return ToByte(Variant(-0.5)); }, "0"},
      {"Byte -1", [] { return ToByte(Variant(-1)); }, "E6"},
      {"Integer 32767.5", [] { return ToInteger(Variant(32767.5)); }, "E6"},
      {"Integer text", [] { return ToInteger(S(" 12 ")); }, "12"},
      {"Long 2.5 text", [] { return ToLong(S("2.5")); }, "2"},
      {"Long Currency 2.5", [] { return ToLong(Variant(Currency::FromRaw(25000))); }, "2"},
      {"Long Currency 3.5", [] { return ToLong(Variant(Currency::FromRaw(35000))); }, "4"},
      {"Long LongLong 2^31", [] { return ToLong(Variant(int64_t{2147483648})); }, "E6"},
      {"Long text abc", [] { return ToLong(S("abc")); }, "E13"},
      {"Long True", [] { return ToLong(Variant(true)); }, "-1"},
      {"LongLong Decimal", [] { return static_cast<double>(ToLongLong(Variant(*Decimal::Parse(u"-2.5")))); }, "-2"},
      {"Single 1e39", [] { return ToSingle(Variant(1e39)); }, "E6"},
      {"Currency text", [] { return ToCurrency(S("$1,234.50")).ToDouble(); }, "1234.5"},
      {"Currency 1.23456", [] { return ToCurrency(Variant(1.23456)).ToDouble(); }, "1.2346"},
      {"Currency 1e300", [] { return ToCurrency(Variant(1e300)).ToDouble(); }, "E6"},
      {"Decimal text", [] { return ToDecimal(S("(1,234.5)")).ToDouble(); }, "-1234.5"},
      {"Decimal Null", [] { return ToDecimal(Variant::Null()).ToDouble(); }, "E94"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num(c.f), c.expected) << c.name;
  EXPECT_EQ(ToDecimal(Variant(0.1f)).ToText(), u"0.1");  // 7 digits of a Single, not its binary noise
  // These 28 decimals exceed what a Double can hold, so text has to reach Decimal without passing
  // through one.
  EXPECT_EQ(ToDecimal(S("0.1000000000000000000000000001")).ToText(), u"0.1000000000000000000000000001");
}

TEST(ConvVariant, BooleansAndDates) {
  struct Case { Variant v; const char* expected; };
  // Any non-zero amount is True, even the smallest Currency, raw 1 or 0.0001. Text must be True or
  // False in any case, with blanks around allowed, or numeric; "yes" is neither and raises 13.
  const Case bools[] = {
      {S("True"), "1"}, {S("false"), "0"}, {S(" TRUE "), "1"}, {S("0"), "0"}, {S("2"), "1"}, {S("yes"), "E13"},
      {Variant(0.0), "0"}, {Variant(0.1), "1"}, {Variant(), "0"}, {Variant::Null(), "E94"},
      {Variant(Currency::FromRaw(1)), "1"},
  };
  for (const auto& c : bools) EXPECT_EQ(Num([&] { return ToBoolean(c.v) ? 1.0 : 0.0; }), c.expected);

  // "45356" is no date text and succeeds on the retry as a number. Out of range, the error depends
  // on the kind of input: the text "1e9" raises 13, the number 3e6 raises 6. 14:30 is 0.6041666667
  // of a day.
  const Case dates[] = {
      {S("2024-03-05 14:30:00"), "45356.6041666667"}, {S("45356"), "45356"}, {S("abc"), "E13"},
      {Variant(3e6), "E6"}, {Variant(-1.25), "-1.25"}, {Variant::Null(), "E94"}, {Variant(), "0"},
      {S("1e9"), "E13"},
  };
  for (const auto& c : dates) EXPECT_EQ(Num([&] { return ToDate(c.v); }), c.expected);
}

TEST(ConvText, NumbersDatesAndOtherKinds) {
  struct Case { Variant v; const char* expected; };
  // Notation is chosen after rounding: 999999999999999.9 rounds up to 1E+15, whose exponent 15 is
  // no longer plain. At the small end, 0.0001 has exponent -4 and stays plain, 0.00001 has -5. A
  // Single switches at exponent 7, so 4984005 stays plain and 45296790 does not.
  const Case cases[] = {
      {Variant(1.0 / 3), "0.333333333333333"}, {Variant(1e15), "1E+15"},
      {Variant(123456789012345.0), "123456789012345"}, {Variant(0.0001), "0.0001"}, {Variant(0.00001), "1E-05"},
      {Variant(-1.5), "-1.5"}, {Variant(1.5e20), "1.5E+20"}, {Variant(1e-300), "1E-300"}, {Variant(-0.0), "0"},
      {Variant(999999999999999.9), "1E+15"}, {Variant(0.1 + 0.2), "0.3"},
      {Variant(45296790.0f), "4.529679E+07"}, {Variant(4984005.0f), "4984005"}, {Variant(0.1f), "0.1"},
      {Variant(Currency::FromRaw(125000)), "12.5"}, {Variant(*Decimal::Parse(u"-0.0010")), "-0.001"},
      {Variant(true), "True"}, {Variant(false), "False"}, {Variant::FromDate(45356.5882986111), "3/5/2024 2:07:09 PM"},
      {Variant(int16_t{-7}), "-7"}, {Variant(int64_t{INT64_MIN}), "-9223372036854775808"}, {Variant(), ""},
      {Variant::FromBytes({0x41, 0, 0x42, 0}), "AB"}, {Variant::Null(), "E94"}, {Missing(), "E13"},
  };
  for (const auto& c : cases) EXPECT_EQ(Txt([&] { return ToText(c.v); }), c.expected) << c.expected;
}

TEST(ConvTests, IsNumericAndIsDate) {
  struct Case { Variant v; bool numeric, date; };
  const Case cases[] = {
      {S("12"), true, false}, {Variant(), true, false}, {Variant::Null(), false, false},
      {Variant::FromDate(45356), false, true}, {S("1,000"), true, false}, {S("abc"), false, false},
      {Missing(), false, false}, {Variant(true), true, false}, {Variant(Array::Make1(0, 1)), false, false},
      {Variant(Currency::FromRaw(1)), true, false}, {Variant(45356.0), true, false},
      {S("3/5/2024"), false, true}, {S("2024-02-30"), false, false}, {Variant::Nothing(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumeric(c.v), c.numeric) << Utf16ToUtf8(TypeNameOf(c.v));
    EXPECT_EQ(IsDateValue(c.v), c.date) << Utf16ToUtf8(TypeNameOf(c.v));
  }
}

TEST(ConvRounding, HalfEvenHalfAwayAndPlaces) {
  struct Case { double x; double even, away; };
  // The negative ties matter most: floor(x + 0.5) would turn -2.5 into -2, but rounding away from
  // zero needs -3.
  for (const Case& c : {Case{2.5, 2, 3}, Case{3.5, 4, 4}, Case{-2.5, -2, -3}, Case{-3.5, -4, -4}, Case{0.4, 0, 0}}) {
    EXPECT_EQ(RoundHalfEven(c.x), c.even) << c.x;
    EXPECT_EQ(RoundHalfAway(c.x), c.away) << c.x;
  }
  // 0.125 is exact in binary, so this is a true tie: 12.5 hundredths go to the even 12.
  EXPECT_DOUBLE_EQ(RoundDigits(0.125, 2), 0.12);
  EXPECT_DOUBLE_EQ(RoundDigits(1.2345, 2), 1.23);
  EXPECT_DOUBLE_EQ(RoundDigits(2.5, 0), 2);
  EXPECT_DOUBLE_EQ(RoundDigits(-2.5, 0), -2);
  EXPECT_DOUBLE_EQ(RoundDigits(1e300, 5), 1e300);
  EXPECT_EQ(Num([] { return RoundDigits(1, -1); }), "E5");
  // The tie goes to the even 2147483648, one past the Long range. On the negative side
  // -2147483648.5 goes to -2147483648, which is still the lowest Long.
  EXPECT_EQ(Num([] { return RoundToLong(2147483647.5); }), "E6");
  EXPECT_EQ(Num([] { return RoundToLong(-2147483648.5); }), "-2147483648");
  // NaN compares false with both limits, so a plain "below or above" range test would let it
  // through.
  EXPECT_EQ(Num([] { return RoundToLong(std::nan("")); }), "E6");
}

TEST(ConvVariant, ChangeTypeAndStorageChecks) {
  EXPECT_EQ(ChangeType(S("12"), VarType::Integer), Variant(int16_t{12}));
  EXPECT_EQ(ChangeType(S("3/5/2024"), VarType::Date), Variant::FromDate(45356));
  EXPECT_EQ(ChangeType(Variant(5), VarType::String), Variant(u"5"));
  EXPECT_TRUE(ChangeType(Variant::Null(), VarType::Variant).isNull());
  EXPECT_TRUE(ChangeType(Variant::Null(), VarType::Null).isNull());
  // ChangeType raises before str() is reached; the call only gives the lambda a text to return.
  EXPECT_EQ(Txt([] { return ChangeType(Variant::Null(), VarType::String).str(); }), "E94");

  // Fixed Byte column: the range is checked before rounding.
  const std::u16string src = u"RecordWriter.PackJet4Row";
  struct Case { Variant v; const char* expected; };
  // -0.4 raises 6 although it would round to 0, because it is already below the lower bound. 253.5
  // and 254.5 both go to the even 254. True counts as -1 and falls below 0. A Date is not numeric,
  // so it raises 3421 and not 6.
  const Case cases[] = {
      {Variant(255.4), "E6"}, {Variant(254.5), "254"}, {Variant(253.5), "254"}, {Variant(-0.4), "E6"},
      {S("12"), "12"}, {S("abc"), "E3421"}, {Variant::FromDate(1), "E3421"}, {Variant(true), "E6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Num([&] { return static_cast<double>(StorageWholeNumber(c.v, 0, 255, src)); }), c.expected);
  // Num keeps only the error number, so the source and description are read from the caught Error
  // here.
  try {
    StorageWholeNumber(S("abc"), 0, 255, src);
  } catch (const Error& e) {
    EXPECT_EQ(e.source, src);
    EXPECT_EQ(e.description, u"Data type conversion error.");
  }
  // 256 passes the numeric test and fails the range, so the other error path must carry the
  // caller's source as well.
  try {
    StorageWholeNumber(Variant(256), 0, 255, src);
  } catch (const Error& e) {
    EXPECT_EQ(e.source, src);
    EXPECT_EQ(e.description, u"Overflow");
  }
}

}  // namespace
}  // namespace rt
