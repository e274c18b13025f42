/*
 * Checks that index keys have the exact bytes expected and that comparing those bytes sorts rows
 * as their values would. A single-column helper sends a value through the full row encoder and
 * strips the row address, so most cases cover the flag byte and the value segment together. Fixed
 * hex strings pin the format down, while a randomised test checks order in both directions. The
 * remaining tests cover overflow, the row address, column lookup, seek keys and key comparison.
 * The tests share only the constant text tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "engine/index/index_key.h"
#include "engine/index/index_test_support.h"
#include "engine/index/text_key.h"

namespace idx {
namespace {

using testing::Hex;

const TextKeyState kKeys;  // the initial tables, scheme 1

class IndexKeyTest : public ::testing::Test {};

// The key of one column (flag and segment) through the row key, pointer cut off.
Bytes ColumnKey(int32_t type, const rt::Variant& v, bool ascending) {
  storage::TableDescriptor t = testing::MakeTable(u"T", 3, {{u"c", type, true, 8}});
  const std::vector<rt::Variant> row = {v};
  const int16_t cols[] = {0};
  const uint8_t asc[] = {static_cast<uint8_t>(ascending ? 1 : 0)};
  Bytes key;
  // The index flags are 0 here, so a Null value still yields a key. With the ignore-nulls bit set,
  // the Null cases would return false.
  EXPECT_TRUE(EncodeIndexKey(kKeys, t, row, cols, asc, 1, 0, 0, 0, key));
  // The last four bytes are the data page (3) and the row number (1). A Null key is then just its
  // flag byte, 00 or FF.
  key.resize(key.size() - 4);
  return key;
}

// One row of the byte table; key is hex text holding the flag and the segment, without the row
// address.
struct Case {
  int32_t type;
  rt::Variant value;
  bool ascending;
  std::string key;
};

TEST_F(IndexKeyTest, KeyBytesOfEveryType) {
  std::vector<uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<Case> cases = {
      {3, int16_t{1}, true, "7F 80 01"},
      {3, int16_t{-1}, true, "7F 7F FF"},
      {3, int16_t{1}, false, "80 7F FE"},
      {3, 2.5, true, "7F 80 02"},  // halves go to the even neighbour
      {3, 3.5, true, "7F 80 04"},
      {3, rt::Variant::Null(), true, "00"},
      {3, rt::Variant::Null(), false, "FF"},
      {3, rt::Variant(), true, "00"},
      {1, true, true, "7F FF"},
      {1, false, true, "7F 00"},
      {2, int32_t{300}, true, "7F 2C"},
      {4, int32_t{1}, true, "7F 80 00 00 01"},
      {4, int32_t{-2147483647 - 1}, true, "7F 00 00 00 00"},
      {4, rt::Variant(u"  12abc"), true, "7F 80 00 00 0C"},  // the leading number of a text
      {18, int32_t{-1}, true, "7F 7F FF FF FF"},
      {19, int64_t{(int64_t{1} << 62) + 1}, true, "7F C0 00 00 00 00 00 00 01"},
      {5, rt::Currency::FromRaw(15000), true, "7F 80 00 00 00 00 00 3A 98"},
      {5, 1.5, true, "7F 80 00 00 00 00 00 3A 98"},
      {6, 1.0f, true, "7F BF 80 00 00"},
      {6, -1.0f, true, "7F 40 7F FF FF"},
      {7, 0.0, true, "7F 80 00 00 00 00 00 00 00"},
      {7, -1.5, true, "7F 40 07 FF FF FF FF FF FF"},
      {7, -1.5, false, "80 BF F8 00 00 00 00 00 00"},
      {8, rt::Variant::FromDate(1.0), true, "7F BF F0 00 00 00 00 00 00"},
      {8, rt::Variant(u"1900-01-02"), true, "7F C0 08 00 00 00 00 00 00"},  // a text that reads as a date
      {15, rt::Variant(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"), true,
       "7F 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"},
      {15, rt::Variant(u"not a guid"), true, "7F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {9, rt::Variant::FromBytes(ten), true, "7F 01 02 03 04 05 06 07 08 09 09 0A 00 00 00 00 00 00 02"},
      {9, rt::Variant::FromBytes({}), true, "7F 00 00 00 00 00 00 00 00 00"},
      {9, rt::Variant(u"A"), true, "7F 41 00 00 00 00 00 00 00 02"},  // text as UTF-16 bytes
      {10, rt::Variant(u"abc   "), true, "7F 4A 4C 4D 01 00"},
      {10, rt::Variant(u"abc\u3000"), true, "7F 4A 4C 4D 01 00"},
      {10, rt::Variant(u""), true, "7F 01 00"},
      {10, rt::Variant(u"a"), false, "80 B5 FE FF"},
      {12, int32_t{12}, true, "7F 38 3A 01 00"},  // other types key the value's text
      {11, rt::Variant::FromBytes(ten), true, "7F 01 00"},  // arrays count as the empty text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnKey(c.type, c.value, c.ascending), Hex(c.key)) << "type " << c.type << ", expected " << c.key;
  }
}

// The cut comes before the sort key is built, so characters past the 255th cannot tell two keys
// apart.
TEST_F(IndexKeyTest, TextIsCutTo255Characters) {
  const std::u16string longText(300, u'a');
  EXPECT_EQ(EncodeIndexColumnKey(kKeys, 10, rt::Variant(longText)), EncodeIndexColumnKey(kKeys, 10, rt::Variant(longText.substr(0, 255))));
}

// Range checks follow rounding: -32768.6 becomes -32769 and no longer fits type 3. Types 1 and 2
// keep only the low byte, so 300 is accepted, but 1e10 fails earlier, in the conversion to a Long.
TEST_F(IndexKeyTest, NumbersTooLargeForTheirColumnOverflow) {
  const std::vector<std::pair<int32_t, rt::Variant>> cases = {
      {3, int32_t{40000}}, {3, -32768.6}, {4, 3e9}, {18, -3e9}, {19, 1e19}, {5, 1e18}, {6, 1e39}, {1, 1e10}, {2, -1e10},
  };
  for (const auto& [type, value] : cases) {
    try {
      EncodeIndexColumnKey(kKeys, type, value);
      ADD_FAILURE() << "type " << type << " did not overflow";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 6) << type;
    }
  }
}

// Unsigned byte order of keys follows the values, in both directions.
TEST_F(IndexKeyTest, ByteOrderFollowsValueOrder) {
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  for (int32_t type : {3, 4, 5, 6, 7, 8, 19}) {
    std::vector<double> values = {0.0, -0.5, 0.5, -1.0, 1.0, -32768.0, 32767.0};
    // Type 3 holds 16 bits, so the remainder keeps its values within 32000 of zero; the wide range
    // would overflow.
    for (int i = 0; i < 200; ++i) values.push_back(type == 3 ? std::fmod(wide(rng), 32000.0) : wide(rng));
    for (bool ascending : {true, false}) {
      std::vector<std::pair<double, Bytes>> keyed;
      for (double v : values) {
        // The key holds the converted value, so order is judged on that. For the integer types
        // -0.5 and 0.5 both round to 0 and share one key, and the sort may leave them either way
        // round.
        const double stored = (type == 3 || type == 4 || type == 19) ? rt::RoundHalfEven(v)
                              : type == 6                           ? static_cast<double>(static_cast<float>(v))
                              : type == 5                           ? rt::Currency::FromDouble(v).ToDouble()
                                                                    : v;
        // Negating the value for descending columns lets one ascending check serve both
        // directions.
        keyed.emplace_back(ascending ? stored : -stored, ColumnKey(type, v, ascending));
      }
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      for (size_t i = 1; i < keyed.size(); ++i) {
        EXPECT_LE(keyed[i - 1].first, keyed[i].first) << "type " << type << (ascending ? " asc" : " desc");
      }
    }
  }
}

TEST_F(IndexKeyTest, RowKeysAndTheirAddress) {
  storage::TableDescriptor t = testing::MakeTable(u"T", 3, {{u"a", 3, true, 2}, {u"b", 10, false, 0}});
  const int16_t cols[] = {0, 1};
  const uint8_t asc[] = {1, 1};
  // The filler byte shows that a successful call replaces the key instead of appending to it.
  Bytes key = Hex("AA");

  const std::vector<rt::Variant> values = {int16_t{1}, rt::Variant(u"abc")};
  // Page 74565 is 0x012345, hence the bytes 01 23 45 ahead of row 03.
  ASSERT_TRUE(EncodeIndexKey(kKeys, t, values, cols, asc, 2, 0, 74565, 3, key));
  EXPECT_EQ(key, Hex("7F 80 01 7F 4A 4C 4D 01 00 01 23 45 03"));

  const std::vector<rt::Variant> nulls = {rt::Variant::Null(), rt::Variant()};
  key = Hex("AA");
  EXPECT_FALSE(EncodeIndexKey(kKeys, t, nulls, cols, asc, 2, kIndexFlagIgnoreNulls, 74565, 3, key));
  EXPECT_EQ(key, Hex("AA"));  // left as it was
  ASSERT_TRUE(EncodeIndexKey(kKeys, t, nulls, cols, asc, 2, 0, 74565, 259, key));
  EXPECT_EQ(key, Hex("00 00 01 23 45 03"));  // the row number keeps its low 8 bits

  // Number 7 matches no column and is not a valid position in a two-column table, so the result is
  // false, not an error.
  const int16_t missing[] = {7};
  EXPECT_FALSE(EncodeIndexKey(kKeys, t, values, missing, asc, 1, 0, 1, 1, key));

  // Column a encodes, then column b's position 1 lies past the end of the one-value row, which
  // raises error 9.
  const std::vector<rt::Variant> shortRow = {int16_t{1}};
  try {
    EncodeIndexKey(kKeys, t, shortRow, cols, asc, 2, 0, 1, 1, key);
    ADD_FAILURE() << "a short row encoded";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 9);
  }
}

TEST_F(IndexKeyTest, ColumnNumberFallsBackToPosition) {
  storage::TableDescriptor t = testing::MakeTable(u"T", 3, {{u"a", 3, true, 2}, {u"b", 3, true, 2}});
  // Numbers 5 and 6 differ from both positions, so a match by number cannot be mistaken for the
  // fallback.
  t.Columns[0].ColumnNumber = 5;
  t.Columns[1].ColumnNumber = 6;
  EXPECT_EQ(KeyColumnPosition(t, 6), 1);
  EXPECT_EQ(KeyColumnPosition(t, 1), 1);  // no column carries 1: the position itself
  EXPECT_EQ(KeyColumnPosition(t, 2), -1);
}

TEST_F(IndexKeyTest, SeekKeyOfOneColumn) {
  // Putting the value before the type selects the overload that adds the flag and the descending
  // complement: 80 01 becomes 7F FE.
  EXPECT_EQ(EncodeIndexColumnKey(kKeys, rt::Variant(int16_t{1}), 3, true), Hex("80 7F FE"));
  EXPECT_EQ(EncodeIndexColumnKey(kKeys, rt::Variant(int16_t{1}), 3, false), Hex("7F 80 01"));
  EXPECT_EQ(EncodeIndexColumnKey(kKeys, rt::Variant::Null(), 10, false), Hex("00"));
  EXPECT_EQ(EncodeIndexColumnKey(kKeys, rt::Variant::Null(), 10, true), Hex("FF"));
  // This overload catches the overflow and returns no bytes, which stays distinct from the
  // one-byte Null key.
  EXPECT_TRUE(EncodeIndexColumnKey(kKeys, rt::Variant(int32_t{40000}), 3, false).empty());
}

TEST_F(IndexKeyTest, Comparison) {
  EXPECT_EQ(CompareIndexKeys(Hex("7F 01"), Hex("7F 01 00")), -1);
  // Bytes compare as unsigned; as signed values, 80 would sort below 7F.
  EXPECT_EQ(CompareIndexKeys(Hex("80"), Hex("7F")), 1);
  EXPECT_EQ(CompareIndexKeys(Hex("7F 01"), Hex("7F 01")), 0);
  EXPECT_EQ(CompareIndexKeys(Bytes{}, Hex("00")), -1);
}

}  // namespace
}  // namespace idx
