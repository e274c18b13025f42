// The store of a result's rows gives back every value as it was added, also
// when its blocks went to its scratch file (every filled block at once, one
// block of each kind read back at a time).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/objects/result_rows.h"

namespace objects {
namespace {

// Both ways a store holds its blocks: in memory, and in its scratch file.
void Bound(ResultRows& rows, bool spill) {
  if (spill) rows.SetMemoryBound(0, 1);
  else rows.SetMemoryBound(SIZE_MAX, 1);
}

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
  for (const bool spill : {false, true}) {
  SCOPED_TRACE(spill ? "spilled" : "in memory");
  // Three columns over many rows: the cells and the texts span blocks.
  ResultRows rows(3);
  Bound(rows, spill);
  const size_t count = 3000;
  for (size_t r = 0; r < count; ++r)
    for (size_t c = 0; c < 3; ++c) rows.Push(values[(r * 3 + c) % values.size()]);
  ASSERT_EQ(rows.size(), count);
  EXPECT_EQ(rows.Spilled(), spill);
  for (size_t r = 0; r < count; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      const rt::Variant& expected = values[(r * 3 + c) % values.size()];
      const rt::Variant got = rows.Value(r, c);
      ASSERT_EQ(got.vartype(), expected.vartype()) << r << "," << c;
      ASSERT_TRUE(got == expected) << r << "," << c;
    }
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
  for (const bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in memory");
    ResultRows rows(3);
    Bound(rows, spill);
    std::vector<int32_t> expected;  // every cell kept
    // Rows end on a block's last cell but one: the dropped row starts in one
    // block and ends in the next (the first and the fourth block).
    for (const size_t boundary : {size_t{4095}, size_t{16383}}) {
      while (expected.size() < boundary) {
        expected.push_back(static_cast<int32_t>(expected.size()));
        rows.Push(rt::Variant(expected.back()));
      }
      rows.Push(rt::Variant(u"dropped"));
      rows.Push(rt::Variant(u"dropped too"));
      rows.DropPartialRow();
      for (int32_t c = 0; c < 3; ++c) {
        expected.push_back(-c);
        rows.Push(rt::Variant(-c));
      }
    }
    ASSERT_EQ(rows.size() * 3, expected.size());
    EXPECT_EQ(rows.Spilled(), spill);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_TRUE(rows.Value(i / 3, i % 3) == rt::Variant(expected[i])) << i;
  }
}

TEST(ResultRows, RepeatedTextsAndTextsThatLookAlikeKeepTheirOwnCharacters) {
  // Same length, first and last units: only the middle tells them apart.
  const std::vector<std::u16string> texts = {u"ab-one-cdef", u"ab-two-cdef", u"ab-six-cdef", u"x"};
  for (const bool spill : {false, true}) {
    ResultRows rows(1);
    Bound(rows, spill);
    const size_t count = 5000;
    for (size_t r = 0; r < count; ++r) rows.Push(rt::Variant(texts[(r * 7) % texts.size()]));
    for (size_t r = 0; r < count; ++r) ASSERT_EQ(rows.Value(r, 0).str(), texts[(r * 7) % texts.size()]) << r;
  }
}

TEST(ResultRows, AnOrderGivesTheRowsInItsOrderWithTheirKindsAndTexts) {
  // Rows across blocks: a text that repeats, one past the shared-text
  // length, Null, a number and a value kept aside.
  const std::u16string longText(100, u'y');
  for (const bool spill : {false, true}) {
  SCOPED_TRACE(spill ? "spilled" : "in memory");
  ResultRows rows(2);
  Bound(rows, spill);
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
}

}  // namespace
}  // namespace objects
