// The store of a result's rows gives back every value as it was added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/objects/result_rows.h"

namespace objects {
namespace {

TEST(ResultRows, EveryKindComesBackAsItWasAdded) {
  const std::u16string longText(40000, u'x');  // longer than a text block
  const std::vector<rt::Variant> values = {
      rt::Variant(),
      rt::Variant::Null(),
      rt::Variant(true),
      rt::Variant(false),
      rt::Variant(uint8_t{200}),
      rt::Variant(int16_t{-12345}),
      rt::Variant(int32_t{-2147483647 - 1}),
      rt::Variant(int64_t{1} << 62),
      rt::Variant(1.5f),
      rt::Variant(-0.0),
      rt::Variant(rt::Currency::FromRaw(-922337203685477580)),
      rt::Variant::FromDate(45000.25),
      rt::Variant::FromError(2042),
      rt::Missing(),
      rt::Variant(u""),
      rt::Variant(u"short"),
      rt::Variant(u"a text of more than seven units"),
      rt::Variant(longText),
      rt::Variant(rt::Decimal::FromParts(true, 1, 2, 3, 4)),
      rt::Variant::Nothing(),
      rt::Variant(rt::Array::FromList({rt::Variant(int32_t{1}), rt::Variant(u"two")})),
      rt::Variant::FromBytes({1, 2, 3}),
  };
  // Three columns over many rows: the cells and the texts span blocks.
  ResultRows rows(3);
  const size_t count = 3000;
  for (size_t r = 0; r < count; ++r)
    for (size_t c = 0; c < 3; ++c) rows.Push(values[(r * 3 + c) % values.size()]);
  ASSERT_EQ(rows.size(), count);
  for (size_t r = 0; r < count; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      const rt::Variant& expected = values[(r * 3 + c) % values.size()];
      const rt::Variant got = rows.Value(r, c);
      ASSERT_EQ(got.vartype(), expected.vartype()) << r << "," << c;
      ASSERT_TRUE(got == expected) << r << "," << c;
    }
  }
}

TEST(ResultRows, AnUnfinishedRowIsDropped) {
  ResultRows rows(2);
  rows.Push(rt::Variant(int32_t{1}));
  rows.Push(rt::Variant(u"one"));
  rows.Push(rt::Variant(int32_t{2}));
  EXPECT_EQ(rows.size(), 1u);
  rows.DropPartialRow();
  rows.Push(rt::Variant(int32_t{3}));
  rows.Push(rt::Variant::Null());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.Value(1, 0) == rt::Variant(int32_t{3}));
  EXPECT_TRUE(rows.Value(1, 1).isNull());
  EXPECT_TRUE(rows.Value(0, 1) == rt::Variant(u"one"));
}

TEST(ResultRows, AnUnfinishedRowAcrossTwoBlocksIsDropped) {
  ResultRows rows(3);
  const size_t full = 4095 / 3;  // the rows that end on the first block's last cell
  for (size_t r = 0; r < full; ++r)
    for (int32_t c = 0; c < 3; ++c) rows.Push(rt::Variant(static_cast<int32_t>(r * 3 + c)));
  rows.Push(rt::Variant(u"dropped"));
  rows.Push(rt::Variant(u"dropped too"));
  rows.DropPartialRow();
  for (int32_t c = 0; c < 3; ++c) rows.Push(rt::Variant(-c));
  ASSERT_EQ(rows.size(), full + 1);
  EXPECT_TRUE(rows.Value(full - 1, 2) == rt::Variant(static_cast<int32_t>(full * 3 - 1)));
  for (int32_t c = 0; c < 3; ++c) EXPECT_TRUE(rows.Value(full, static_cast<size_t>(c)) == rt::Variant(-c));
}

TEST(ResultRows, RepeatedTextsAndTextsThatLookAlikeKeepTheirOwnCharacters) {
  // Same length, first and last units: only the middle tells them apart.
  const std::vector<std::u16string> texts = {u"ab-one-cdef", u"ab-two-cdef", u"ab-six-cdef", u"x"};
  ResultRows rows(1);
  const size_t count = 5000;
  for (size_t r = 0; r < count; ++r) rows.Push(rt::Variant(texts[(r * 7) % texts.size()]));
  for (size_t r = 0; r < count; ++r) ASSERT_EQ(rows.Value(r, 0).str(), texts[(r * 7) % texts.size()]) << r;
}

TEST(ResultRows, AnOrderGivesTheRowsInItsOrderWithTheirKindsAndTexts) {
  // Rows across blocks: a text that repeats, one past the shared-text
  // length, Null, a number and a value kept aside.
  const std::u16string longText(100, u'y');
  ResultRows rows(2);
  const size_t count = 3000;
  auto valueOf = [&](size_t r) {
    switch (r % 5) {
      case 0: return rt::Variant(u"text " + std::u16string(1, static_cast<char16_t>(u'a' + r % 7)));
      case 1: return rt::Variant(longText + u"!");
      case 2: return rt::Variant::Null();
      case 3: return rt::Variant(static_cast<double>(r));
      default: return rt::Variant(rt::Decimal::FromParts(false, 0, 0, static_cast<uint32_t>(r), 2));
    }
  };
  for (size_t r = 0; r < count; ++r) {
    rows.Push(rt::Variant(static_cast<int32_t>(r)));
    rows.Push(valueOf(r));
  }
  std::vector<uint32_t> order(count);
  for (size_t r = 0; r < count; ++r) order[r] = static_cast<uint32_t>((r * 7 + 3) % count);  // 7 is prime to 3000
  rows.SetOrder(order);
  ASSERT_EQ(rows.size(), count);
  for (size_t r = 0; r < count; ++r) {
    const size_t from = order[r];
    ASSERT_TRUE(rows.Value(r, 0) == rt::Variant(static_cast<int32_t>(from))) << r;
    const rt::Variant expected = valueOf(from);
    const rt::Variant got = rows.Value(r, 1);
    ASSERT_TRUE(got == expected) << r;
    EXPECT_EQ(rows.Kind(r, 1), expected.type()) << r;
    if (expected.isString()) {
      EXPECT_EQ(rows.Text(r, 1), expected.str()) << r;
    }
  }
}

}  // namespace
}  // namespace objects
