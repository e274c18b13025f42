#include "engine/sql/sql_compare.h"

#include <gtest/gtest.h>

#include "automation/collection.h"
#include "automation/error.h"
#include "automation/text.h"

namespace sql {
namespace {

using rt::Variant;

TEST(CompareValues, Table) {
  struct Case {
    Variant a, b;
    bool descending;
    int32_t want;
  };
  const Variant null = Variant::Null();
  const Variant jan15 = Variant::FromDate(45306);  // 1/15/2024
  const Variant dec1 = Variant::FromDate(45261);   // 12/1/2023
  const Case cases[] = {
      // Null sorts first in ascending order, last in descending order.
      {null, null, false, 0},
      {null, Variant(int32_t{5}), false, -1},
      {Variant(int32_t{5}), null, false, 1},
      {Variant(int32_t{5}), null, true, -1},
      {null, Variant(), false, -1},
      // Numeric values, numeric text among them, compare as numbers.
      {Variant(u"2"), Variant(int32_t{10}), false, -1},
      {Variant(u"10"), Variant(int32_t{10}), false, 0},
      {Variant(u"9"), Variant(u"10"), false, -1},
      {Variant(u" 1,000 "), Variant(999.5), false, 1},
      {Variant(), Variant(int32_t{0}), false, 0},
      {Variant(true), Variant(int32_t{-1}), false, 0},
      {Variant(rt::Currency::FromDouble(1.5)), Variant(1.25), false, 1},
      {Variant(int16_t{3}), Variant(int32_t{3}), true, 0},
      // Everything else compares as text, ignoring case, width and kana.
      {Variant(u"9a"), Variant(u"10a"), false, 1},
      {Variant(u"b"), Variant(u"A"), false, 1},
      {Variant(u"a"), Variant(u"A"), true, 0},
      {Variant(u"abc"), Variant(u"ABC"), false, 0},
      {Variant(u"\uFF21\uFF22\uFF23"), Variant(u"abc"), false, 0},
      {Variant(u"b"), Variant(u"a"), true, -1},
      {Variant(), Variant(u""), false, 0},
      // Dates compare by serial with dates and numeric values, by text otherwise.
      {jan15, dec1, false, 1},
      {dec1, jan15, true, 1},
      {jan15, Variant(45306.0), false, 0},
      {jan15, Variant(u"45306.5"), false, -1},
      {jan15, Variant(u"1/15/2024"), false, 0},
      {jan15, Variant(u"b"), false, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(CompareValues(c.a, c.b, c.descending), c.want) << "case " << i;
  }
}

TEST(CompareValues, ArabicVariantsMeetFirstThenOrderByTheirWrittenForm) {
  // Alef with hamza below folds to alef, so the second letters decide.
  EXPECT_EQ(CompareValues(Variant(u"\u0625X"), Variant(u"\u0627A")), 1);
  // Equal after folding: the unfolded texts break the tie.
  EXPECT_EQ(CompareValues(Variant(u"\u0625"), Variant(u"\u0627")), -1);
  EXPECT_EQ(CompareValues(Variant(u"\u0627\u064E"), Variant(u"\u0627")), 1);  // with a fatha
  EXPECT_EQ(CompareValues(Variant(u"\u0629B"), Variant(u"\u0647A")), 1);      // teh marbuta and heh
  EXPECT_EQ(CompareValues(Variant(u"\u0627\u0644"), Variant(u"\u0627\u0644")), 0);
}

TEST(SortKey, KeysCompareAsTheStoredValuesDo) {
  // Values of every class a sort meets, with texts that differ only in case,
  // width, kana or Arabic forms, and dates before and after day 0.
  const Variant values[] = {
      Variant::Null(), Variant(), Variant(true), Variant(false), Variant(int16_t{3}), Variant(int32_t{-7}),
      Variant(2.5), Variant(-0.0), Variant(rt::Currency::FromDouble(2.5)), Variant::FromDate(45306.25),
      Variant::FromDate(-1.25), Variant::FromDate(-1.75), Variant::FromDate(-1.0),
      Variant(u""), Variant(u"abc"), Variant(u"ABC"), Variant(u"\uFF21\uFF22\uFF23"), Variant(u"abd"),
      Variant(u"ab"), Variant(u"10"), Variant(u"9"), Variant(u"\u304B\u306A"), Variant(u"\u30AB\u30CA"),
      Variant(u"\uFF76\uFF9E"), Variant(u"\u30AC"), Variant(u"\u0625X"), Variant(u"\u0627A"), Variant(u"\u0625"),
      Variant(u"\u0627"), Variant(u"\u0627\u064E"), Variant(u"\u0629B"), Variant(u"\u0647A"), Variant(u"a\u0627"),
  };
  for (const Variant& a : values) {
    const std::optional<SortKey> ka = SortKeyOf(a);
    ASSERT_TRUE(ka);
    for (const Variant& b : values) {
      const std::optional<SortKey> kb = SortKeyOf(b);
      for (bool descending : {false, true}) {
        const std::optional<int32_t> c = CompareSortKey(*ka, *kb, descending);
        const bool mixed = (a.isString() && !b.isString() && !b.isNull()) ||
                           (b.isString() && !a.isString() && !a.isNull());
        EXPECT_EQ(c.has_value(), !mixed) << rt::Utf16ToUtf8(rt::ToText(a)) << " / " << rt::Utf16ToUtf8(rt::ToText(b));
        if (c) {
          EXPECT_EQ(*c, CompareStoredValues(a, b, descending))
              << rt::Utf16ToUtf8(rt::ToText(a)) << " / " << rt::Utf16ToUtf8(rt::ToText(b)) << " " << descending;
        }
      }
    }
  }
  EXPECT_FALSE(SortKeyOf(Variant::FromError(13)));
}

Row R(std::initializer_list<Variant> values) { return Row(values); }

TEST(RemoveDuplicateRows, KeepsTheFirstOfEachCombination) {
  RowSet rows{
      R({Variant(int32_t{1}), Variant(u"x")}), R({Variant(int32_t{1}), Variant(u"X")}),  // case ignored
      R({Variant::Null(), Variant(u"n")}),     R({Variant(), Variant(u"n")}),             // Null meets Empty
      R({Variant(u"1"), Variant(u"x")}),                                                  // 1 meets "1"
      R({Variant(int32_t{2}), Variant(u"x")}),
  };
  RemoveDuplicateRows(rows, 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], Variant(u"x"));
  EXPECT_TRUE(rows[1][0].isNull());
  EXPECT_EQ(rows[2][0], Variant(int32_t{2}));
}

TEST(RemoveDuplicateRows, LooksOnlyAtTheFirstColumns) {
  RowSet rows{R({Variant(int32_t{1}), Variant(u"a")}), R({Variant(int32_t{1}), Variant(u"b")}),
              R({Variant(int32_t{3}), Variant(u"c")})};
  RemoveDuplicateRows(rows, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], Variant(u"a"));
  EXPECT_EQ(rows[1][1], Variant(u"c"));
}

TEST(RemoveDuplicateRows, ASingleWholeNumberMeetsExactlyTheTextsWrittenAsIt) {
  // Each input row, and whether it is the first of its key.
  const std::vector<std::pair<Variant, bool>> cases{
      {Variant(int32_t{1}), true},
      {Variant(u"1"), false},                  // the number's text
      {Variant(int16_t{1}), false},            // another width of whole number
      {Variant(u"\xFF11"), false},            // a full-width one folds to "1"
      {Variant(u"01"), true},                  // not the text 1 is written as
      {Variant(u"+1"), true},
      {Variant(1.5), true},
      {Variant(u"1.5"), false},
      {Variant(int64_t{-9223372036854775807LL - 1}), true},
      {Variant(u"-9223372036854775808"), false},
      {Variant(u"9223372036854775808"), true},  // past the largest whole number
      {Variant(u"-0"), true},
      {Variant(uint8_t{0}), true},
      {Variant(u"0"), false},
      {Variant(u"-"), true},
      {Variant::Null(), true},
      {Variant(u"<NULL>"), false},
  };
  RowSet rows;
  for (const auto& [value, first] : cases) rows.push_back(R({value, Variant(static_cast<int32_t>(rows.size()))}));
  RemoveDuplicateRows(rows, 1);
  std::vector<int32_t> kept, expected;
  for (const Row& row : rows) kept.push_back(row[1].long_());
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].second) expected.push_back(static_cast<int32_t>(i));
  EXPECT_EQ(kept, expected);
}

TEST(RemoveDuplicateRows, ShortRowRaisesAndLeavesTheRowsWhole) {
  RowSet rows{R({Variant(u"a"), Variant(u"b")}), R({Variant(u"a")})};
  try {
    RemoveDuplicateRows(rows, 2);
    FAIL();
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 9);
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], Variant(u"b"));
}

TEST(RemoveDuplicateRows, OverARuntimeCollection) {
  auto row = [](std::u16string a, int32_t b) {
    return Variant(rt::Array::FromList({Variant(std::move(a)), Variant(b)}));
  };
  auto rows = rt::Collection::Make();
  rows->Append(row(u"a", 1));
  rows->Append(row(u"A", 1));
  rows->Append(row(u"b", 1));
  std::shared_ptr<rt::Collection> var = rows;
  RemoveDuplicateRows(var, 2);
  EXPECT_NE(var, rows);  // a new collection replaces the caller's
  ASSERT_EQ(var->Count(), 2);
  EXPECT_EQ(var->ItemAt(2).array().at(0), Variant(u"b"));

  auto one = rt::Collection::Make();
  one->Append(row(u"a", 1));
  std::shared_ptr<rt::Collection> same = one;
  RemoveDuplicateRows(same, 2);
  EXPECT_EQ(same, one);  // fewer than 2 rows: untouched
}

}  // namespace
}  // namespace sql
