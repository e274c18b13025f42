/*
 * Checks the stored forms of text, GUIDs, NUMERIC values and scalars against bytes written out by
 * hand. Text cases run through encoder and decoder alike, while the malformed inputs go to the
 * decoders alone. The numeric and scalar tests also probe the limits: rounding, overflow, scales
 * out of range, and offsets that leave too few bytes.
 */
#include "engine/rows/stored_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "automation/conv.h"
#include "engine/rows/rows_test_fixture.h"

namespace rows {
namespace {

using testing::B;

TEST(StoredText, EncodesBothForms) {
  struct Case {
    std::u16string text;
    bool compress;
    Bytes bytes;
  } cases[] = {
      {u"abc", true, B({0xFF, 0xFE, 0x61, 0x62, 0x63})},
      {u"abc", false, B({0x61, 0, 0x62, 0, 0x63, 0})},
      {u"", true, B({0xFF, 0xFE})},
      {u"", false, B({0x00})},
      {u"a\u0142", true, B({0x61, 0, 0x42, 0x01})},     // above U+00FF: plain even when compressing
      {std::u16string(u"a\0b", 3), true, B({0x61, 0, 0, 0, 0x62, 0})},  // U+0000 likewise
      {u"\u00FF", true, B({0xFF, 0xFE, 0xFF})},
  };
  // Each case is checked in both directions, so a form the encoder picks must also be recognised
  // by the decoder without being told which it is.
  for (const Case& c : cases) {
    EXPECT_EQ(TextToStoredBytes(c.text, c.compress), c.bytes);
    EXPECT_EQ(DecodeStoredText(c.bytes), c.text);
  }
}

TEST(StoredText, DecodesModeSwitchesAndShortInput) {
  const struct {
    Bytes bytes;
    std::u16string text;
  } cases[] = {
      {B({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x01}), u"A\u0142"},
      // Back to one-byte mode after a second switch; a lone trailing byte in
      // two-byte mode is skipped.
      {B({0xFF, 0xFE, 0x00, 0x42, 0x01, 0x00, 0x43, 0x00, 0x44}), u"\u0142C"},
      {B({0xFF, 0xFE}), u""},
      {B({0x41}), u""},
      {B({0x41, 0x00, 0x42}), u"A"},
      {B({0xFF, 0xFE, 0x61, 0x62, 0x63}), u"abc"},
  };
  // Written over the text decoded before, longer or shorter, the same.
  std::u16string reused(40, u'x');
  // The buffer starts at 40 characters, longer than any expected text, so leftovers from an
  // earlier decode would show.
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeStoredText(c.bytes), c.text);
    DecodeStoredTextInto(c.bytes.data(), c.bytes.size(), reused);
    EXPECT_EQ(reused, c.text);
  }
  // Start and length count bytes: 2 bytes from offset 2 are one code unit.
  EXPECT_EQ(DecodeUcs2Bytes(B({0x41, 0, 0x42, 0}), 2, 2), u"B");
  EXPECT_EQ(DecodeUcs2Bytes(B({0x41, 0}), 0, 40), u"A");  // never past the array
}

TEST(StoredGuid, TextAndBytesBothWays) {
  const Bytes expected =
      B({0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  for (std::u16string text : {u"{01234567-89ab-cdef-0123-456789abcdef}", u"0123456789ABCDEF0123456789ABCDEF",
                              u"  {01234567-89AB-CDEF-0123-456789ABCDEF}\u3000"}) {
    // All three spellings hold the same 32 digits once braces, hyphens and the outer blanks,
    // U+3000 included, are removed.
    auto g = GuidTextToBytes(text);
    EXPECT_EQ(Bytes(g.begin(), g.end()), expected);
    EXPECT_TRUE(TryGuidTextToBytes(text).has_value());
  }
  EXPECT_EQ(GuidBytesToText(expected, 0), rt::Variant(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  auto zero = GuidTextToBytes(u"0123456789ABCDEF0123456789ABCDE");  // 31 digits
  EXPECT_EQ(Bytes(zero.begin(), zero.end()), Bytes(16, 0));
  EXPECT_FALSE(TryGuidTextToBytes(u"0123456789ABCDEF0123456789ABCDE").has_value());
  EXPECT_FALSE(TryGuidTextToBytes(u"X123456789ABCDEF0123456789ABCDEF").has_value());
  // "X1" is group 0, which belongs in byte 3; "23" is group 1 and still reaches byte 2.
  EXPECT_EQ(GuidTextToBytes(u"X123456789ABCDEF0123456789ABCDEF")[3], 0);  // bad group stays 0
  EXPECT_EQ(GuidTextToBytes(u"X123456789ABCDEF0123456789ABCDEF")[2], 0x23);
  // From offset 1 only 15 of the 16 bytes are left.
  EXPECT_TRUE(GuidBytesToText(expected, 1).isNull());
}

// Builds a Decimal from text, so values such as -123.45 do not pass through a double. The text
// must parse, as the result is dereferenced unchecked.
rt::Variant StoredDec(std::u16string_view text) { return rt::Variant(*rt::Decimal::Parse(text)); }

TEST(StoredNumeric, EncodesHalfAwayAndDecodesBothForms) {
  // 12.5 rounds away from zero to 13, and the sign is kept apart from the magnitude.
  NumericWords w = EncodeNumericWords(rt::Variant(-1.25), 1);
  EXPECT_EQ(w.sign, 0x80);
  EXPECT_EQ(w.low, 13);
  EXPECT_EQ(w.middle, 0);
  EXPECT_EQ(w.high, 0);

  // (2^32 + 5) x 100 = 100 x 2^32 + 500.
  NumericWords big = EncodeNumericWords(StoredDec(u"4294967301"), 2);
  EXPECT_EQ(big.low, 500);
  EXPECT_EQ(big.middle, 100);
  // All 32 bits are set, which reads as -1 in the signed field.
  EXPECT_EQ(EncodeNumericWords(rt::Variant(4294967295.0), 0).low, -1);  // same 32 bits

  Bytes b17(17);
  // Stored as 12345 with the sign byte. The 17-byte form holds no scale, so the same bytes give
  // -123.45 or -12345 depending on the argument.
  PutNumeric17(b17.data(), EncodeNumericWords(StoredDec(u"-123.45"), 2));
  EXPECT_EQ(rt::ToText(DecodeNumericValue(b17, 0, 2)), u"-123.45");
  EXPECT_EQ(rt::ToText(DecodeNumericValue(b17, 0, -1)), u"-12345");  // no scaling outside 0..28
  EXPECT_EQ(rt::ToText(DecodeNumericValue(b17, 0, 29)), u"-12345");

  Bytes b16(16);
  // 7.5 is stored as 7500 with scale 3, and the scale argument 0 below is ignored.
  PutNumeric16(b16.data(), EncodeNumericWords(StoredDec(u"7.5"), 3), 3);
  EXPECT_EQ(b16[2], 3);
  EXPECT_EQ(rt::ToText(DecodeNumericValue(b16, 0, 0)), u"7.5");  // the 16-byte form carries its scale

  // Word at 1 set and word at 13 zero: the words are read low first.
  Bytes odd(17, 0);
  odd[1] = 5;
  EXPECT_EQ(rt::ToText(DecodeNumericValue(odd, 0, 0)), u"5");
  EXPECT_TRUE(DecodeNumericValue(Bytes(15), 0, 0).isNull());

  EXPECT_EQ(UnsignedWordToLong(rt::Decimal::FromInt64(4294967295LL)), -1);
  EXPECT_EQ(UnsignedWordToLong(rt::Decimal::FromInt64(2147483647LL)), 2147483647);
  try {
    // The largest Decimal, 2^96 - 1, cannot be multiplied by 10.
    EncodeNumericWords(StoredDec(u"79228162514264337593543950335"), 1);
    ADD_FAILURE() << "no overflow";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 6);
  }
}

TEST(StoredScalars, ReadTheirWidthOrNull) {
  // Ten bytes in all: a double at offset 1 fits, offset 3 leaves 7 bytes, and offset 11 lies
  // outside the array.
  Bytes b(10, 0);
  double d = 45356.5;
  std::memcpy(b.data() + 1, &d, 8);
  EXPECT_TRUE(ReadDateValue(b, 1).isDate());
  EXPECT_EQ(ReadDateValue(b, 1).dateSerial(), 45356.5);
  EXPECT_TRUE(ReadDateValue(b, 3).isNull());  // fewer than 8 bytes left
  d = 1e300;  // not a date
  std::memcpy(b.data() + 1, &d, 8);
  EXPECT_TRUE(ReadDateValue(b, 1).isNull());
  int64_t raw = -123456;
  // The same eight bytes are read as currency and as a big integer; both must return the raw
  // number.
  std::memcpy(b.data(), &raw, 8);
  EXPECT_EQ(ReadCurrencyValue(b, 0).currency().raw, -123456);
  EXPECT_EQ(ReadBigIntValue(b, 0).longLong(), -123456);
  EXPECT_TRUE(ReadBigIntValue(b, -1).isNull());
  EXPECT_TRUE(ReadSingleValue(b, 7).isNull());
  EXPECT_TRUE(ReadDoubleValue(b, 11).isNull());
}

}  // namespace
}  // namespace rows
