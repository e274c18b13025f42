/*
 * Pins the serial arithmetic and the en-US text forms to known dates, concentrating on the edges:
 * both ends of the range, days before serial 0, rounding at midnight and leap years. Dates are
 * converted both ways, so the two calendar routines are checked against each other as well as
 * against fixed numbers. The parser cases pair accepted spellings with near misses that must give
 * nothing.
 */
#include "automation/date.h"

#include <gtest/gtest.h>

#include <cmath>

#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

// The fraction is 50829 seconds / 86400, cut to ten decimals, which is why comparisons of serials
// with it allow a small tolerance.
constexpr double kStamp = 45356.5882986111;  // 2024-03-05 14:07:09

TEST(DateSerial, CalendarDays) {
  struct Case { int y, m, d; double serial; };
  const Case cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1899, 12, 29, -1},   {1900, 1, 1, 2},
      {1900, 2, 28, 60},     {1900, 3, 1, 61},      // 1900 is no leap year
      {2000, 2, 29, 36585},  {2024, 2, 29, 45351},  {2024, 3, 5, 45356}, {1970, 1, 1, 25569},
      {9999, 12, 31, 2958465}, {100, 1, 1, -657434},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateSerialOf(c.y, c.m, c.d), c.serial) << c.y << '-' << c.m << '-' << c.d;
    DateTimeParts p = DateParts(c.serial);
    EXPECT_EQ((DateTimeParts{c.y, c.m, c.d, 0, 0, 0}), p) << c.serial;
  }
  // Years 99 and 10000 lie just outside the limits, and 1900-02-29 fails because a century year
  // must divide by 400 to be a leap year.
  struct Bad { int y, m, d; };
  for (const Bad& b : {Bad{2024, 2, 30}, Bad{2023, 2, 29}, Bad{1900, 2, 29}, Bad{2024, 13, 1}, Bad{2024, 0, 1},
                       Bad{2024, 4, 31}, Bad{99, 1, 1}, Bad{10000, 1, 1}})
    EXPECT_FALSE(DateSerialOf(b.y, b.m, b.d)) << b.y << '-' << b.m << '-' << b.d;
}

TEST(DateSerial, TimeOfDayAndNegativeSerials) {
  struct Case { double serial; DateTimeParts parts; };
  // -0.5 has whole part 0, so it is noon of 1899-12-30, just as 0.5 is. The last case would round
  // up to a day beyond the range and is held at 23:59:59.
  const Case cases[] = {
      {kStamp, {2024, 3, 5, 14, 7, 9}},
      {-1.25, {1899, 12, 29, 6, 0, 0}},   // the fraction counts forward from the day
      {-0.5, {1899, 12, 30, 12, 0, 0}},
      {0.99999999, {1899, 12, 31, 0, 0, 0}},  // rounds to the next midnight
      {2958465.999999999, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) EXPECT_EQ(DateParts(c.serial), c.parts) << c.serial;
  // Exact equality works here because a quarter of a day has an exact binary form.
  EXPECT_EQ(DateFromParts({1899, 12, 29, 6, 0, 0}), -1.25);
  EXPECT_NEAR(*DateFromParts({2024, 3, 5, 14, 7, 9}), kStamp, 1e-9);
  EXPECT_FALSE(DateFromParts({2024, 3, 5, 24, 0, 0}));
  EXPECT_FALSE(DateFromParts({2024, 3, 5, 0, 60, 0}));
  // The limits themselves are excluded, and NaN fails both comparisons.
  for (double out : {2958466.0, -657435.0, std::nan("")}) {
    EXPECT_FALSE(IsValidDateSerial(out));
    EXPECT_THROW(DateParts(out), Error);
  }
}

TEST(DateSerial, WeekdaysWeeksAndDaysOfYear) {
  EXPECT_EQ(Weekday(0), 7);       // Saturday
  EXPECT_EQ(Weekday(45356), 3);   // Tuesday
  EXPECT_EQ(Weekday(-1), 6);
  // 1 January 2024 was a Monday, so the first week has only six days and the next one starts on
  // the 7th.
  EXPECT_EQ(WeekOfYear(*DateSerialOf(2024, 1, 6)), 1);  // Saturday of the week holding 1 January
  EXPECT_EQ(WeekOfYear(*DateSerialOf(2024, 1, 7)), 2);
  EXPECT_EQ(DayOfYear(*DateSerialOf(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(*DateSerialOf(2023, 12, 31)), 365);
}

TEST(DateText, ShortDateAndLongTime) {
  struct Case { double serial; const char* text; };
  // Serial 0 shows only a time although it is midnight, whereas 45356, also midnight, shows only a
  // date.
  const Case cases[] = {
      {kStamp, "3/5/2024 2:07:09 PM"}, {45356, "3/5/2024"}, {0.5, "12:00:00 PM"}, {0, "12:00:00 AM"},
      {45356 + 1.0 / 86400, "3/5/2024 12:00:01 AM"}, {-1.25, "12/29/1899 6:00:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(DateToText(c.serial)), c.text) << c.serial;
}

TEST(DateText, ParsesTheEnUsForms) {
  const double march5 = 45356;
  struct Case { const char* in; double serial; };
  // "3/5/30" falls on the 19xx side of the two-digit rule and gives 5 March 1930, while "3/5/24"
  // gives 2024.
  const Case cases[] = {
      {"2024-03-05", march5}, {"2024/3/5", march5}, {" 3/5/2024 ", march5}, {"3-5-2024", march5},
      {"3/5/24", march5}, {"Mar 5, 2024", march5}, {"March 5 2024", march5}, {"5-Mar-2024", march5},
      {"05-Mar-24", march5}, {"5 march 2024", march5}, {"Tuesday, March 5, 2024", march5},
      {"2024-03-05 14:07:09", kStamp}, {"3/5/2024 2:07:09 PM", kStamp}, {"3/5/30", 11022},
      {"1/1/100", -657434}, {"14:07", TimeFraction(14, 7, 0)}, {"2:07 pm", TimeFraction(14, 7, 0)},
      {"12:00 AM", 0}, {"12:30 PM", TimeFraction(12, 30, 0)}, {"2 PM", TimeFraction(14, 0, 0)},
      {"12/31/9999 23:59:59", 2958465 + TimeFraction(23, 59, 59)},
  };
  for (const auto& c : cases) {
    auto d = TryParseDate(U(c.in));
    // Stops the test on a failed parse, since the next line reads the value.
    ASSERT_TRUE(d) << c.in;
    // 1e-9 of a day is about 86 microseconds, far below the one-second resolution of the texts.
    EXPECT_NEAR(*d, c.serial, 1e-9) << c.in;
  }
  // These fail at different stages: "13:00 PM" and "1:60" while taking the time, "3/5-2024" on
  // unequal separators, "Mar 5 Apr 2024" on a second month, and "2024-02-30" only when the serial
  // is formed. A lone "12" is neither a time nor a date.
  for (const char* bad : {"2024-02-30", "13/1/2024", "abc", "", "3/5", "2024-03-05 25:00", "1:60", "13:00 PM",
                          "12", "3/5-2024", "5 2024 Mar", "Mar 5 Apr 2024", "1.5", "3/5/2024 x"})
    EXPECT_FALSE(TryParseDate(U(bad))) << bad;
}

}  // namespace
}  // namespace rt
