/*
 * Pins the exact bytes of index keys for text. Printable ASCII texts are checked byte for byte in
 * two schemes; other texts are checked against LocaleTextKey and by the shape and order of their
 * keys. The fixture's TextKeyState is the shared input: a test sets its fields and then calls Key,
 * which reads them at that moment. TextKeyIs is held to the same bytes as EncodeTextKey, so a
 * change to one needs the same change in the other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/index/index_test_support.h"
#include "engine/index/text_key.h"

namespace idx {
namespace {

using testing::Hex;

// Every test starts from the initial tables.
class TextKeyTest : public ::testing::Test {
 protected:
  storage::Bytes Key(const std::u16string& text) const { return EncodeTextKey(text, keys); }
  TextKeyState keys;
};

struct TextKeyCase {
  int scheme;
  int underscoreLength;  // of that scheme
  std::u16string text;
  std::string key;
};

TEST_F(TextKeyTest, PrintableTextsInBothSchemes) {
  // Hyphens and apostrophes leave no byte among the letters: "a-b" starts 4A 4C, the bytes "abc"
  // has for a and b, and the hyphen follows in the tail as 80 0B 06 82. An underscore does stay in
  // place, and a length of 1 keeps just the last of its two bytes: 2B 03 becomes 03.
  const std::vector<TextKeyCase> cases = {
      {1, 2, u"", "01 00"},
      {1, 2, u"A", "4A 01 00"},
      {1, 2, u"a", "4A 01 00"},
      {1, 2, u"abc", "4A 4C 4D 01 00"},
      {1, 2, u"ABC", "4A 4C 4D 01 00"},
      {1, 2, u"a-b", "4A 4C 01 01 01 01 80 0B 06 82 00"},
      {1, 2, u"-", "01 01 01 01 80 07 06 82 00"},
      {1, 2, u"it's", "59 6D 6B 01 01 01 01 80 0F 06 80 00"},
      {1, 2, u"a-'b", "4A 4C 01 01 01 01 80 0B 06 82 80 0B 06 80 00"},
      {1, 2, u"a_b", "4A 2B 03 4C 01 00"},
      {1, 1, u"a_b", "4A 03 4C 01 00"},
      {1, 2, u"a b", "4A 07 4C 01 00"},
      {1, 2, u"09~", "36 48 2B 0F 01 00"},
      {2, 2, u"a", "0E 02 01 00"},
      {2, 2, u"5", "0D 1D 01 00"},
      {2, 2, u"a_b", "0E 02 07 44 0E 09 01 00"},
      {2, 1, u"a_b", "0E 02 44 0E 09 01 00"},
      {2, 2, u"a-b", "0E 02 0E 09 01 01 01 01 80 0B 06 82 00"},
      {2, 2, u"+", "08 03 01 00"},
  };
  for (const TextKeyCase& c : cases) {
    // Each row sets all three fields, so nothing carries over from the row before; the scheme not
    // under test gets length 2.
    keys.TextKeyScheme = c.scheme;
    keys.Scheme1UnderscoreLength = c.scheme == 1 ? c.underscoreLength : 2;
    keys.Scheme2UnderscoreLength = c.scheme == 2 ? c.underscoreLength : 2;
    EXPECT_EQ(Key(c.text), Hex(c.key)) << "scheme " << c.scheme << " text of length " << c.text.size();
    // The key compared as it would be made: it, and no key one byte off,
    // shorter or longer.
    const storage::Bytes key = Hex(c.key);
    EXPECT_EQ(TextKeyIs(c.text, keys, key), true) << c.key;
    for (size_t i = 0; i < key.size(); ++i) {
      storage::Bytes off = key;
      // Flipping one bit changes the byte whatever its value, for example 01 to 11, so exactly one
      // byte differs from the true key.
      off[i] ^= 0x10;
      EXPECT_EQ(TextKeyIs(c.text, keys, off), false) << c.key << " byte " << i;
    }
    EXPECT_EQ(TextKeyIs(c.text, keys, std::span<const uint8_t>(key).first(key.size() - 1)), false) << c.key;
    storage::Bytes longer = key;
    // The extra byte equals the closing 00, so a comparison that stopped at the first terminator
    // would wrongly accept this key.
    longer.push_back(0x00);
    EXPECT_EQ(TextKeyIs(c.text, keys, longer), false) << c.key;
  }
  // Another text's key is the locale's to make.
  EXPECT_EQ(TextKeyIs(u"caf\u00E9", keys, Key(u"caf\u00E9")), std::nullopt);
}

TEST_F(TextKeyTest, OrderIgnoresCaseAndLetsHyphensOnlyBreakTies) {
  // "ab" sorts before "a-b" because 4A 4C 01 00 is below 4A 4C 01 01, and both stay below "abc",
  // whose third byte is 4D.
  const std::vector<std::u16string> ascending = {u"", u"a b", u"ab", u"a-b", u"AB-", u"abc", u"abd", u"b", u"z"};
  for (size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(Key(ascending[i - 1]), Key(ascending[i])) << i;
  }
  EXPECT_EQ(Key(u"MiXeD"), Key(u"mixed"));
}

TEST_F(TextKeyTest, LocalePathForTextsOutsidePrintableAscii) {
  // Tab lies below the printable range, U+00E9 above it, and U+007F is the first character after
  // '~', which the table-driven cases still cover.
  for (const std::u16string& t : {std::u16string(u"a\tb"), std::u16string(u"caf\u00E9"), std::u16string(u"a\u007F")}) {
    const storage::Bytes key = Key(t);
    EXPECT_EQ(key, LocaleTextKey(t));
    ASSERT_GE(key.size(), 2u);
    EXPECT_EQ(key[key.size() - 2], 0x01);
    EXPECT_EQ(key.back(), 0x00);
    // No byte before the last two may be 01 or 00, so the first 01 in such a key marks its end.
    for (size_t i = 0; i + 2 < key.size(); ++i) EXPECT_GT(key[i], 0x01);
  }
  // Only primary weights are kept: case and accents do not separate keys;
  // letters keep their order.
  EXPECT_EQ(Key(u"\u00C9T\u00C9"), Key(u"\u00E9t\u00E9"));
  EXPECT_EQ(Key(u"r\u00E9sum\u00E9"), LocaleTextKey(u"resume"));
  EXPECT_LT(Key(u"r\u00E9sum\u00E9"), Key(u"ros\u00E9"));
  EXPECT_LT(Key(u"\u0430\u0431"), Key(u"\u0430\u0432"));
}

TEST_F(TextKeyTest, LocaleKeysThatCannotBeBuiltGiveTheEmptyKey) {
  // Both results equal the key of the empty text, so a key alone does not tell these texts from an
  // empty one.
  EXPECT_EQ(Key(std::u16string(1, u'\0')), Hex("01 00"));             // no primary weight at all
  EXPECT_EQ(Key(std::u16string(1000, u'\u0436')), Hex("01 00"));      // longer than 1024 bytes
}

TEST_F(TextKeyTest, InitRestoresTheInitialTables) {
  // Each field is moved off its initial value first; otherwise the checks would pass even if the
  // call did nothing.
  keys.TextKeyScheme = 2;
  keys.Scheme1Code['a'] = 0x99;
  keys.SchemeFixed = keys.CatalogLearned = true;
  InitTextKeyTables(keys);
  EXPECT_EQ(keys.TextKeyScheme, 1);
  EXPECT_EQ(keys.Scheme1Code['a'], 0x4A);
  EXPECT_FALSE(keys.SchemeFixed || keys.CatalogLearned);
}

}  // namespace
}  // namespace idx
