// Indexes and Index: the members over primary, unique, multi-column and
// descending indexes, index changes on stored tables reopened from disk, and
// the members called by name.
#include <gtest/gtest.h>

#include "engine/objects/tables_test_util.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"

namespace objects::testing {
namespace {

using V = rt::Variant;

// Reads a member through the by-name call path; args carry the key or position for members that
// take one.
V Get(const V& target, std::u16string_view member, std::initializer_list<V> args = {}) {
  return rt::CallMember(target, member, rt::CallKind::Get, args);
}

// Items(Id Long, Code Long, A Long, B Text(10), Name Text(40)) with four indexes.
struct ItemsDb : TablesDb {
  ItemsDb() {
    Create(u"Items", {{u"Id", 4}, {u"Code", 4}, {u"A", 4}, {u"B", 10, 10}, {u"Name", 10, 40}},
           {{u"PK", {u"Id"}, true}, {u"UCode", {u"Code"}, false, true}, {u"AB", {u"A", u"B"}}, {u"ByName", {u"Name"}}});
    // The repeats matter to the tests: two rows have A = 1, so a lookup on A finds two, and two
    // rows are named pen, so a unique index on Name cannot be built.
    Insert(u"Items", {{V(int32_t{1}), V(int32_t{10}), V(int32_t{1}), V(u"x"), V(u"pen")},
                      {V(int32_t{2}), V(int32_t{20}), V(int32_t{1}), V(u"y"), V(u"ink")},
                      {V(int32_t{3}), V(int32_t{30}), V(int32_t{2}), V(u"x"), V(u"pen")}});
  }
  // Looks the table up on each call; tests call it again after Reopen instead of keeping the
  // earlier pointer.
  std::shared_ptr<TableDef> Items() { return Tables()->Find(u"ITEMS"); }
};

TEST(IndexesMembers, LoadedFromTheDefinition) {
  ItemsDb t;
  // After reopening, the collection has to come from the stored definition.
  t.Reopen();
  auto indexes = t.Items()->GetIndexes();
  ASSERT_EQ(indexes->Count(), 4);
  struct Want {
    const char* name;
    bool primary, unique, foreign;
    std::vector<std::string> columns;
  };
  // Listed in the order of creation, because the loop below fetches the indexes by position.
  const std::vector<Want> want = {{"PK", true, true, false, {"Id"}},
                                  {"UCode", false, true, false, {"Code"}},
                                  {"AB", false, false, false, {"A", "B"}},
                                  {"ByName", false, false, false, {"Name"}}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    auto index = indexes->Item(V(static_cast<int32_t>(i)));
    EXPECT_EQ(Utf8(index->Name), want[i].name);
    EXPECT_EQ(index->Primary, want[i].primary);
    EXPECT_EQ(index->Unique, want[i].unique);
    EXPECT_EQ(index->Foreign, want[i].foreign);
    ASSERT_EQ(index->ColumnCount(), static_cast<int32_t>(want[i].columns.size()));
    // The name list and the field collection must agree in length and, in the loop below, in
    // order.
    ASSERT_EQ(index->Fields->Count(), index->ColumnCount());
    for (int32_t k = 0; k < index->ColumnCount(); ++k) {
      EXPECT_EQ(Utf8(index->ColumnName(k)), want[i].columns[static_cast<size_t>(k)]);
      EXPECT_EQ(Utf8(index->Fields->Item(V(k))->Name), want[i].columns[static_cast<size_t>(k)]);
    }
    // One step outside either end gives an empty name instead of an error.
    EXPECT_EQ(index->ColumnName(-1), u"");
    EXPECT_EQ(index->ColumnName(index->ColumnCount()), u"");
  }
  // Compares pointers: a name in another case and the position must lead to the same object.
  EXPECT_EQ(indexes->Item(V(u"pk")), indexes->Item(V(int32_t{0})));
  ExpectError([&] { indexes->Item(V(u"Nope")); }, rt::OnBase(3265), u"Indexes.Item",
              u"Item not found in this collection: Nope");
  // Four indexes occupy positions 0 to 3, so 9 is a miss.
  ExpectError([&] { indexes->Item(V(int32_t{9})); }, rt::OnBase(3265), u"Indexes.Item", u"Subscript out of range: 9");
}

TEST(IndexesMembers, PrimaryImpliesUniqueAndDuplicateNames) {
  Index index;
  index.SetPrimary(true);
  EXPECT_TRUE(index.Unique);
  index.SetPrimary(false);
  EXPECT_TRUE(index.Unique);

  storage::TableDescriptor d;
  d.Name = u"T";
  for (int k = 0; k < 2; ++k) {
    storage::IndexDescriptor r;
    r.Name = u"Same";
    // The records share a name but differ in their key column, which shows below which of them a
    // lookup found.
    r.Columns = {k == 0 ? u"A" : u"B"};
    r.ColumnCount = 1;
    d.Indexes.push_back(r);
  }
  d.IndexCount = 2;
  Indexes indexes;
  // With no owning table the collection works purely in memory.
  indexes.LoadFromDescriptor(nullptr, d);
  ASSERT_EQ(indexes.Count(), 2);
  // The second record sits at position 1, hence the suffix. The plain name still finds the first
  // record, the one on column A.
  EXPECT_EQ(Utf8(*indexes.items().KeyAt(1)), "SAME_DUP_1");
  EXPECT_EQ(Utf8(indexes.Item(V(u"same"))->ColumnName(0)), "A");
}

TEST(IndexesOnDisk, AppendAndDeleteRewriteTheDefinition) {
  ItemsDb t;
  auto items = t.Items();
  std::vector<std::vector<V>> rows;
  std::vector<storage::RowLocator> locators;
  // Starts as true so that the check after the call proves the lookup cleared it.
  bool usedIndex = true;
  ASSERT_TRUE(items->FindRowsByColumnValue(u"A", V(int32_t{1}), rows, locators, usedIndex));
  EXPECT_FALSE(usedIndex);  // only the two-column index starts with A

  auto byA = items->CreateIndex(V(u"ByA"));
  byA->AddKeyColumn(u"A");
  // Builds the index from the three rows already stored, so the lookup that follows can use it at
  // once.
  items->GetIndexes()->Append(byA);
  EXPECT_EQ(items->GetIndexes()->Count(), 5);
  ASSERT_TRUE(items->FindRowsByColumnValue(u"A", V(int32_t{1}), rows, locators, usedIndex));
  EXPECT_TRUE(usedIndex);
  EXPECT_EQ(rows.size(), 2u);

  // A unique index the rows break is refused and leaves everything as it was.
  auto unique = items->CreateIndex(V(u"UName"));
  // Rows 1 and 3 are both named pen, which makes the append fail with 3022.
  unique->Unique = true;
  unique->AddKeyColumn(u"Name");
  ExpectError([&] { items->GetIndexes()->Append(unique); }, rt::OnBase(3022));
  EXPECT_EQ(items->GetIndexes()->Count(), 5);
  // The descriptor is checked besides the collection because Append changes the two in separate
  // steps.
  EXPECT_EQ(items->Descriptor.IndexCount, 5);

  // Reopening shows that the accepted index reached the disk and the refused one did not.
  t.Reopen();
  items = t.Items();
  EXPECT_EQ(items->GetIndexes()->Count(), 5);
  EXPECT_NO_THROW(items->GetIndexes()->Item(V(u"ByA")));
  ASSERT_TRUE(items->FindRowsByColumnValue(u"A", V(int32_t{2}), rows, locators, usedIndex));
  EXPECT_TRUE(usedIndex);

  // Called by name with blanks and in lower case: " bya " is trimmed and upper-cased to BYA before
  // the lookup.
  rt::CallMember(V(rt::ObjectPtr(items->GetIndexes())), u"Delete", rt::CallKind::Method, {V(u" bya ")});
  items->GetIndexes()->Delete(V(u"NotThere"));  // a miss is not an error
  EXPECT_EQ(items->GetIndexes()->Count(), 4);
  t.Reopen();
  EXPECT_EQ(t.Items()->GetIndexes()->Count(), 4);
  // With ByA gone from the stored definition the lookup still succeeds, but without an index.
  ASSERT_TRUE(t.Items()->FindRowsByColumnValue(u"A", V(int32_t{2}), rows, locators, usedIndex));
  EXPECT_FALSE(usedIndex);
}

// Offset of real-index block i in a first TDEF page.
int64_t RealIndexBlock(const storage::Bytes& tdef, int32_t i) {
  namespace td = storage::tdef;
  const int32_t columns = storage::ReadUInt16LE(tdef, td::kColumnCount);
  const int32_t reals = storage::ReadUInt32LE(tdef, td::kRealIndexCount);
  // The blocks follow the per-index counters, the column blocks and the column names; the first
  // two have fixed sizes and can be skipped by multiplication.
  int64_t pos = td::kRealIndexCounters + int64_t{td::kRealIndexCounterSize} * reals +
                int64_t{td::kColumnBlockSize} * columns;
  // Names vary in length, so they are walked one by one, each a 2-byte length and then that many
  // bytes. Lengths of 4 and 8 move the position by 6 and then 10.
  for (int32_t c = 0; c < columns; ++c) pos += 2 + storage::ReadUInt16LE(tdef, pos);
  return pos + int64_t{td::kRealIndexBlockSize} * i;
}

TEST(IndexesOnDisk, DescendingIndexIsSeeked) {
  TablesDb t;
  t.Create(u"Desc", {{u"Id", 4}, {u"Word", 10, 20}}, {{u"ByWord", {u"Word"}}});
  {
    // Mark the key column descending before any row is stored.
    auto d = t.Tables()->Find(u"DESC")->Descriptor;
    t.db->BeginTrans();
    storage::Bytes page = storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, d.TdefPage);
    // An Index object carries no sort direction, so the byte is changed in the page itself. It
    // lies 2 bytes into the first key column's entry, and 0 there means descending.
    page[static_cast<size_t>(RealIndexBlock(page, 0) + storage::tdef::realindex::kKeyColumns + 2)] = 0;
    storage::PageWriter::WritePageBytes(t.db->FileState(), t.db->TotalPages, d.TdefPage, page);
    t.db->CommitTrans();
  }
  // Reopening makes the table load from the changed page, not from a definition still held in
  // memory.
  t.Reopen();
  std::vector<std::vector<V>> rows;
  // Of the numbers 0 to 299, the 100 multiples of 3 get the word Apple. The others get a word of
  // their own, such as w31.
  for (int32_t i = 0; i < 300; ++i) rows.push_back({V(i), V(i % 3 == 0 ? std::u16string(u"Apple") : u"w" + rt::IntToText(i))});
  t.Insert(u"Desc", rows);
  std::vector<std::vector<V>> found;
  std::vector<storage::RowLocator> locators;
  // Starts as false, so a true result must come from the lookup.
  bool usedIndex = false;
  // Searching for apple must find the rows stored as Apple, so the seek has to ignore case in a
  // descending index too.
  ASSERT_TRUE(t.Tables()->Find(u"DESC")->FindRowsByColumnValue(u"Word", V(u"apple"), found, locators, usedIndex));
  EXPECT_TRUE(usedIndex);
  EXPECT_EQ(found.size(), 100u);
  ASSERT_TRUE(t.Tables()->Find(u"DESC")->FindRowsByColumnValue(u"Word", V(u"W31"), found, locators, usedIndex));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(rt::ToLong(found[0][0]), 31);
}

TEST(IndexesLateBound, MembersByName) {
  ItemsDb t;
  const V table{rt::ObjectPtr(t.Items())};
  const V indexes = Get(table, u"Indexes");
  EXPECT_EQ(rt::ToLong(Get(indexes, u"Count")), 4);
  const V ab = Get(indexes, u"Item", {V(u"ab")});
  EXPECT_EQ(rt::ToLong(Get(ab, u"ColumnCount")), 2);
  EXPECT_EQ(Utf8(rt::CStr(rt::CallMember(ab, u"ColumnName", rt::CallKind::Method, {V(int32_t{1})}))), "B");
  // Passing a position to Fields returns that field directly, without a separate call to Item.
  EXPECT_EQ(Utf8(rt::CStr(Get(Get(ab, u"Fields", {V(int32_t{0})}), u"Name"))), "A");
  EXPECT_FALSE(rt::ToBoolean(Get(ab, u"Foreign")));
  EXPECT_FALSE(rt::ToBoolean(Get(ab, u"IgnoreNulls")));
  EXPECT_TRUE(rt::ToBoolean(Get(Get(indexes, u"Item", {V(u"UCode")}), u"Unique")));

  const V fresh = rt::CallMember(table, u"CreateIndex", rt::CallKind::Method);
  rt::AssignMember(fresh, u"Name", {}, V(u"New"));
  rt::AssignMember(fresh, u"Primary", {}, V(true));
  // Assigning Primary by name goes through SetPrimary, so Unique follows.
  EXPECT_TRUE(rt::ToBoolean(Get(fresh, u"Unique")));
  // AddKeyColumn is not among the members callable by name, so the test casts to the class.
  std::dynamic_pointer_cast<objects::Index>(fresh.object())->AddKeyColumn(u"Code");
  const V f = rt::CallMember(fresh, u"CreateField", rt::CallKind::Method, {V(u"Extra")});
  EXPECT_EQ(rt::ToLong(Get(f, u"Size")), 0);
  EXPECT_EQ(rt::ToLong(Get(Get(fresh, u"Fields"), u"Count")), 1);  // CreateField does not append
  for (auto member : {u"Required", u"Clustered"}) {
    rt::AssignMember(fresh, member, {}, V(true));
    EXPECT_TRUE(rt::ToBoolean(Get(fresh, member)));
  }
  // Foreign is registered with a getter only, so assigning to it raises 438.
  ExpectError([&] { rt::AssignMember(fresh, u"Foreign", {}, V(true)); }, 438);
}

}  // namespace
}  // namespace objects::testing
