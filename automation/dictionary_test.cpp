/*
 * Exercises the Dictionary by direct C++ calls and by late-bound calls through CallMember and
 * AssignMember. Expected failures are checked by error number, which a small helper extracts. Each
 * test makes its own dictionaries, but the steps inside it build on one another: positions, counts
 * and the permitted compare mode depend on the writes and removals before them.
 */
#include "automation/dictionary.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

// Gives the number of the Error that f raises, or 0 when it raises none, so a call that wrongly
// succeeds fails the comparison too. Other exception types pass through to the test framework.
int32_t DictionaryErrorOf(auto&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number;
  }
  return 0;
}

std::vector<Variant> KeysOf(const Dictionary& d) { return d.Keys().items; }

TEST(DictionaryTest, KeysAreTextInInsertionOrder) {
  Dictionary d;
  d.Add(Variant(u"b"), Variant(int32_t{1}));
  d.Add(Variant(int32_t{1}), Variant(u"one"));
  d.SetItem(Variant(u"a"), Variant(int32_t{3}));  // a write adds at the end
  d.SetItem(Variant(u"b"), Variant(int32_t{2}));  // an overwrite keeps its place
  EXPECT_EQ(d.Count(), 3);
  EXPECT_EQ(KeysOf(d), (std::vector<Variant>{Variant(u"b"), Variant(u"1"), Variant(u"a")}));
  EXPECT_EQ(d.Item(Variant(u"1")), Variant(u"one"));  // d(1) and d("1") are one entry
  // The double 1.0 and the integer 1 both convert to the text "1", so this finds the entry added
  // above.
  EXPECT_TRUE(d.Exists(Variant(1.0)));
  EXPECT_EQ(d.Item(Variant(u"b")), Variant(int32_t{2}));
  // Exact keys by default.
  EXPECT_FALSE(d.Exists(Variant(u"B")));
  // Reading a missing key gives Empty and adds nothing.
  EXPECT_EQ(d.Item(Variant(u"zz")), Variant());
  EXPECT_EQ(d.Count(), 3);
  // Takes out the middle of three entries: "a" slides from position 2 to 1 and must still be found
  // by key.
  d.Remove(Variant(u"1"));
  EXPECT_EQ(KeysOf(d), (std::vector<Variant>{Variant(u"b"), Variant(u"a")}));
  EXPECT_EQ(d.Item(Variant(u"a")), Variant(int32_t{3}));
  d.RemoveAll();
  EXPECT_EQ(d.Count(), 0);
  Array empty = d.Keys();
  EXPECT_EQ(empty.lbound(), 0);
  EXPECT_EQ(empty.ubound(), -1);
}

TEST(DictionaryTest, ErrorsAndCompareMode) {
  Dictionary d;
  d.Add(Variant(u"Key"), Variant());
  EXPECT_EQ(DictionaryErrorOf([&] { d.Add(Variant(u"Key"), Variant()); }), 457);
  EXPECT_EQ(DictionaryErrorOf([&] { d.Remove(Variant(u"nosuch")); }), 5);
  EXPECT_EQ(DictionaryErrorOf([&] { d.Add(Variant::Null(), Variant()); }), 94);
  EXPECT_EQ(DictionaryErrorOf([&] { d.SetCompareMode(Dictionary::kTextCompare); }), 5);  // not while holding items

  // A second dictionary is needed because d holds an item and so refuses a new mode.
  Dictionary t;
  t.SetCompareMode(Dictionary::kTextCompare);
  EXPECT_EQ(DictionaryErrorOf([&] { t.SetCompareMode(2); }), 5);
  t.Add(Variant(u"Name"), Variant(int32_t{1}));
  EXPECT_TRUE(t.Exists(Variant(u"NAME")));
  EXPECT_TRUE(t.Exists(Variant(u"ｎａｍｅ")));
  EXPECT_EQ(DictionaryErrorOf([&] { t.Add(Variant(u"name"), Variant()); }), 457);
  t.SetItem(Variant(u"NAME"), Variant(int32_t{2}));
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(KeysOf(t), (std::vector<Variant>{Variant(u"Name")}));  // the first spelling stays
}

TEST(DictionaryTest, LateBoundAndForEachWalksKeys) {
  auto d = Dictionary::Make();
  auto obj = Dictionary::Make();
  Variant dict(d);
  CallMember(dict, u"Add", CallKind::Method, {Variant(u"k"), Variant(u"v")});
  AssignMember(dict, u"Item", {Variant(u"o")}, Variant(obj));  // Set
  AssignMember(dict, u"", {Variant(u"n")}, Variant(int32_t{5}));  // Let on the default member
  EXPECT_EQ(CallMember(dict, u"ITEM", CallKind::Get, {Variant(u"o")}).object(), obj);  // same object
  EXPECT_EQ(CallMember(dict, u"", CallKind::Get, {Variant(u"n")}), Variant(int32_t{5}));
  EXPECT_EQ(CallMember(dict, u"exists", CallKind::Method, {Variant(u"k")}), Variant(true));
  EXPECT_EQ(CallMember(dict, u"Count", CallKind::Get), Variant(int32_t{3}));
  Variant keys = CallMember(dict, u"Keys", CallKind::Get);
  ASSERT_TRUE(keys.isArray());
  EXPECT_EQ(keys.array().ubound(), 2);
  EXPECT_EQ(ForEachItems(dict), (std::vector<Variant>{Variant(u"k"), Variant(u"o"), Variant(u"n")}));
  // The value is not compared: an error raised by the read would fail the test.
  CallMember(dict, u"CompareMode", CallKind::Get);
  EXPECT_EQ(DictionaryErrorOf([&] { CallMember(dict, u"CompareMode", CallKind::Let, {Variant(int32_t{1})}); }), 5);
  // The three entries caused the 5 above; once they are gone the same Let goes through.
  CallMember(dict, u"RemoveAll", CallKind::Method);
  CallMember(dict, u"CompareMode", CallKind::Let, {Variant(int32_t{1})});
  EXPECT_EQ(d->CompareMode(), 1);
  EXPECT_EQ(ClassNameOf(dict), u"Dictionary");
}

}  // namespace
}  // namespace rt
