// Dates as OLE serials: a double counting days since 1899-12-30 (serial 0),
// the fraction being the time of day. Before day 0 the whole part counts
// backwards while the fraction still counts forwards in time, "away from
// zero": -1.25 is 1899-12-29 06:00. The range is 100-01-01 (-657434) to
// 9999-12-31 23:59:59 (2958465.99999...). All texts are the fixed en-US forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

inline constexpr double kMinDateDay = -657434.0;  // 100-01-01
inline constexpr double kMaxDateDay = 2958465.0;  // 9999-12-31

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;  // calendar date (proleptic Gregorian)
  int hour = 0, minute = 0, second = 0;   // 24-hour clock
  friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};

// True for a serial of a day from 100-01-01 to 9999-12-31, any time of day
// (-657435 < serial < 2958466; NaN is not).
bool IsValidDateSerial(double serial);

// The parts of a serial, the time rounded to the nearest second (a rounding
// that reaches midnight moves to the next day). Out of range raises 6.
DateTimeParts DateParts(double serial);
// The serial of a date and time; the parts must form a real date (month
// 1..12, day within the month, year 100..9999, hour 0..23, minute and second
// 0..59), else nullopt.
std::optional<double> DateFromParts(const DateTimeParts& p);
// Serial of a date at midnight; invalid dates give nullopt.
std::optional<double> DateSerialOf(int year, int month, int day);
// Fraction of a day for a time (no checks; 24:00:00 gives 1).
double TimeFraction(int hour, int minute, int second);
// The serial of the local date now, with the time of day unless withTime is
// false; a leap second (second 60) reads as 59.
double LocalNowSerial(bool withTime = true);

// Day of the week: 1 = Sunday ... 7 = Saturday.
int Weekday(double serial);
// Week of the year, the week starting on Sunday and week 1 holding 1 January.
int WeekOfYear(double serial);
// Day within the year, 1 = 1 January.
int DayOfYear(double serial);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// English names: month 1..12, weekday 1 (Sunday)..7.
std::u16string_view MonthName(int month);
std::u16string_view MonthAbbrev(int month);  // "Jan" ...
std::u16string_view WeekdayName(int weekday);
std::u16string_view WeekdayAbbrev(int weekday);  // "Sun" ...

// The text form of a date (CStr): "M/d/yyyy h:nn:ss AM/PM", the time left out
// at midnight and the date left out for a time alone (serial in [0, 1)):
// "3/5/2024 2:07:09 PM", "3/5/2024", "2:07:09 PM". Out of range raises 6.
std::u16string DateToText(double serial);
std::u16string ShortDateText(double serial);  // "3/5/2024"
std::u16string LongTimeText(double serial);   // "2:07:09 PM"

// The en-US date reader. Accepts, with blanks around:
//   y-m-d and y/m/d (year of 3 or 4 digits first), m/d/y and m-d-y;
//   month names or abbreviations: "Mar 5, 2024", "March 5 2024", "5-Mar-2024",
//   "5 March 2024", a leading weekday name ("Tuesday, March 5, 2024");
//   two-digit years 00..29 as 20xx and 30..99 as 19xx;
//   an optional time "h:nn[:ss]" or "h AM", with optional AM/PM (also A/P);
//   a time alone (serial in [0, 1)).
// Impossible dates (2024-02-30, 13/1/2024) and any other text give nullopt.
std::optional<double> TryParseDate(std::u16string_view text);

}  // namespace rt
