/*
 * Checks decimal parsing, arithmetic, comparison, rounding and conversion against literal expected
 * values. Most operands enter as text through D, which makes Parse a dependency of nearly every
 * test, and most results leave through ToText. Where a raised error is an expected result, Outcome
 * folds it into the same string column as ordinary answers. Scale and raw parts are compared
 * separately where the text alone would hide a difference.
 */
#include "automation/decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

// Rejected text throws std::runtime_error, which Outcome does not catch, so a mistyped literal
// fails the test instead of passing as an expected "E" result. Text that is valid but too large
// still raises Error from inside Parse.
Decimal D(const char* s) {
  auto d = Decimal::Parse(U(s));
  if (!d) throw std::runtime_error(std::string("not a decimal: ") + s);
  return *d;
}

// The text of a result, or "E<number>" for a raised error.
std::string Outcome(const std::function<Decimal()>& f) {
  // ToText runs inside the try as well, so an error from either the calculation or the formatting
  // is reported by number.
  try {
    return Utf16ToUtf8(f().ToText());
  } catch (const Error& e) {
    return "E" + std::to_string(e.number);
  }
}

TEST(Decimal, ParseAndTextKeepEveryDigit) {
  struct Case { const char* in; const char* text; int scale; };
  // The 29-place inputs are ties at scale 28: 1.5 units goes up to 2 and 2.5 units goes down to 2,
  // both even. The run of nines rounds up to 10^28 at scale 27, which prints as 10. 1e-40 lies
  // below half the smallest step, so it becomes zero at scale 28.
  const Case cases[] = {
      {"0", "0", 0},
      {"1.50", "1.5", 2},  // the scale is kept, the text drops the zero
      {"-0.001", "-0.001", 3},
      {"  +12 ", "12", 0},
      {"1.5e3", "1500", 0},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"1.2345678901234567890123456789", "1.2345678901234567890123456789", 28},
      // More digits than fit: rounded half to even at the largest scale that fits.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002", 28},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002", 28},
      {"9.99999999999999999999999999999", "10", 27},
      {"1e-40", "0", 28},
  };
  for (const auto& c : cases) {
    Decimal d = D(c.in);
    EXPECT_EQ(Utf16ToUtf8(d.ToText()), c.text) << c.in;
    // The text drops trailing fractional zeros, so only this check tells 1.50 at scale 2 from 1.5
    // at scale 1.
    EXPECT_EQ(d.scale(), c.scale) << c.in;
  }
  for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1,000", "$5"}) EXPECT_FALSE(Decimal::Parse(U(bad))) << bad;
  // This is 2^96, one above the largest magnitude. At scale 0 there are no places left to drop, so
  // Parse raises instead of returning nullopt.
  EXPECT_EQ(Outcome([] { return D("79228162514264337593543950336"); }), "E6");
}

TEST(Decimal, Arithmetic) {
  const char* kMax = "79228162514264337593543950335";
  struct Case { const char* a; char op; const char* b; const char* expected; };
  // Inexact results depend on the extra digit: 2 / 3 is first taken to 29 sixes, then one place is
  // dropped and the last digit rounds to 7. Adding 0.5 to a 29-digit whole number makes a tie at
  // scale 0, so ...334 stays and ...333 moves up to ...334.
  const Case cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"1", '-', "1.5", "-0.5"},
      {"-2.5", '+', "2.5", "0"},
      {"1.5", '*', "1.5", "2.25"},
      {"-3", '*', "0.5", "-1.5"},
      {"1", '/', "3", "0.3333333333333333333333333333"},
      {"2", '/', "3", "0.6666666666666666666666666667"},
      {"10", '/', "4", "2.5"},
      {"-7", '/', "2", "-3.5"},
      {"1", '/', "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {kMax, '*', "0.1", "7922816251426433759354395033.5"},
      {"79228162514264337593543950334", '+', "0.5", "79228162514264337593543950334"},  // tie to even
      {"79228162514264337593543950333", '+', "0.5", "79228162514264337593543950334"},
      {"0.0000000000000000000000000001", '*', "0.1", "0"},
      {kMax, '+', "1", "E6"},
      {kMax, '*', "2", "E6"},
      {"-79228162514264337593543950335", '-', "1", "E6"},
      {"1", '/', "0", "E11"},
  };
  for (const auto& c : cases) {
    auto f = [&]() -> Decimal {
      Decimal a = D(c.a), b = D(c.b);
      switch (c.op) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        default: return a / b;
      }
    };
    EXPECT_EQ(Outcome(f), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(Decimal, CompareByValue) {
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("-0"), D("0"));
  EXPECT_LT(D("-1"), D("0.5"));
  EXPECT_LT(D("-2"), D("-1.99"));
  // Both operands have the same 96-bit magnitude and differ only in scale, 0 against 28, so the
  // result rests on Compare aligning the scales first.
  EXPECT_GT(D("79228162514264337593543950335"), D("7.9228162514264337593543950335"));
  EXPECT_EQ(Compare(D("0.0000000000000000000000000001"), D("0")), 1);
}

TEST(Decimal, RoundingModes) {
  struct Case { const char* in; int places; const char* even; const char* away; };
  // 2.345 leaves 234 with a tie, so half-even keeps the even 234 while half-away gives 235. 2.355
  // leaves the odd 235, so both modes give 236. -0.4 rounds to a zero magnitude, which must lose
  // its sign to print as "0".
  const Case cases[] = {
      {"2.345", 2, "2.34", "2.35"},
      {"2.355", 2, "2.36", "2.36"},
      {"-2.5", 0, "-2", "-3"},
      {"3.5", 0, "4", "4"},
      {"-1.25", 1, "-1.2", "-1.3"},
      {"1.2", 3, "1.2", "1.2"},  // already within the places
      {"-0.4", 0, "0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(D(c.in).RoundHalfEven(c.places).ToText()), c.even) << c.in;
    EXPECT_EQ(Utf16ToUtf8(D(c.in).RoundHalfAway(c.places).ToText()), c.away) << c.in;
  }
  EXPECT_EQ(Utf16ToUtf8(D("-2.7").Truncate().ToText()), "-2");
  // Floor raises the magnitude of a negative value with any remainder: 21 at scale 1 becomes 2
  // remainder 1, then 3.
  EXPECT_EQ(Utf16ToUtf8(D("-2.1").Floor().ToText()), "-3");
  EXPECT_EQ(Utf16ToUtf8(D("2.9").Floor().ToText()), "2");
}

TEST(Decimal, ConversionsToAndFromOtherKinds) {
  EXPECT_EQ(Utf16ToUtf8(Decimal::FromDouble(0.1).ToText()), "0.1");
  EXPECT_EQ(Utf16ToUtf8(Decimal::FromDouble(1.0 / 3).ToText()), "0.333333333333333");
  EXPECT_EQ(Utf16ToUtf8(Decimal::FromDouble(-1234.5).ToText()), "-1234.5");
  EXPECT_EQ(Outcome([] { return Decimal::FromDouble(1e30); }), "E6");
  // A double is read as its 15 significant digits, exactly as their text is
  // parsed: a table of hard ones, then values of few places of every size
  // (m / 10^k, the ones next to them, and their products with thirds).
  std::vector<double> values{1.0, -0.5, 2512.25, 123456789012345678.0, 7.9e28, -7.9e28, 1e-28, 4e-29, 6e-29, 1e-40,
                             2.5e-15, 0.1 + 0.2, 1.0 / 7, 99999999999999.95, 999999999999999.0, 1e15, 0.0000005,
                             999999.9999995, 0.1234565, 5e-7, 123456789.123456};
  // The m values run 1, 10, 73, 514 and so on. The divisor 1e7 goes past the six places that the
  // short path in FromDouble tries, so the text-reading path is exercised too.
  for (double m = 1; m < 1e16; m = m * 7 + 3)
    for (double k : {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7}) {
      const double x = m / k;
      values.insert(values.end(), {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 1e300), x / 3});
    }
  for (double v : values) {
    char text[40];
    // Precision 14 in scientific form means one digit before the point and 14 after it, 15
    // significant digits in all.
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 14).ptr;
    const Decimal parsed = *Decimal::Parse(std::u16string(text, end));
    const Decimal d = Decimal::FromDouble(v);
    // The parts are compared one by one because operator== ignores scale. For 1.0 both routes must
    // give 10^14 at scale 14, not merely a value equal to 1.
    EXPECT_TRUE(d.negative() == parsed.negative() && d.scale() == parsed.scale() && d.hi() == parsed.hi() &&
                d.mid() == parsed.mid() && d.lo() == parsed.lo())
        << text << " gives " << Utf16ToUtf8(d.ToText());
  }
  EXPECT_DOUBLE_EQ(D("-1.5").ToDouble(), -1.5);
  // The magnitude of INT64_MIN has no positive int64 counterpart, so this covers the unsigned
  // negation in FromInt64.
  EXPECT_EQ(Utf16ToUtf8(Decimal::FromInt64(INT64_MIN).ToText()), "-9223372036854775808");
  EXPECT_EQ(Utf16ToUtf8(Decimal::FromCurrency(Currency::FromRaw(12345)).ToText()), "1.2345");

  struct Whole { const char* in; int64_t v; };
  for (const Whole& w : {Whole{"2.5", 2}, Whole{"3.5", 4}, Whole{"-2.5", -2}, Whole{"9223372036854775807", INT64_MAX}})
    EXPECT_EQ(D(w.in).ToInt64(), w.v) << w.in;
  EXPECT_THROW(D("9223372036854775808").ToInt64(), Error);

  // To Currency: four places, ties to even.
  struct Cur { const char* in; int64_t raw; };
  // 1.23455 is a tie after the odd 12345 and goes up to 12346, while 1.23445 is a tie after the
  // even 12344 and stays.
  for (const Cur& c : {Cur{"1.23456", 12346}, Cur{"1.23455", 12346}, Cur{"1.23445", 12344}, Cur{"-0.00005", 0}})
    EXPECT_EQ(D(c.in).ToCurrency().raw, c.raw) << c.in;
  // Scaled by 10^4 this is 9223372036854780000, which fits 64 unsigned bits but exceeds INT64_MAX.
  EXPECT_THROW(D("922337203685478").ToCurrency(), Error);
}

}  // namespace
}  // namespace rt
