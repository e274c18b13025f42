/*
 * Converts between day serials, calendar parts and en-US text. Going out, a serial is split into a
 * day and a rounded second, and the day is turned into year, month and day through a count based
 * on 1970. Coming in, text is cut into tokens, the time is taken out first, and what remains must
 * read as a date on its own. Both directions treat the fraction of a negative serial as time
 * running forward from that day's midnight.
 */
#include "automation/date.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "automation/error.h"
#include "sys/clock.h"

namespace rt {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its very end and cannot shift the
  // months after it. January and February therefore belong to the year before.
  y -= m <= 2;
  // The adjustment makes this a floor division, which keeps yoe within 0..399 for negative years
  // too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11, and (153 * month + 2) / 5 gives the days before
  // each: 0 for March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days; 719468 moves the origin from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term matters on the final day of an
  // era: for doe = 146096 it gives 145999 / 365 = 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year, undoing the March start.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr int64_t kUnixToOle = 25569;  // serial of 1970-01-01

// Calendar day number (serial of the day at midnight) and seconds of the day.
void SplitSerial(double serial, int64_t& day, int& secs) {
  // Checked before the cast below, which needs a finite value within range.
  if (!IsValidDateSerial(serial)) Raise(6, u"Date");
  // Truncation and the absolute fraction implement the "away from zero" rule: -1.25 becomes day -1
  // and 0.25 of a day, 06:00.
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  day = static_cast<int64_t>(whole);
  long s = std::lround(frac * 86400.0);
  // Rounding can reach a full day: 0.99999999 gives 86400 seconds and becomes midnight of day 1.
  // The last supported day has no successor, so it stays at 23:59:59.
  if (s >= 86400) {
    if (day < static_cast<int64_t>(kMaxDateDay)) {
      s -= 86400;
      ++day;
    } else {
      s = 86399;
    }
  }
  secs = static_cast<int>(s);
}

std::u16string Num(int v, int width = 1) {
  std::u16string s;
  // The body runs at least once so that 0 gives "0" and not an empty text.
  do {
    s.insert(s.begin(), char16_t(u'0' + v % 10));
    v /= 10;
  } while (v > 0);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

}  // namespace

// The limits are one day wider and exclusive because time moves away from zero: -657434.75 is
// still 18:00 on the first day. Comparisons with NaN are false, so it is refused.
bool IsValidDateSerial(double serial) { return serial > kMinDateDay - 1.0 && serial < kMaxDateDay + 1.0; }

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

DateTimeParts DateParts(double serial) {
  int64_t day;
  int secs;
  SplitSerial(serial, day, secs);
  DateTimeParts p;
  CivilFromDays(day - kUnixToOle, p.year, p.month, p.day);
  p.hour = secs / 3600;
  p.minute = secs / 60 % 60;
  p.second = secs % 60;
  return p;
}

std::optional<double> DateSerialOf(int year, int month, int day) {
  // The month is tested before DaysInMonth is used as a limit. For 2024-03-05 the day count is
  // 19787, and adding 25569 gives 45356.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixToOle);
}

double TimeFraction(int hour, int minute, int second) { return (hour * 3600.0 + minute * 60.0 + second) / 86400.0; }

double LocalNowSerial(bool withTime) {
  const sys::LocalTime t = sys::LocalNow();
  const double day = DateSerialOf(t.year, t.month, t.day).value_or(0);
  // A second of 60 at 23:59 would make the fraction 1 and move the serial to the next day.
  return withTime ? day + TimeFraction(t.hour, t.minute, t.second > 59 ? 59 : t.second) : day;
}

std::optional<double> DateFromParts(const DateTimeParts& p) {
  auto d = DateSerialOf(p.year, p.month, p.day);
  if (!d || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
    return std::nullopt;
  double t = TimeFraction(p.hour, p.minute, p.second);
  // On days before 0 the time is subtracted: 06:00 on day -1 gives -1.25, which SplitSerial reads
  // back the same way. Day 0 takes the additive form.
  return *d >= 0 ? *d + t : *d - t;
}

int Weekday(double serial) {
  int64_t day;
  int secs;
  SplitSerial(serial, day, secs);
  // The second modulo keeps days before 0 positive: day -10 gives -4, then 3, and so 4, a
  // Wednesday.
  return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;  // serial 0 was a Saturday
}

int DayOfYear(double serial) {
  DateTimeParts p = DateParts(serial);
  return static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1)) + 1;
}

int WeekOfYear(double serial) {
  DateTimeParts p = DateParts(serial);
  int jan1 = Weekday(*DateSerialOf(p.year, 1, 1));
  // The weekday of 1 January offsets the count so that weeks turn over on Sunday. In 2024 it is 2
  // (Monday): 6 January gives 6 / 7 + 1 = 1 and 7 January gives 7 / 7 + 1 = 2.
  return (DayOfYear(serial) - 1 + jan1 - 1) / 7 + 1;
}

std::u16string_view MonthName(int m) {
  static constexpr std::u16string_view k[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                              u"July",    u"August",   u"September", u"October", u"November", u"December"};
  return m >= 1 && m <= 12 ? k[m - 1] : std::u16string_view{};
}
// An invalid month gives an empty view, from which substr(0, 3) is still valid.
std::u16string_view MonthAbbrev(int m) { return MonthName(m).substr(0, 3); }
std::u16string_view WeekdayName(int w) {
  static constexpr std::u16string_view k[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                              u"Thursday", u"Friday", u"Saturday"};
  return w >= 1 && w <= 7 ? k[w - 1] : std::u16string_view{};
}
std::u16string_view WeekdayAbbrev(int w) { return WeekdayName(w).substr(0, 3); }

std::u16string ShortDateText(double serial) {
  DateTimeParts p = DateParts(serial);
  return Num(p.month) + u"/" + Num(p.day) + u"/" + Num(p.year);
}

std::u16string LongTimeText(double serial) {
  DateTimeParts p = DateParts(serial);
  // Hours 0 and 12 both show as 12; the AM/PM suffix tells them apart.
  int h = p.hour % 12;
  if (h == 0) h = 12;
  return Num(h) + u":" + Num(p.minute, 2) + u":" + Num(p.second, 2) + (p.hour < 12 ? u" AM" : u" PM");
}

std::u16string DateToText(double serial) {
  int64_t day;
  int secs;
  SplitSerial(serial, day, secs);
  // The choice uses the rounded day and seconds, so 0.99999999 prints as "12/31/1899". Testing the
  // day first makes serial 0 print "12:00:00 AM" rather than a date.
  if (day == 0) return LongTimeText(serial);
  if (secs == 0) return ShortDateText(serial);
  return ShortDateText(serial) + u" " + LongTimeText(serial);
}

// ---- reading ---------------------------------------------------------------

namespace {

// Both forms of a number are kept because the readers judge by digit count as well as value: "05"
// and "5" are equal, but a year is recognised by its length.
struct Tok {
  enum Kind { Number, Word, Punct } kind;
  std::u16string text;  // upper-cased letters, digits, or the one punctuation character
  int value = 0;        // numbers (capped)
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == u'\r' || c == u'\n'; }

bool Tokenize(std::u16string_view s, std::vector<Tok>& out) {
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c >= u'0' && c <= u'9') {
      Tok t{Tok::Number, {}, 0};
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        t.text += s[i];
        // Growth stops at six digits, so long digit runs cannot overflow int. The text keeps its
        // full length, which the later length checks rely on.
        if (t.value < 100000) t.value = t.value * 10 + (s[i] - u'0');
        ++i;
      }
      out.push_back(std::move(t));
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      Tok t{Tok::Word, {}, 0};
      while (i < s.size() && ((s[i] >= u'A' && s[i] <= u'Z') || (s[i] >= u'a' && s[i] <= u'z'))) {
        t.text += (s[i] >= u'a') ? char16_t(s[i] - 32) : s[i];
        ++i;
      }
      out.push_back(std::move(t));
    } else if (c == u'/' || c == u'-' || c == u',' || c == u':' || c == u'.') {
      out.push_back(Tok{Tok::Punct, std::u16string(1, c), 0});
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool IsPunct(const Tok& t, char16_t c) { return t.kind == Tok::Punct && t.text[0] == c; }

// 1..12 for a month name or its three-letter abbreviation, else 0.
int MonthOfWord(const std::u16string& w) {
  for (int m = 1; m <= 12; ++m) {
    std::u16string name(MonthName(m));
    for (auto& ch : name)
      if (ch >= u'a') ch = char16_t(ch - 32);
    if (w == name || (w.size() == 3 && name.compare(0, 3, w) == 0)) return m;
  }
  return 0;
}

bool IsWeekdayWord(const std::u16string& w) {
  for (int d = 1; d <= 7; ++d) {
    std::u16string name(WeekdayName(d));
    for (auto& ch : name)
      if (ch >= u'a') ch = char16_t(ch - 32);
    if (w == name || (w.size() == 3 && name.compare(0, 3, w) == 0)) return true;
  }
  return false;
}

int AmPm(const Tok& t) {  // 1 AM, 2 PM, 0 neither
  if (t.kind != Tok::Word) return 0;
  if (t.text == u"AM" || t.text == u"A") return 1;
  if (t.text == u"PM" || t.text == u"P") return 2;
  return 0;
}

int FullYear(const Tok& t) {
  // The length decides, not the value: "24" is 2024 and "30" is 1930, while "0024" stays 24. That
  // and -1 are both refused later by DateSerialOf.
  if (t.text.size() <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
  if (t.text.size() > 4) return -1;
  return t.value;
}

// Reads a time out of toks[pos...]; on success erases its tokens.
bool TakeTime(std::vector<Tok>& toks, bool& found, double& fraction) {
  // The return value and found differ: false means a malformed time, which rejects the whole text,
  // while true with found unset means there was no time to take.
  found = false;
  for (size_t i = 0; i + 1 < toks.size(); ++i) {
    bool colon = toks[i].kind == Tok::Number && IsPunct(toks[i + 1], u':');
    bool bareHour = toks[i].kind == Tok::Number && AmPm(toks[i + 1]) != 0;
    if (!colon && !bareHour) continue;
    size_t j = i;
    int h = toks[j].value, m = 0, s = 0;
    if (toks[j].text.size() > 2) return false;
    ++j;
    if (colon) {
      ++j;
      if (j >= toks.size() || toks[j].kind != Tok::Number || toks[j].text.size() > 2) return false;
      m = toks[j++].value;
      if (j < toks.size() && IsPunct(toks[j], u':')) {
        ++j;
        if (j >= toks.size() || toks[j].kind != Tok::Number || toks[j].text.size() > 2) return false;
        s = toks[j++].value;
      }
    }
    int ap = j < toks.size() ? AmPm(toks[j]) : 0;
    if (ap) ++j;
    if (ap) {
      if (h > 12) return false;
      // Noon and midnight need this step: 12 AM becomes 0, and 12 PM becomes 0 and then 12.
      if (h == 12) h = 0;
      if (ap == 2) h += 12;
    }
    if (h > 23 || m > 59 || s > 59) return false;
    fraction = TimeFraction(h, m, s);
    found = true;
    // Only the time's tokens go, so "3/5/2024 2:07:09 PM" leaves the five tokens of its date.
    toks.erase(toks.begin() + static_cast<long>(i), toks.begin() + static_cast<long>(j));
    return true;
  }
  return true;
}

std::optional<double> ReadDate(std::vector<Tok> toks) {
  // A leading weekday name (with its comma) is only decoration.
  if (!toks.empty() && toks[0].kind == Tok::Word && IsWeekdayWord(toks[0].text)) {
    toks.erase(toks.begin());
    if (!toks.empty() && IsPunct(toks[0], u',')) toks.erase(toks.begin());
  }
  // These pointers refer into toks, so tokens must not be erased or added from here on; the
  // weekday is removed beforehand.
  std::vector<const Tok*> nums;
  int month = 0, monthAt = -1;
  std::vector<char16_t> seps;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (t.kind == Tok::Number) {
      nums.push_back(&t);
    } else if (t.kind == Tok::Word) {
      if (month || !(month = MonthOfWord(t.text))) return std::nullopt;
      // Counts the numbers seen before the month: 0 for "Mar 5 2024", 1 for "5-Mar-2024".
      monthAt = static_cast<int>(nums.size());
    } else {
      seps.push_back(t.text[0]);
    }
  }
  if (month) {
    if (nums.size() != 2) return std::nullopt;
    for (char16_t c : seps)
      if (c != u',' && c != u'-' && c != u'/' && c != u'.') return std::nullopt;
    int y = FullYear(*nums[1]);
    if (monthAt == 2 || nums[0]->text.size() > 2) return std::nullopt;  // "5 2024 Mar", "2024 Mar 5"
    return DateSerialOf(y, month, nums[0]->value);
  }
  // Without a month name the form is exactly number, separator, number, separator, number, and
  // both separators must match.
  if (nums.size() != 3 || toks.size() != 5) return std::nullopt;
  char16_t sep = toks[1].text[0];
  if (toks[1].kind != Tok::Punct || toks[3].kind != Tok::Punct || toks[3].text[0] != sep ||
      (sep != u'/' && sep != u'-'))
    return std::nullopt;
  // The digit count picks the order: "2024/3/5" starts with the year, while "1/1/100" is read as
  // month, day, year.
  if (nums[0]->text.size() >= 3) {  // year first
    if (nums[0]->text.size() > 4 || nums[1]->text.size() > 2 || nums[2]->text.size() > 2) return std::nullopt;
    return DateSerialOf(nums[0]->value, nums[1]->value, nums[2]->value);
  }
  if (nums[1]->text.size() > 2) return std::nullopt;
  int y = FullYear(*nums[2]);
  return DateSerialOf(y, nums[0]->value, nums[1]->value);
}

}  // namespace

std::optional<double> TryParseDate(std::u16string_view text) {
  std::vector<Tok> toks;
  if (!Tokenize(text, toks) || toks.empty()) return std::nullopt;
  bool hasTime = false;
  double t = 0;
  if (!TakeTime(toks, hasTime, t)) return std::nullopt;
  if (toks.empty()) {
    // Reached only when the time used up every token; the result is then a bare fraction of day 0.
    if (!hasTime) return std::nullopt;
    return t;
  }
  auto d = ReadDate(std::move(toks));
  if (!d) return std::nullopt;
  // Same sign rule as DateFromParts: "12/29/1899 6:00 AM" gives -1 - 0.25 = -1.25.
  return *d >= 0 ? *d + t : *d - t;
}

}  // namespace rt
