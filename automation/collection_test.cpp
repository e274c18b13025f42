/*
 * Exercises the runtime Collection and the engine collections' shape, both through typed C++ calls
 * and through late-bound CallMember calls on a Variant. Contents are compared as whole ordered
 * lists, so a wrong insert position shows at once, and failures are compared by error number
 * through ErrorOf. Thing and Things form a minimal engine collection for the second half. Within a
 * test the steps build on one another, so moving or adding a call changes the positions that later
 * lines expect.
 */
#include "automation/collection.h"

#include <gtest/gtest.h>

#include <vector>

namespace rt {
namespace {

// Gives 0 when nothing is raised, so an expected error that does not come shows up as a mismatch
// with 0. Exceptions other than Error pass through.
int32_t ErrorOf(auto&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number;
  }
  return 0;
}

// Reads by position through ItemAt, so the comparison also checks the 1-based numbering.
std::vector<Variant> Items(const Collection& c) {
  std::vector<Variant> out;
  for (int32_t i = 1; i <= c.Count(); ++i) out.push_back(c.ItemAt(i));
  return out;
}

Variant L(int32_t v) { return Variant(v); }

TEST(RuntimeCollection, KeysPositionsAndInsertion) {
  Collection c;
  c.Add(L(10), Variant(u"Ten"));
  c.Add(L(30));
  // The list is 10, 30 here; position 2 is index 1, which gives 10, 20, 30.
  c.Add(L(20), Variant(u"Twenty"), L(2));          // before position 2
  c.Add(L(5), Missing(), Variant(u"TEN"));          // before the key "Ten", case-blind
  // Position 4 is index 3, plus one is 4, the size of the list, so this insert is an append.
  c.Add(L(40), Variant(u"ｆｏｒｔｙ"), Missing(), L(4));  // after the last
  EXPECT_EQ(Items(c), (std::vector<Variant>{L(5), L(10), L(20), L(30), L(40)}));
  EXPECT_EQ(c.Item(Variant(u"twenty")), L(20));
  EXPECT_EQ(c.Item(Variant(u"FORTY")), L(40));  // keys ignore width too
  EXPECT_EQ(c.Item(Variant(2.5)), L(10));       // a number is a position, half to even
  EXPECT_EQ(c.Item(Variant(int16_t{1})), L(5));
  c.Remove(Variant(u"ten"));
  // With "ten" gone the list is 5, 20, 30, 40, so position 1 is the 5.
  c.Remove(L(1));
  EXPECT_EQ(Items(c), (std::vector<Variant>{L(20), L(30), L(40)}));
  EXPECT_EQ(c.Item(Variant(u"Twenty")), L(20));  // keys follow the renumbering
  EXPECT_EQ(c.Item(Variant(u"Forty")), L(40));
  EXPECT_EQ(c.Find(u"ten"), nullptr);
  c.Add(L(10), Variant(u"ten"));  // a removed key may come back
  EXPECT_EQ(c.Count(), 4);
}

TEST(RuntimeCollection, Errors) {
  Collection c;
  c.Add(L(1), Variant(u"a"));
  c.Add(L(2));
  // The cases share one collection and run in order, so each one has to leave its two items
  // untouched for the next to hold.
  struct Case { const char* what; std::function<void()> f; int32_t error; };
  const Case cases[] = {
      {"duplicate key", [&] { c.Add(L(3), Variant(u"A")); }, 457},
      {"key not text", [&] { c.Add(L(3), L(7)); }, 13},
      {"before and after", [&] { c.Add(L(3), Missing(), L(1), L(1)); }, 5},
      {"before out of range", [&] { c.Add(L(3), Missing(), L(3)); }, 5},
      {"after missing key", [&] { c.Add(L(3), Missing(), Missing(), Variant(u"zz")); }, 5},
      {"position 0", [&] { c.Item(L(0)); }, 9},
      {"position past end", [&] { c.Item(L(3)); }, 9},
      {"missing key", [&] { c.Item(Variant(u"b")); }, 5},
      {"digits are a key", [&] { c.Item(Variant(u"1")); }, 5},
      {"Null index", [&] { c.Item(Variant::Null()); }, 94},
      {"remove past end", [&] { c.Remove(L(5)); }, 9},
      {"remove missing key", [&] { c.Remove(Variant(u"b")); }, 5},
  };
  for (const auto& k : cases) EXPECT_EQ(ErrorOf(k.f), k.error) << k.what;
  EXPECT_EQ(c.Count(), 2);  // failed calls changed nothing
  EXPECT_EQ(ErrorOf([&] { c.AddKeyed(L(9), u"a"); }), 457);
}

TEST(RuntimeCollection, LateBoundAndForEach) {
  auto c = Collection::Make();
  auto inner = Collection::Make();
  Variant col(c);
  // Member names are given in mixed case on purpose: lookup by name ignores case.
  CallMember(col, u"add", CallKind::Method, {Variant(u"x"), Variant(u"k1")});
  CallMember(col, u"ADD", CallKind::Method, {Variant(inner)});
  EXPECT_EQ(CallMember(col, u"Count", CallKind::Get), L(2));
  EXPECT_EQ(CallMember(col, u"", CallKind::Get, {Variant(u"K1")}), Variant(u"x"));  // Item is the default
  EXPECT_EQ(CallMember(col, u"Item", CallKind::Method, {L(2)}).object(), inner);   // objects by reference
  EXPECT_EQ(ClassNameOf(col), u"Collection");
  auto items = ForEachItems(col);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], Variant(u"x"));
  EXPECT_EQ(items[1].object(), inner);
  CallMember(col, u"Remove", CallKind::Method, {Variant(u"k1")});
  EXPECT_EQ(c->Count(), 1);
  // Nothing and plain text have no items to walk; they give an empty list here, not an error.
  EXPECT_EQ(ForEachItems(Variant::Nothing()).size(), 0u);
  EXPECT_EQ(ForEachItems(Variant(u"text")).size(), 0u);
}

// An engine collection as the object model declares one.
struct Thing : Object {
  std::u16string name;
  explicit Thing(std::u16string n) : name(std::move(n)) {}
  std::u16string TypeName() const override { return u"Thing"; }
};

class Things : public EngineCollection<Thing> {
 public:
  Things() : EngineCollection<Thing>(u"Things") {}

 protected:
  // The stored key is the upper-case name, so "Orders" is held as "ORDERS".
  std::u16string NameOf(const Thing& t) const override { return UpperCase(t.name); }
};

TEST(EngineCollectionShape, ItemAppendDeleteAndForEach) {
  auto things = std::make_shared<Things>();
  Variant col(things);
  auto a = std::make_shared<Thing>(u"Orders");
  auto b = std::make_shared<Thing>(u"Items");
  CallMember(col, u"Append", CallKind::Method, {Variant(a)});
  CallMember(col, u"Append", CallKind::Method, {Variant(b)});
  CallMember(col, u"Append", CallKind::Method, {Variant::Nothing()});  // ignored
  EXPECT_EQ(CallMember(col, u"count", CallKind::Get), L(2));
  EXPECT_EQ(CallMember(col, u"Item", CallKind::Get, {Variant(u"orders")}).object(), a);
  EXPECT_EQ(CallMember(col, u"", CallKind::Get, {L(1)}).object(), b);  // 0-based position

  // Append of a name already held replaces it, the new item going to the end.
  auto a2 = std::make_shared<Thing>(u"ORDERS");
  // Goes straight to the item list, past AppendItem and NameOf, so the key is given by hand. The
  // order is now Items, ORDERS.
  things->items().Append(u"ORDERS", a2);
  EXPECT_EQ(things->items().Count(), 2);
  EXPECT_EQ(things->items().At(1), a2);

  try {
    CallMember(col, u"Item", CallKind::Get, {Variant(u"Nosuch")});
    // Reached only when the call raises nothing; without it a missing error would pass unnoticed.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number, OnBase(3265));
    EXPECT_EQ(e.source, u"Things.Item");
    EXPECT_EQ(e.description, u"Item not found in this collection.");
  }
  EXPECT_EQ(ErrorOf([&] { CallMember(col, u"Item", CallKind::Get, {L(2)}); }), OnBase(3265));
  EXPECT_EQ(ErrorOf([&] { CallMember(col, u"Item", CallKind::Get, {Variant(u"0")}); }), OnBase(3265));  // a name
  // A Collection is an object but not a Thing, so the cast in AppendItem fails.
  EXPECT_EQ(ErrorOf([&] { CallMember(col, u"Append", CallKind::Method, {Variant(Collection::Make())}); }), 13);

  // For Each over an engine collection yields its items.
  auto items = ForEachItems(col);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].object(), b);
  EXPECT_EQ(items[1].object(), a2);

  // The blanks are trimmed before the lookup, which leaves "items".
  CallMember(col, u"Delete", CallKind::Method, {Variant(u" items ")});
  CallMember(col, u"Delete", CallKind::Method, {Variant(u"Nosuch")});  // no error
  CallMember(col, u"Delete", CallKind::Method, {L(7)});               // no error
  EXPECT_EQ(things->items().Count(), 1);
  // ORDERS moved to position 0 when Items was deleted.
  CallMember(col, u"Delete", CallKind::Method, {L(0)});
  EXPECT_EQ(things->items().Count(), 0);
}

TEST(EngineCollectionShape, LoadKeepsDuplicatesReachable) {
  NamedItems<Thing> items;
  auto id = std::make_shared<Thing>(u"ID");
  auto id2 = std::make_shared<Thing>(u"id");
  items.Load(u"ID", id, 0);
  // The key "ID" is taken, so the second item is stored under "ID_DUP_1", built from the position
  // passed in.
  items.Load(u"ID", id2, 1);
  EXPECT_EQ(items.Find(u"id"), id);
  EXPECT_EQ(items.Find(u"ID_DUP_1"), id2);
  EXPECT_EQ(items.At(1), id2);
  EXPECT_EQ(items.At(-1), nullptr);
  // "Id" folds to the same key as "ID", so nothing is added.
  EXPECT_FALSE(items.AddNew(u"Id", id2));
  EXPECT_EQ(*items.KeyAt(1), u"ID_DUP_1");
}

}  // namespace
}  // namespace rt
