/*
 * Exercises the layout text from both ends. One test formats a layout full of awkward values,
 * parses the text and compares the fields. Another edits one known good text in a single place per
 * case and expects the parser to refuse it without touching the layout. The remaining tests pin
 * down the field readers and the cache helpers: file names, the joined defaulted-property lists
 * and the decoding of raw bytes.
 */
#include "forms/layout_text.h"

#include <gtest/gtest.h>

#include "forms/forms_test_util.h"
#include "forms/layout_cache_file.h"

namespace forms {
namespace {

using testing::Utf8;

// The values are picked to strain the format: quotes, TAB, backslash, CR LF, a non-ASCII letter, a
// character outside the 16-bit range and both int32 limits. TextAlign and the right-to-left flags
// are set as well, although the text does not carry them, so that the round trip can show them
// coming back as defaults.
FormLayout Sample() {
  FormLayout l;
  ResetFormLayout(l, u"Caf\u00e9 \"1\"");
  l.RecordSource = u"SELECT * FROM T\tWHERE x = '\\'";
  l.DefaultView = 2;
  l.FormWidthTw = -7;
  l.LayoutSource = u"Blob";
  l.SectionPresent[0] = true;
  l.SectionHeightTw[0] = 2000;
  l.SectionBackColor[2] = -2147483643;
  LayoutControl c;
  c.CtlType = u"TextBox";
  c.CtlName = u"Txt\U0001F600";
  c.LeftTw = INT32_MIN;
  c.WidthTw = INT32_MAX;
  c.Caption = u"a\tb\\c\u00e9\r\n";
  c.FontBold = true;
  c.Visible = true;
  c.TextAlign = 2;
  c.RightToLeft = true;
  // The two controls are equal except for the name changed below, so a reader that mixed up their
  // order would show in CtlName.
  l.Controls = {c, c};
  l.Controls[1].CtlName = u"Two";
  l.ControlCount = 2;
  l.Controls.push_back(c);  // beyond ControlCount: not written
  l.RightToLeft = true;
  return l;
}

TEST(LayoutText, RoundTripsEverythingItCarries) {
  const FormLayout l = Sample();
  // The defaulted text has two lists, the form's and the first control's, while the layout has two
  // controls. The second control therefore has no list of its own.
  const std::u16string text = FormatLayoutText(l, u"STAMP|1", u"DefaultView\nLeft,Top");
  for (char16_t c : text) ASSERT_TRUE(c == u'\t' || c == u'\r' || c == u'\n' || (c >= 32 && c <= 126));
  EXPECT_NE(text.find(u"\\u00E9"), std::u16string::npos);
  // U+1F600 takes two UTF-16 code units, D83D and DE00, and each is escaped separately.
  EXPECT_NE(text.find(u"\\uD83D\\uDE00"), std::u16string::npos);
  // END, TAB, the digit 2, CR and LF make 7 code units, so the comparison covers exactly the last
  // line.
  EXPECT_EQ(text.substr(text.size() - 7), u"END\t2\r\n");

  FormLayout back;
  std::u16string source, defaulted;
  ASSERT_TRUE(ParseLayoutText(text, u"stamp|1", back, source, defaulted));
  EXPECT_EQ(Utf8(source), "Blob");
  EXPECT_EQ(Utf8(defaulted), "DefaultView\nLeft,Top\n");  // the second control's list is empty
  EXPECT_EQ(back.FormName, l.FormName);
  EXPECT_EQ(back.RecordSource, l.RecordSource);
  EXPECT_EQ(back.DefaultView, 2);
  EXPECT_EQ(back.FormWidthTw, -7);
  EXPECT_EQ(back.SectionBackColor[2], -2147483643);
  // Sample sets this flag to true; false here shows that the value did not travel through the
  // text.
  EXPECT_FALSE(back.RightToLeft);
  ASSERT_EQ(back.ControlCount, 2);
  ASSERT_EQ(back.Controls.size(), 2u);
  EXPECT_EQ(back.Controls[0].CtlName, l.Controls[0].CtlName);
  EXPECT_EQ(back.Controls[0].Caption, l.Controls[0].Caption);
  EXPECT_EQ(back.Controls[0].LeftTw, INT32_MIN);
  EXPECT_EQ(back.Controls[0].TextAlign, 0);
  EXPECT_FALSE(back.Controls[0].RightToLeft);
  EXPECT_TRUE(back.Controls[0].FontBold);

  // LF-only line ends, empty lines and lower-case tags read the same.
  std::u16string loose;
  for (char16_t c : text)
    if (c != u'\r') loose += c;
  // The position found is the LF that ends the FORM line, so the insertion leaves two empty lines
  // between FORM and the first SECTION.
  size_t at = loose.find(u"\nSECTION");
  loose.insert(at, u"\n\n");
  at = loose.find(u"FORM\t");
  loose.replace(at, 4, u"form");
  FormLayout again;
  ASSERT_TRUE(ParseLayoutText(loose, u"STAMP|1", again, source, defaulted));
  EXPECT_EQ(again.Controls[1].CtlName, u"Two");
}

// With no controls the text still has the header, FORM, five SECTION lines and END, which makes 8
// lines, the smallest text the reader accepts. The joined lists then consist of the form's empty
// list alone, without an LF.
TEST(LayoutText, EmptyLayout) {
  FormLayout l;
  ResetFormLayout(l, u"F");
  const std::u16string text = FormatLayoutText(l, u"s", u"");
  FormLayout back;
  std::u16string source, defaulted;
  ASSERT_TRUE(ParseLayoutText(text, u"s", back, source, defaulted));
  EXPECT_EQ(back.ControlCount, 0);
  EXPECT_TRUE(back.Controls.empty());
  EXPECT_TRUE(defaulted.empty());
}

// The unedited text is parsed successfully at the end, which ties each refusal to its edit and not
// to a flaw in the base text.
TEST(LayoutText, StrictReaderRefuses) {
  FormLayout one;
  ResetFormLayout(one, u"F");
  one.Controls.resize(1);
  one.ControlCount = 1;
  const std::u16string good = FormatLayoutText(one, u"s", u"");
  // Only the first occurrence is replaced, so the patterns include neighbouring TABs or fields to
  // hit the intended place. A pattern that does not occur is reported with its text.
  auto replaced = [&](std::u16string_view from, std::u16string_view to) {
    std::u16string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::u16string::npos) << Utf8(from);
    t.replace(at, from.size(), to);
    return t;
  };
  // The single CTL line including its CR LF, which the "CTL beyond count" case inserts a second
  // time before END.
  const std::u16string ctl = good.substr(good.find(u"CTL"), good.find(u"END") - good.find(u"CTL"));
  // The pattern of 1, 1, 1, 0, 1 matches the FORM line from selectors to controlCount. Some cases
  // keep a plausible value and break only the form: eleven zeros still mean 0 but are too long,
  // and 2147483648 is one more than int32 can hold.
  const std::vector<std::pair<const char*, std::u16string>> cases = {
      {"other stamp", replaced(u"\ts\t", u"\tt\t")},
      {"marker", replaced(u"QDLAYOUT", u"\uFEFFQDLAYOUT")},
      {"version", replaced(u"QDLAYOUT\t1", u"QDLAYOUT\t2")},
      {"header fields", replaced(u"QDLAYOUT\t1", u"QDLAYOUT\t1\tx")},
      {"bad escape at end", replaced(u"\tF\t", u"\tF\\\t")},
      {"bad escape letter", replaced(u"\tF\t", u"\t\\xF\t")},
      {"short unicode escape", replaced(u"\tF\t", u"\t\\u00e\t")},
      {"leading blank number", replaced(u"\t1\t1\t1\t0\t1", u"\t 1\t1\t1\t0\t1")},
      {"plus sign", replaced(u"\t1\t1\t1\t0\t1", u"\t+1\t1\t1\t0\t1")},
      {"flag word", replaced(u"\t1\t1\t1\t0\t1", u"\ttrue\t1\t1\t0\t1")},
      {"flag -1", replaced(u"\t1\t1\t1\t0\t1", u"\t-1\t1\t1\t0\t1")},
      {"eleven digits", replaced(u"SECTION\t0", u"SECTION\t00000000000")},
      {"int overflow", replaced(u"SECTION\t0\t0\t0", u"SECTION\t0\t0\t2147483648")},
      {"decimal", replaced(u"SECTION\t0\t0\t0", u"SECTION\t0\t0\t1.5")},
      {"slot 5", replaced(u"SECTION\t4", u"SECTION\t5")},
      {"second FORM", replaced(u"SECTION\t0", good.substr(good.find(u"FORM"), good.find(u"\r\nSECTION") - good.find(u"FORM")) + u"\r\nSECTION\t0")},
      {"CTL beyond count", replaced(u"END", ctl + u"END")},
      {"count mismatch", replaced(u"END\t1", u"END\t2")},
      {"unknown tag", replaced(u"END", u"XYZ\t1\r\nEND")},
      {"line after END", good + u"SECTION\t0\t0\t0\t0\r\n"},
      {"no END", good.substr(0, good.find(u"END"))},
      {"announces more than the text holds", replaced(u"\t1\t\r\nSECTION", u"\t99\t\r\nSECTION")},
  };
  for (const auto& [what, text] : cases) {
    FormLayout l;
    ResetFormLayout(l, u"untouched");
    // Both texts start non-empty so that the check below can tell clearing from leaving them
    // alone.
    std::u16string source = u"x", defaulted = u"y";
    EXPECT_FALSE(ParseLayoutText(text, u"s", l, source, defaulted)) << what;
    EXPECT_EQ(Utf8(l.FormName), "untouched") << what;
    EXPECT_TRUE(source.empty() && defaulted.empty()) << what;
  }
  FormLayout l;
  std::u16string source, defaulted;
  EXPECT_TRUE(ParseLayoutText(good, u"S", l, source, defaulted));  // stamps ignore case
  EXPECT_FALSE(ParseLayoutText(u"QDLAYOUT\t1\ts\t\r\nFORM\tF\t\t0\t1\t1\t1\t0\t0\t\r\nEND\t0\r\n", u"s", l, source,
                               defaulted));  // fewer than 8 lines
}

TEST(LayoutText, FieldReaders) {
  // The readers clear ok but do not set it again, so one flag can cover a run of good fields. The
  // failing input has to come last.
  bool ok = true;
  // Escape letters and hex digits are read in either case: \N gives LF and \T gives TAB.
  EXPECT_EQ(UnescapeLayoutField(u"\\u00e9\\N\\T", ok), u"\u00e9\n\t");
  EXPECT_TRUE(ok);
  // The lower limit has to be accepted although its digits without the sign, 2147483648, are too
  // large for a positive int32.
  EXPECT_EQ(ParseLayoutInt(u"-2147483648", ok), INT32_MIN);
  EXPECT_EQ(ParseLayoutInt(u"007", ok), 7);
  EXPECT_EQ(ParseLayoutInt(u"-0", ok), 0);
  EXPECT_TRUE(ok);
  // A minus sign without digits yields 0, so the result alone does not reveal the failure; ok
  // does.
  EXPECT_EQ(ParseLayoutInt(u"-", ok), 0);
  EXPECT_FALSE(ok);
}

TEST(LayoutCacheFile, NamesAndDefaultedText) {
  EXPECT_EQ(static_cast<uint32_t>(TextCrc32(u"ABC")), 0x9F8FF41Au);
  // The folder is the checksum in hex, and "abc" gives the value of "ABC", so the case of the
  // first argument does not matter. In the file name each unsuitable character becomes one
  // underscore while the space stays, and an empty name becomes a single underscore.
  EXPECT_EQ(Utf8(LayoutCacheFileName(u"abc", u"Orders/2024: Q1")), "9F8FF41A/Orders_2024_ Q1.layout");
  EXPECT_EQ(Utf8(LayoutCacheFileName(u"ABC", u"Caf\u00e9")), "9F8FF41A/Caf_.layout");
  EXPECT_EQ(Utf8(LayoutCacheFileName(u"abc", u"<>|")), "9F8FF41A/___.layout");
  EXPECT_EQ(Utf8(LayoutCacheFileName(u"abc", u"")), "9F8FF41A/_.layout");

  FormLayout layout;
  // d refers into layout, so the checks after RestoreDefaultedProps see what it wrote.
  DefaultedProps& d = layout.Defaulted;
  d.FormDefaultedProps = u"DefaultView";
  d.ControlDefaultedProps = {u"Left", u""};
  d.ControlDefaultedPropsCount = 2;
  // The join goes by layout.ControlCount and not by ControlDefaultedPropsCount. The two control
  // lists are left out here, and with a count of 3 the missing third list is written as empty.
  EXPECT_EQ(Utf8(JoinDefaultedProps(layout)), "DefaultView");
  layout.ControlCount = 3;
  const std::u16string joined = JoinDefaultedProps(layout);
  EXPECT_EQ(Utf8(joined), "DefaultView\nLeft\n\n");
  RestoreDefaultedProps(joined, layout);
  EXPECT_EQ(d.ControlDefaultedPropsCount, 3);
  EXPECT_EQ(Utf8(d.ControlDefaultedProps[0] + u"|" + d.ControlDefaultedProps[2]), "Left|");

  // The bytes FF FE mark little-endian UTF-16; the odd last byte is half a code unit and is
  // dropped.
  const Bytes utf16 = {0xFF, 0xFE, 'A', 0, 'B', 0, 'C'};
  EXPECT_EQ(Utf8(DecodeTextBytes(utf16)), "AB");
  // A lone E9 is not valid UTF-8, so it is read as the single-byte character U+00E9.
  EXPECT_EQ(Utf8(DecodeTextBytes(Bytes{0xE9})), "\xC3\xA9");
}

}  // namespace
}  // namespace forms
