/*
 * Checks conversion, text and arithmetic of the fixed-point amount mostly through its raw integer,
 * so that a rounding error of one ten-thousandth shows up exactly. Failures are checked by error
 * number, which tells overflow (6) from division by zero (11).
 */
#include "automation/currency.h"

#include <gtest/gtest.h>

#include <cmath>

#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

Currency C(double v) { return Currency::FromDouble(v); }

TEST(Currency, FromDoubleRoundsToFourPlacesTiesToEven) {
  struct Case { double in; int64_t raw; };
  const Case cases[] = {
      {1.23456, 12346}, {2.5, 25000}, {-1.5, -15000}, {0.00004, 0}, {0.00006, 1}, {-0.00006, -1},
      {900000000000000.0, 9000000000000000000}, {-900000000000000.0, -9000000000000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(C(c.in).raw, c.raw) << c.in;
  // 1e15 passes the coarse bound in FromDouble and is refused by the range check after scaling,
  // while NaN stops at the first test.
  for (double bad : {1e15, -1e15, std::nan("")}) {
    try {
      C(bad);
      // Without this, a conversion that raised nothing would pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.number, 6);
    }
  }
}

TEST(Currency, TextHasNoTrailingZeros) {
  struct Case { int64_t raw; const char* text; };
  const Case cases[] = {{125000, "12.5"}, {-1, "-0.0001"}, {30000, "3"}, {0, "0"},
                        {INT64_MIN, "-922337203685477.5808"}, {INT64_MAX, "922337203685477.5807"}};
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(Currency::FromRaw(c.raw).ToText()), c.text);
}

TEST(Currency, ArithmeticRoundsHalfToEvenAndChecksRange) {
  EXPECT_EQ((C(1.5) * C(1.5)).raw, 22500);
  // Raw 1 * 5000 / 10000 is half of one unit, and the even neighbour is 0. The next case, 3 * 5000
  // / 10000 = 1.5, goes to 2.
  EXPECT_EQ((C(0.0001) * C(0.5)).raw, 0);  // 0.00005: tie to even
  EXPECT_EQ((C(0.0003) * C(0.5)).raw, 2);  // 0.00015
  EXPECT_EQ((C(1) / C(3)).raw, 3333);
  EXPECT_EQ((C(2) / C(3)).raw, 6667);
  EXPECT_EQ((C(1.25) + C(-2)).raw, -7500);
  EXPECT_EQ(Currency::FromRaw(25000).RoundToInt64(), 2);
  EXPECT_EQ(Currency::FromRaw(35000).RoundToInt64(), 4);
  EXPECT_EQ(Currency::FromRaw(-25000).RoundToInt64(), -2);

  // Gives the number of the error raised by f, or 0 when f returns normally.
  auto number = [](auto f) {
    try {
      f();
    } catch (const Error& e) {
      return e.number;
    }
    return 0;
  };
  Currency max = Currency::FromRaw(INT64_MAX);
  EXPECT_EQ(number([&] { return max + Currency::FromRaw(1); }), 6);
  EXPECT_EQ(number([&] { return -Currency::FromRaw(INT64_MIN); }), 6);
  EXPECT_EQ(number([&] { return max * C(2); }), 6);
  EXPECT_EQ(number([&] { return C(1) / C(0); }), 11);
  // The smallest whole amount that no longer fits: the limit is 922337203685477.5807.
  EXPECT_EQ(number([] { return Currency::FromInt64(922337203685478); }), 6);
}

}  // namespace
}  // namespace rt
