/*
 * Checks FormatNamed through tables of value, format and expected text. The first test covers the
 * named and two-state formats along with Null, Empty and the empty format; the second covers
 * format expressions and what happens when a value cannot be formatted.
 */
#include "vba/eval/format_named.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class FormatNamedTest : public InterpreterTest {};

struct FormatCase {
  rt::Variant value;
  const char16_t* format;
  const char16_t* expected;
};

// Both sides are compared as UTF-8, and the format is added to the failure message, so a failing
// row can be told from its neighbours.
void ExpectFormats(std::initializer_list<FormatCase> cases) {
  for (const FormatCase& c : cases) {
    EXPECT_EQ(rt::Utf16ToUtf8(FormatNamed(c.value, c.format)), rt::Utf16ToUtf8(c.expected))
        << rt::Utf16ToUtf8(c.format);
  }
}

TEST_F(FormatNamedTest, NamedFormatsAndTheTwoStateWords) {
  // The whole part counts days and the fraction is the time of day: 0.5882986111 * 86400 is about
  // 50829 seconds, which is 14:07:09.
  const rt::Variant when = rt::Variant::FromDate(45356.5882986111);  // 2024-03-05 14:07:09
  // "General Number" is in neither table and so reaches the formatter as written. "abc" with
  // Yes/No has no Boolean reading, so its own text comes back.
  ExpectFormats({
      {when, u"General Date", u"3/5/2024 2:07:09 PM"},
      {rt::Variant::FromDate(45356), u"general date", u"3/5/2024"},
      {rt::Variant::FromDate(0.5), u"General Date", u"12:00:00 PM"},
      {when, u"Long Date", u"Tuesday, March 5, 2024"},
      {when, u"Medium Date", u"05-Mar-24"},
      {when, u"  SHORT DATE  ", u"3/5/2024"},
      {when, u"short date", u"3/5/2024"},
      {when, u"Long Time", u"2:07:09 PM"},
      {when, u"Medium Time", u"02:07 PM"},
      {when, u"Short Time", u"14:07"},
      {D(1234.5), u"Currency", u"$1,234.50"},
      {D(-1234.5), u"currency", u"($1,234.50)"},
      {D(1234.5), u"Fixed", u"1234.50"},
      {D(1234.5), u"Standard", u"1,234.50"},
      {D(0.1234), u"Percent", u"12.34%"},
      {D(1234.5), u"Scientific", u"1.23E+03"},
      {D(1234.5), u"General Number", u"1234.5"},
      {L(-1), u"Yes/No", u"Yes"},
      {L(0), u"yes/no", u"No"},
      {S("abc"), u"Yes/No", u"abc"},
      {L(5), u"True/False", u"True"},
      {B(false), u"On/Off", u"Off"},
      {rt::Variant::Null(), u"0.00", u""},
      {rt::Variant(), u"Short Date", u""},
      {D(3.5), u"", u"3.5"},
  });
}

TEST_F(FormatNamedTest, FormatExpressionsReachTheFormatterUnchanged) {
  const rt::Variant when = rt::Variant::FromDate(45356.5882986111);
  // 0.125 with two decimals expects 0.13, so a half is rounded away from zero here, not to the
  // even digit.
  ExpectFormats({
      {D(3.14159), u"0.00", u"3.14"},
      {D(0.125), u"0.00", u"0.13"},
      {D(5), u"0.##", u"5"},
      {D(1234.567), u"#,##0.0", u"1,234.6"},
      {D(-1234), u"#,##0;(#,##0)", u"(1,234)"},
      {D(0), u"0;(0);\"zero\"", u"zero"},
      {D(0.5), u"0%", u"50%"},
      {when, u"yyyy-mm-dd", u"2024-03-05"},
      {when, u"hh:nn:ss", u"14:07:09"},
      {when, u"yyyy-mm-dd\\THH:nn:ss", u"2024-03-05T14:07:09"},
      {when, u"dddd d mmmm yy", u"Tuesday 5 March 24"},
      {when, u"h:nn AM/PM", u"2:07 PM"},
      {S("abc"), u">@@@@", u" ABC"},
      {S("2024-03-05"), u"yyyy", u"2024"},
      // A value that does not fit the format gives its text.
      {S("abc"), u"0.00", u"abc"},
  });
  // Only an empty format lets the conversion error through.
  EXPECT_EQ(ErrorOf([] { FormatNamed(rt::Variant(rt::Array::FromList({L(1)})), u""); }).number, 13);
  // An array has no plain text either, so the second fallback gives "" where the empty format
  // above raised 13.
  EXPECT_EQ(FormatNamed(rt::Variant(rt::Array::FromList({L(1)})), u"0.00"), u"");
}

}  // namespace
}  // namespace vba
