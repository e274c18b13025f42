#include "automation/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/error.h"

namespace rt {
namespace {

std::vector<uint8_t> B(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(TextTrim, OnlyBlanksAndIdeographicBlanks) {
  struct Case { std::u16string in, both, left, right; };
  const Case cases[] = {
      {u"  abc  ", u"abc", u"abc  ", u"  abc"},
      {u"\u3000 a b\u3000", u"a b", u"a b\u3000", u"\u3000 a b"},
      {u"\tabc ", u"\tabc", u"\tabc ", u"\tabc"},  // a tab stays, and shields the blanks behind it
      {u"abc\r\n", u"abc\r\n", u"abc\r\n", u"abc\r\n"},
      {u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0"},  // no-break space is not a blank
      {u"   ", u"", u"", u""},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.in), c.both) << Utf16ToUtf8(c.in);
    EXPECT_EQ(LTrim(c.in), c.left) << Utf16ToUtf8(c.in);
    EXPECT_EQ(RTrim(c.in), c.right) << Utf16ToUtf8(c.in);
  }
}

TEST(TextCase, OneToOneSimpleMappingKeepsLength) {
  struct Case { std::u16string in, upper, lower; };
  const Case cases[] = {
      {u"abcXYZ09_", u"ABCXYZ09_", u"abcxyz09_"},
      {u"straße", u"STRAßE", u"straße"},        // no special casing: ß stays one unit
      {u"ǆ", u"Ǆ", u"ǆ"},                       // dz digraph: simple upper is U+01C4
      {u"İi", u"İI", u"ii"},                    // no Turkish rules
      {u"ﬁ", u"ﬁ", u"ﬁ"},                       // a ligature has no 1:1 upper form
      {u"éÀñ", u"ÉÀÑ", u"éàñ"},
      {u"αβΣς", u"ΑΒΣΣ", u"αβσς"},
      {u"ｂＢ", u"ＢＢ", u"ｂｂ"},                  // full-width letters map within their width
      {u"\U00010428\U00010400", u"\U00010428\U00010400", u"\U00010428\U00010400"},  // surrogates untouched
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCase(c.in), c.upper) << Utf16ToUtf8(c.in);
    EXPECT_EQ(LowerCase(c.in), c.lower) << Utf16ToUtf8(c.in);
    EXPECT_EQ(UpperCase(c.in).size(), c.in.size());
  }
  std::u16string lone = u"a";
  lone.push_back(0xD800);
  EXPECT_EQ(UpperCase(lone), std::u16string(u"A") + char16_t(0xD800));
}

TEST(TextFold, IgnoresCaseWidthAndKana) {
  struct Case { std::u16string a, b; bool equal; };
  const Case cases[] = {
      {u"abc", u"ABC", true},
      {u"ａ", u"A", true},                 // full-width Latin
      {u"ＡＢＣ１２３", u"abc123", true},
      {u"a\u3000b", u"A B", true},         // ideographic blank is a wide blank
      {u"かな", u"カナ", true},              // hiragana vs katakana
      {u"ｶﾅ", u"カナ", true},               // half-width katakana
      {u"ｶﾞｷﾞ", u"ガギ", true},             // half-width voiced mark merges
      {u"がぱ", u"ｶﾞﾊﾟ", true},
      {u"ゝ", u"ヽ", true},
      {u"￥", u"¥", true},
      {u"ﾞ", u"゙", true},                   // a voiced mark alone stays a mark
      {u"カ", u"ガ", false},
      {u"a-b", u"ab", false},              // punctuation counts
      {u"ß", u"SS", false},
      {u"\u0625", u"\u0627", false},       // Arabic letters are not touched by this fold
      {u"abc", u"abcd", false},
      {u"", u"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextEquals(c.a, c.b), c.equal) << Utf16ToUtf8(c.a) << " / " << Utf16ToUtf8(c.b);
    EXPECT_EQ(TextCompare(c.a, c.b) == 0, c.equal);
    EXPECT_EQ(FoldText(c.a) == FoldText(c.b), c.equal);
  }
  EXPECT_EQ(FoldText(u"ｶﾞa"), u"ガA");
}

TEST(TextFold, OrderIsConsistentAndAntisymmetric) {
  EXPECT_LT(TextCompare(u"abc", u"ABD"), 0);
  EXPECT_GT(TextCompare(u"b", u"A"), 0);
  EXPECT_LT(TextCompare(u"ab", u"AB "), 0);  // a prefix sorts first
  EXPECT_EQ(TextCompare(u"Ａb", u"aB"), 0);
  const std::u16string words[] = {u"a", u"B", u"c", u"ｄ", u"か", u"キ"};
  for (const auto& x : words)
    for (const auto& y : words) EXPECT_EQ(TextCompare(x, y), -TextCompare(y, x));
  EXPECT_TRUE(UpperEquals(u"Abc", u"aBC"));
  EXPECT_FALSE(UpperEquals(u"ａ", u"A"));  // upper-cased comparison is exact about width
  EXPECT_FALSE(UpperEquals(u"ab", u"abc"));
}

TEST(TextArabic, FoldAndBlockTests) {
  struct Case { std::u16string in, out; };
  const Case cases[] = {
      {u"\u0625\u0623\u0622\u0671\u0627", u"\u0627\u0627\u0627\u0627\u0627"},
      {u"\u0629", u"\u0647"},
      {u"\u0649\u0626", u"\u064A\u064A"},
      {u"\u0624", u"\u0648"},
      {u"\u0643\u064E\u062A\u064E\u0628\u0640\u0670\u0652", u"\u0643\u062A\u0628"},  // harakat, tatweel dropped
      {u"Abc", u"Abc"},  // no case change
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldArabicText(c.in), c.out);
  EXPECT_TRUE(ContainsArabicText(u"x\uFB50"));
  EXPECT_TRUE(ContainsArabicText(u"\u0750"));
  EXPECT_FALSE(ContainsArabicText(u"abc\u0700"));
  EXPECT_TRUE(HasArabicBlockChar(u"a\u0627"));
  EXPECT_FALSE(HasArabicBlockChar(u"a\uFB50"));
}

TEST(TextLike, PlainGrammar) {
  struct Case { std::u16string text, pattern; bool match; };
  const Case cases[] = {
      {u"abc", u"abc", true},
      {u"abc", u"ABC", false},  // exact
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abc", u"*b*", true},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"a1c", u"a#c", true},
      {u"abc", u"a#c", false},
      {u"a１c", u"a#c", false},  // full-width digits only with the full-width option
      {u"b", u"[a-c]", true},
      {u"d", u"[a-c]", false},
      {u"d", u"[!a-c]", true},
      {u"-", u"[a-]", true},
      {u"!", u"[a!]", true},
      {u"*", u"[*]", true},
      {u"x*y", u"x[*]y", true},
      {u"xay", u"x[*]y", false},
      {u"ab", u"a[]b", true},
      {u"_", u"[A-Za-z0-9_]", true},
      {u"é", u"[A-Za-z0-9_]", false},
      {u"aXbXc", u"*X*X*", true},
      {u"aaab", u"*a?b", true},
      {u"abcabd", u"*abd", true},
      {u"abc%", u"abc%", true},  // no SQL wildcards here
      {u"abcd", u"abc%", false},
      {u"]", u"]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LikeMatch(c.text, c.pattern), c.match) << Utf16ToUtf8(c.text) << " like " << Utf16ToUtf8(c.pattern);
}

TEST(TextLike, SqlDialect) {
  struct Case { std::u16string text, pattern; bool match; };
  const Case cases[] = {
      {u"O'Neil", u"o%", true},
      {u"abc", u"A_C", true},
      {u"abc", u"ＡＢＣ", false},     // upper-cased, not width-folded
      {u"abc", u"a＊", true},         // full-width wildcards act the same
      {u"abc", u"a？c", true},
      {u"a5", u"a＃", true},
      {u"a５", u"a#", true},          // full-width digit for "#"
      {u"b", u"［a-c］", true},
      {u"b", u"[！a-c]", false},
      {u"\u0625\u0633\u0645", u"\u0627%", true},   // Arabic fold on both sides
      {u"\u0645\u062F\u0631\u0633\u0629", u"%\u0647", true},
      {u"Straße", u"STRASSE", false},
      {u"x*", u"X[%]", true},  // "%" became "*" before the list was read
      // Characters and one closing wildcard: the text begins with them.
      {u"abcdef", u"ABC%", true},
      {u"abc", u"abc%", true},
      {u"ab", u"abc%", false},
      {u"abd", u"abc%", false},
      {u"", u"%", true},
      {u"اًلب", u"ال%", true},  // a mark the fold drops, within the prefix
      {u"أل", u"ال*", true},
      {u"a-bc", u"ab%", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LikeMatch(c.text, c.pattern, kLikeSql), c.match)
        << Utf16ToUtf8(c.text) << " like " << Utf16ToUtf8(c.pattern);
}

TEST(TextLike, MalformedListFailsOnlyWhenReachedWithTextLeft) {
  auto raises = [](std::u16string_view t, std::u16string_view p) {
    try {
      LikeMatch(t, p, kLikeSql);
    } catch (const Error& e) {
      EXPECT_EQ(e.number, kUnspecifiedError);
      EXPECT_EQ(e.description, u"Unspecified error");
      return true;
    }
    return false;
  };
  EXPECT_TRUE(raises(u"abc", u"a[bc"));
  EXPECT_TRUE(raises(u"abc", u"*[b"));
  EXPECT_TRUE(raises(u"abc", u"a[c-a]c"));
  EXPECT_FALSE(raises(u"abc", u"x[bc"));  // the list is never reached
  EXPECT_FALSE(raises(u"a", u"a["));       // reached with nothing left: no match
  EXPECT_FALSE(LikeMatch(u"a", u"a[", kLikeSql));
}

TEST(TextUtf, Utf8RoundTripsAndMalformedInput) {
  const std::u16string good = u"aé€\U0001F600z";
  EXPECT_EQ(Utf16ToUtf8(good), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(good)), good);
  EXPECT_EQ(good.size(), 6u);  // a character above U+FFFF counts 2 code units

  struct Case { std::string in; std::u16string out; };
  const Case bad[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},             // overlong lead bytes
      {"\xE2\x82", u"\uFFFD"},                   // cut short at the end
      {"\xE2\x82" "A", u"\uFFFDA"},              // cut short, resynchronised
      {"\xED\xA0\x80", u"\uFFFD"},               // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},           // above U+10FFFF
      {"\x80x", u"\uFFFDx"},                     // stray continuation byte
  };
  for (const auto& c : bad) EXPECT_EQ(Utf8ToUtf16(c.in), c.out);

  std::u16string lone = u"a";
  lone.push_back(0xDC00);
  lone.push_back(0xD83D);
  EXPECT_EQ(Utf16ToUtf8(lone), "a\xEF\xBF\xBD\xEF\xBF\xBD");  // lone surrogates: U+FFFD, 3 bytes each
  EXPECT_EQ(Utf16ToUtf8(lone, LoneSurrogate::Encode), "a\xED\xB0\x80\xED\xA0\xBD");  // or the code units' own forms
}

TEST(TextUtf, Utf16LittleEndian) {
  const std::u16string s = u"A€\U0001F600";
  auto b = Utf16LeEncode(s);
  EXPECT_EQ(b, B({0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Utf16LeDecode(b), s);
  EXPECT_EQ(Utf16LeDecode(B({0x41, 0x00, 0x42})), u"A\uFFFD");
  EXPECT_EQ(Utf16LeDecode({}), u"");
}

TEST(TextPatterns, FileNamePatterns) {
  EXPECT_TRUE(FileNameMatches(u"Report.TXT", u"*.txt"));
  EXPECT_TRUE(FileNameMatches(u"noext", u"*.*"));
  EXPECT_TRUE(FileNameMatches(u"a1.dat", u"a?.DAT"));
  EXPECT_FALSE(FileNameMatches(u"a12.dat", u"a?.dat"));
  EXPECT_TRUE(FileNameMatches(u"[x]#.txt", u"[x]#.txt"));  // brackets and "#" are plain characters
  EXPECT_FALSE(FileNameMatches(u"b.txt", u"a*"));
  EXPECT_TRUE(FileNameMatches(u"", u"*"));
}

TEST(TextCodePage, Windows1252) {
  // Every byte survives bytes -> text -> bytes, the five undefined ones included.
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::u16string text = FromAnsi(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(ToAnsi(text), all);

  struct Case { int byte; char16_t ch; };
  const Case cases[] = {{0x41, u'A'}, {0x80, u'€'}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
                        {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, u'Ÿ'}, {0xA0, 0x00A0}, {0xE9, u'é'},
                        {0x99, u'™'}, {0x8C, u'Œ'}};
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToChar(static_cast<uint8_t>(c.byte)), c.ch) << c.byte;
    EXPECT_EQ(CharToAnsi(c.ch), c.byte) << c.byte;
  }
  EXPECT_EQ(CharToAnsi(u'Ω'), -1);
  EXPECT_EQ(CharToAnsi(0x0080), -1);  // byte 0x80 is the euro sign, not U+0080
  // Characters outside the page become "?"; a surrogate pair is one character.
  EXPECT_EQ(ToAnsi(u"aΩ\U0001F600b"), Bytes("a??b"));
  EXPECT_EQ(ToAnsi(u"Standard Jet DB"), Bytes("Standard Jet DB"));
}

TEST(TextCodePage, Windows1256AndOtherPages) {
  const std::u16string arabic = u"\u0645\u0631\u062D\u0628\u0627 \u067E\u06AF é";
  auto b = ToAnsi(arabic, 1256);
  EXPECT_EQ(b, B({0xE3, 0xD1, 0xCD, 0xC8, 0xC7, 0x20, 0x81, 0x90, 0x20, 0xE9}));
  EXPECT_EQ(FromAnsi(b, 1256), arabic);
  EXPECT_EQ(AnsiToChar(0xFF, 1256), 0x06D2);
  EXPECT_EQ(ToAnsi(u"ß", 1256), Bytes("?"));
  for (int cp : {0, 437, 65001}) {
    try {
      FromAnsi(b, cp);
      FAIL() << cp;
    } catch (const Error& e) {
      EXPECT_EQ(e.number, 5);
    }
  }
}

TEST(TextCodePage, ModuleCodePageChoice) {
  auto choose = [](std::u16string_view text, int cp) { return ChooseModuleCodePage(ToAnsi(text, cp)); };
  struct Case { std::u16string text; int writtenIn; int chosen; };
  const Case cases[] = {
      {u"Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub", 1252, 1252},  // no high bytes
      {u"MsgBox \"Café crème\"", 1252, 1252},
      {u"' Größe und Übergröße: Maße", 1252, 1252},
      {u"Label = \"Déjà vu, naïve façade, señor\"", 1252, 1252},
      {u"' « Été » à Noël, ÇA", 1252, 1252},
      {u"Caption = \"Ü\"", 1252, 1252},  // a lone accented letter is no evidence of Arabic
      {u"MsgBox \"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645\"", 1256, 1256},
      {u"' \u0627\u0644\u0639\u0645\u064A\u0644\r\nSub A()", 1256, 1256},
      {u"x = \"\u0627\u0644\u0627\u0633\u0645\" & \" é\"", 1256, 1256},
  };
  for (const auto& c : cases) EXPECT_EQ(choose(c.text, c.writtenIn), c.chosen) << Utf16ToUtf8(c.text);
  // Arabic module text written in 1256 reads back unchanged.
  const std::u16string src = u"MsgBox \"\u0634\u0643\u0631\u0627\"";
  auto bytes = ToAnsi(src, 1256);
  EXPECT_EQ(FromAnsi(bytes, ChooseModuleCodePage(bytes)), src);
  EXPECT_EQ(ChooseModuleCodePage({}), 1252);
}

}  // namespace
}  // namespace rt
