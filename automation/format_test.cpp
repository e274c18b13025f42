/*
 * Runs tables of value, format and expected text through FormatValue and compares HexColour
 * results directly. Each table goes to Check, which turns a raised Error into "E" and its number,
 * so results and failures are compared in the same way as plain text. The tables are grouped by
 * kind of format: named, date, number and text.
 */
#include "automation/format.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"

namespace rt {
namespace {

struct Case {
  Variant v;
  const char* format;
  const char* expected;  // "E<number>" for a raised error
};

void Check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    std::string got;
    // Only Error is turned into text here. Another kind of exception leaves Check, so the rows
    // after it are not run.
    try {
      got = Utf16ToUtf8(FormatValue(c->v, U(c->format)));
    } catch (const Error& e) {
      got = "E" + std::to_string(e.number);
    }
    // EXPECT_EQ records a mismatch and goes on, so one bad row does not hide the later ones; the
    // format in the message tells which row it was.
    EXPECT_EQ(got, c->expected) << "format " << c->format;
  }
}

// Month, day, minute and second each have one digit and the hour is past noon, so padded and
// unpadded forms and 12-hour and 24-hour forms give different texts.
const Variant kStampDate = Variant::FromDate(*DateFromParts({2024, 3, 5, 14, 7, 9}));

TEST(FormatValue, NamedFormats) {
  // Day number 45356 is 5 March 2024. A whole day number formats without a time and a bare time
  // fraction without a date, while 1e10 is a number too large for a date (6) and "abc" is no date
  // at all (13).
  const Case cases[] = {
      {kStampDate, "General Date", "3/5/2024 2:07:09 PM"},
      {Variant::FromDate(45356), "General Date", "3/5/2024"},
      {Variant::FromDate(TimeFraction(14, 7, 9)), "General Date", "2:07:09 PM"},
      {kStampDate, "Long Date", "Tuesday, March 5, 2024"},
      {kStampDate, "Medium Date", "05-Mar-24"},
      {kStampDate, "Short Date", "3/5/2024"},
      {kStampDate, "SHORT DATE", "3/5/2024"},
      {kStampDate, "Long Time", "2:07:09 PM"},
      {kStampDate, "Medium Time", "02:07 PM"},
      {kStampDate, "Short Time", "14:07"},
      {Variant(u"2024-03-05"), "Short Date", "3/5/2024"},
      {Variant(45356), "Short Date", "3/5/2024"},
      {Variant(1e10), "Short Date", "E6"},
      {Variant(u"abc"), "Short Date", "E13"},
      {Variant(1234.5), "Currency", "$1,234.50"},
      {Variant(-1234.5), "Currency", "($1,234.50)"},
      {Variant(1234.5), "Fixed", "1234.50"},
      {Variant(1234.5), "Standard", "1,234.50"},
      {Variant(0.1234), "Percent", "12.34%"},
      {Variant(1234.5), "Scientific", "1.23E+03"},
      {Variant(1234.5), "General Number", "1234.5"},
      {Variant(u"12.50"), "General Number", "12.5"},
      {Variant(-1), "Yes/No", "Yes"},
      {Variant(0), "Yes/No", "No"},
      {Variant(u"abc"), "Yes/No", "E13"},
      {Variant(true), "True/False", "True"},
      {Variant(0), "On/Off", "Off"},
      {Variant(3.5), "", "3.5"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(FormatValue, DatePatterns) {
  // For "q w ww y" the date gives quarter 1, weekday 3 (Tuesday, counted from Sunday as 1), week
  // 10 and day 31 + 29 + 5 = 65 of the leap year.
  const Case cases[] = {
      {kStampDate, "yyyy-mm-dd\\THH:nn:ss", "2024-03-05T14:07:09"},
      {kStampDate, "yyyy-mm-dd HH:nn:ss", "2024-03-05 14:07:09"},
      {kStampDate, "YYYY-MM-DD HH:NN:SS", "2024-03-05 14:07:09"},
      {kStampDate, "yyyymmdd_hhnnss", "20240305_140709"},
      {kStampDate, "YYYYMMDD_HHNNSS", "20240305_140709"},
      {kStampDate, "yyyymmddhhnnss", "20240305140709"},
      {kStampDate, "yyyy-mm-dd", "2024-03-05"},
      {kStampDate, "hh:nn:ss", "14:07:09"},
      {kStampDate, "h:mm AM/PM", "2:07 PM"},  // m after h is minutes
      {kStampDate, "h:mm am/pm", "2:07 pm"},
      {kStampDate, "h A/P", "2 P"},
      {kStampDate, "ddd, mmm d", "Tue, Mar 5"},
      {kStampDate, "dddd mmmm", "Tuesday March"},
      {kStampDate, "q w ww y", "1 3 10 65"},
      {kStampDate, "\"Date: \"yyyy", "Date: 2024"},
      {kStampDate, "ddddd ttttt", "3/5/2024 2:07:09 PM"},
      {Variant::FromDate(*DateFromParts({2024, 3, 5, 0, 30, 0})), "hh:nn AM/PM", "12:30 AM"},
      {kStampDate, "yyyy [x]", "E5"},
      {kStampDate, "yyy", "E5"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(FormatValue, NumberPatterns) {
  // Some rows need working out. The closing comma in "#,##0," divides by 1000, so 1234567 becomes
  // 1234.567 and rounds to 1,235. 99999 has the mantissa 9.9999, which rounds up to 10.0 and so
  // moves the exponent to give 1.0E+5. The comma in the text "1,5" is read as a group separator,
  // which makes 15.
  const Case cases[] = {
      {Variant(3.14159), "0.00", "3.14"},
      {Variant(0.125), "0.00", "0.13"},  // half away from zero, unlike ROUND
      {Variant(2.675), "0.00", "2.68"},  // on the 15-digit form
      {Variant(2.25), "0.0", "2.3"},
      {Variant(1234.5), "0.0", "1234.5"},
      {Variant(5), "0.##", "5"},
      {Variant(5.1), "0.##", "5.1"},
      {Variant(5.125), "0.##", "5.13"},
      {Variant(-1234567), "#,##0;(#,##0)", "(1,234,567)"},
      {Variant(1234567), "#,##0;(#,##0)", "1,234,567"},
      {Variant(0), "#,##0", "0"},
      {Variant(0), "#", ""},
      {Variant(0.5), "#.##", ".5"},
      {Variant(7), "000", "007"},
      {Variant(1234), "00", "1234"},
      {Variant(0.00012345), "0.00E+00", "1.23E-04"},
      {Variant(1234.5), "0.00E-00", "1.23E03"},
      {Variant(99999), "0.0E+0", "1.0E+5"},
      {Variant(0.5), "0%", "50%"},
      {Variant(0), "0.00;(0.00);\\z\\e\\r\\o", "zero"},
      {Variant::Null(), "0;-0;0;\"none\"", "none"},
      {Variant(1234567), "#,##0,", "1,235"},
      {Variant(123456789), "000-00-0000", "123-45-6789"},
      {Variant(-5), "$0.00", "-$5.00"},
      {Variant(2.5), "0", "3"},
      {Variant(1e20), "0", "100000000000000000000"},
      {Variant(999.999), "0.00", "1000.00"},
      {Variant(Currency::FromRaw(125000)), "0.00", "12.50"},
      {Variant(u"1,5"), "0.00", "15.00"},
      {Variant(u"abc"), "0.00", "E13"},
      {Variant(1), "0.00[", "E5"},
      {Variant(1), "\"unclosed", "E5"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(FormatValue, TextPatterns) {
  // Places fill from the right, so "@@@@@" puts three blanks before "ab", and "!" turns that
  // round. "&" adds no blanks, and text longer than its places is kept whole, as "abcd" with "&&&"
  // shows.
  const Case cases[] = {
      {Variant(u"ab"), "@@@@@", "   ab"},
      {Variant(u"ab"), "!@@@@@", "ab   "},
      {Variant(u"abc"), ">", "ABC"},
      {Variant(u"ABC"), "<@", "abc"},
      {Variant(u"abcd"), "&&&", "abcd"},
      {Variant(u"ab"), "&&&", "ab"},
      {Variant(u"5551234567"), "(@@@) @@@-@@@@", "(555) 123-4567"},
      {Variant(u""), "@;\"empty\"", "empty"},
      {Variant(true), "@", "True"},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST(FormatHelpers, HexColourAndIntegers) {
  EXPECT_EQ(HexColour(0), u"&H0");
  EXPECT_EQ(HexColour(16777215), u"&HFFFFFF");
  EXPECT_EQ(HexColour(-2147483643), u"&H80000005");
  EXPECT_EQ(HexColour(-1), u"&HFFFFFFFF");
}

}  // namespace
}  // namespace rt
