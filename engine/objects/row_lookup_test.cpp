// Row lookup by column value: the index path and the scan path must find the
// same rows, text without regard to case, Null never.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
#include "engine/index/index_walk.h"
#include "engine/index/row_scan.h"
#include "engine/index/text_key.h"
#include "engine/objects/tables_test_util.h"
#include "engine/rows/data_page.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/row_locator.h"
#include "engine/rows/row_decoder.h"

namespace objects::testing {
namespace {

using V = rt::Variant;

// People(Id Long PK, Name Text(50) indexed, Code Long, City Text(30)) with a
// two-column index on (Code, City).
struct PeopleDb : TablesDb {
  PeopleDb() {
    Create(u"People", {{u"Id", 4}, {u"Name", 10, 50}, {u"Code", 4}, {u"City", 10, 30}},
           {{u"PrimaryKey", {u"Id"}, true}, {u"ByName", {u"Name"}}, {u"ByCodeCity", {u"Code", u"City"}}});
    Insert(u"People", {{V(int32_t{1}), V(u"Alice"), V(int32_t{7}), V(u"Paris")},
                       {V(int32_t{2}), V(u"bob"), V(int32_t{7}), V(u"Rome")},
                       {V(int32_t{3}), V(u"ALICE"), V(int32_t{8}), V::Null()},
                       {V(int32_t{4}), V::Null(), V(int32_t{9}), V(u"paris")}});
  }
  struct Found {
    bool any;
    std::vector<int32_t> ids;
    size_t locators;
    bool usedIndex;
  };
  Found Find(const std::u16string& column, const V& value) {
    std::vector<std::vector<V>> rows;
    std::vector<storage::RowLocator> locators;
    bool usedIndex = true;
    Found f;
    f.any = Tables()->Find(u"People")->FindRowsByColumnValue(column, value, rows, locators, usedIndex);
    for (auto& r : rows) f.ids.push_back(rt::ToLong(r[0]));
    std::sort(f.ids.begin(), f.ids.end());
    f.locators = locators.size();
    f.usedIndex = usedIndex;
    return f;
  }
};

TEST(RowLookup, IndexAndScanPaths) {
  PeopleDb p;
  struct Case {
    const char* what;
    std::u16string column;
    V value;
    std::vector<int32_t> ids;
    bool usedIndex;
  };
  const std::vector<Case> cases = {
      {"text through the index, case ignored", u"name", V(u"alice"), {1, 3}, true},
      {"text through the index, no match", u"Name", V(u"carol"), {}, true},
      {"primary key through the index", u"ID", V(int32_t{2}), {2}, true},
      {"number of another kind matches by value", u"Id", V(2.0), {2}, true},
      {"number text matches as text", u"Id", V(u"4"), {4}, true},
      {"first column of a two-column index is scanned", u"Code", V(int32_t{7}), {1, 2}, false},
      {"column without an index is scanned, case ignored", u"City", V(u"PARIS"), {1, 4}, false},
      {"Null matches nothing", u"Name", V::Null(), {}, false},
      {"Null matches nothing on a scan", u"City", V::Null(), {}, false},
      {"unknown column", u"Nope", V(u"x"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = p.Find(c.column, c.value);
    EXPECT_EQ(f.ids, c.ids);
    EXPECT_EQ(f.any, !c.ids.empty());
    EXPECT_EQ(f.locators, c.ids.size());
    EXPECT_EQ(f.usedIndex, c.usedIndex);
  }
}

TEST(RowLookup, DeletedRowIsNotFoundAndLocatorsAddressRows) {
  PeopleDb p;
  std::vector<std::vector<V>> rows;
  std::vector<storage::RowLocator> locators;
  bool usedIndex = false;
  auto t = p.Tables()->Find(u"People");
  ASSERT_TRUE(t->FindRowsByColumnValue(u"Name", V(u"Alice"), rows, locators, usedIndex));
  ASSERT_EQ(locators.size(), 2u);
  const int32_t deleted = rt::ToLong(rows[0][0]);
  for (size_t i = 0; i < locators.size(); ++i) {
    const std::vector<V> again = rows::RowDecoder::CrackJet4Row(
        p.db->FileState(), p.db->TotalPages,
        rows::ReadRowSlot(p.db->FileState(), p.db->TotalPages, locators[i].page, locators[i].slot),
        t->Descriptor);
    EXPECT_EQ(rt::ToLong(again[0]), rt::ToLong(rows[i][0]));
  }
  storage::TableDescriptor d = t->Descriptor;
  DeleteCatalogRow(*p.db, d, locators[0]);
  t->Descriptor = d;
  const auto f = p.Find(u"Name", V(u"Alice"));
  ASSERT_EQ(f.ids.size(), 1u);
  EXPECT_NE(f.ids[0], deleted);
  EXPECT_TRUE(f.usedIndex);
}

// A walk decodes the columns it is asked for and the walked one, and
// leaves the others Null; asked for none, it decodes every column.
TEST(RowLookup, IndexWalkDecodesTheColumnsAskedFor) {
  PeopleDb p;
  auto t = p.Tables()->Find(u"People");
  struct Case {
    const char* what;
    std::vector<bool> columns;
    std::vector<std::vector<V>> rows;
  };
  const std::vector<Case> cases = {
      {"every column", {}, {{V(int32_t{2}), V(u"bob"), V(int32_t{7}), V(u"Rome")},
                            {V(int32_t{3}), V(u"ALICE"), V(int32_t{8}), V::Null()}}},
      {"Code, and the walked Id", {false, false, true, false},
       {{V(int32_t{2}), V::Null(), V(int32_t{7}), V::Null()}, {V(int32_t{3}), V::Null(), V(int32_t{8}), V::Null()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableDef::IndexWalk walk;
    walk.Low = V(int32_t{2});
    walk.High = V(int32_t{3});
    walk.Columns = c.columns;
    std::vector<std::vector<V>> rows;
    ASSERT_TRUE(t->WalkIndexedRows(u"Id", walk, [&](std::vector<V>& row, storage::RowLocator) {
      rows.push_back(row);
      return true;
    }));
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), c.rows[r].size());
      for (size_t k = 0; k < rows[r].size(); ++k) {
        EXPECT_EQ(rows[r][k].isNull(), c.rows[r][k].isNull()) << r << "," << k;
        if (!c.rows[r][k].isNull()) {
          EXPECT_EQ(rt::ToText(rows[r][k]), rt::ToText(c.rows[r][k])) << r << "," << k;
        }
      }
    }
  }
}

// A walk's entry names a row whose walked value is not the entry's key (the
// row's Id changed in place on its page, the index left as it was): the walk
// raises 3343, whichever columns it decodes, rather than give the row.
TEST(RowLookup, IndexWalkRefusesAnEntryWhoseRowHoldsAnotherKey) {
  PeopleDb p;
  auto t = p.Tables()->Find(u"People");
  std::vector<std::vector<V>> rows;
  std::vector<storage::RowLocator> locators;
  bool usedIndex = false;
  ASSERT_TRUE(t->FindRowsByColumnValue(u"Id", V(int32_t{2}), rows, locators, usedIndex));
  ASSERT_EQ(locators.size(), 1u);
  const storage::RowLocator at = locators[0];
  const rows::NamedRowPlace place =
      rows::FindNamedRow(p.db->FileState(), p.db->TotalPages, at.page, at.slot, t->Descriptor.TdefPage, u"test");
  storage::Bytes page = *place.page;
  // The row's column count, then its fixed Longs: Id first.
  const uint8_t two[] = {2, 0, 0, 0};
  const auto id = std::search(page.begin() + place.start, page.begin() + place.end, std::begin(two), std::end(two));
  ASSERT_NE(id, page.begin() + place.end);
  *id = 5;
  p.db->BeginTrans();
  storage::PageWriter::WritePageBytes(p.db->FileState(), p.db->TotalPages, at.page, page);
  p.db->CommitTrans();
  for (const std::vector<bool>& columns : {std::vector<bool>{}, std::vector<bool>{false, false, true, false}}) {
    TableDef::IndexWalk walk;
    walk.Low = V(int32_t{1});
    walk.High = V(int32_t{3});
    walk.Columns = columns;
    try {
      t->WalkIndexedRows(u"Id", walk, [](std::vector<V>&, storage::RowLocator) { return true; });
      ADD_FAILURE() << "a row holding another key was given for the entry";
    } catch (const rt::Error& e) {
      EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
    }
  }
}

// A range whose rows lie on several data pages, three of them moved to
// later pages by a longer text (so the walk comes back to a page it left):
// each row comes as stored; after another process changed, moved and
// deleted rows of the range, the next run of the same text gives the new
// rows; and a row behind a row pointer is read where the pointer leads.
TEST(RowLookup, RangeOverSeveralPagesGivesEachRowAsStored) {
  TablesDb t;
  RunSql(*t.db, u"CREATE TABLE R (Id LONG PRIMARY KEY, Name TEXT(255))");
  std::map<int32_t, std::u16string> stored;
  const auto name = [](int32_t id, size_t length) {
    return std::u16string(length, static_cast<char16_t>(u'a' + id % 26)) + rt::Utf8ToUtf16(std::to_string(id));
  };
  t.db->BeginTrans();
  for (int32_t id = 1; id <= 300; ++id) {
    stored[id] = name(id, 40);
    RunSql(*t.db, u"INSERT INTO R (Id, Name) VALUES (" + rt::Utf8ToUtf16(std::to_string(id)) + u", '" + stored[id] + u"')");
  }
  t.db->CommitTrans();
  for (const int32_t id : {60, 61, 120}) {
    stored[id] = name(id, 200);
    RunSql(*t.db, u"UPDATE R SET Name = '" + stored[id] + u"' WHERE Id = " + rt::Utf8ToUtf16(std::to_string(id)));
  }
  auto table = t.Tables()->Find(u"R");
  const auto placeOf = [&](int32_t id) {
    std::vector<std::vector<V>> rows;
    LocatorList locators;
    bool usedIndex = false;
    EXPECT_TRUE(table->FindRowsByColumnValue(u"Id", V(id), rows, locators, usedIndex));
    EXPECT_EQ(locators.size(), 1u);
    return locators.empty() ? storage::RowLocator{} : locators[0];
  };
  // The fixture is what it claims: several pages, one met again after the
  // walk left it.
  std::vector<int32_t> pages;
  TableDef::IndexWalk walk;
  walk.Low = V(int32_t{50});
  walk.High = V(int32_t{150});
  ASSERT_TRUE(table->WalkIndexedRows(u"Id", walk, [&](std::vector<V>&, storage::RowLocator at) {
    if (pages.empty() || pages.back() != at.page) pages.push_back(at.page);
    return true;
  }));
  ASSERT_GT(std::set<int32_t>(pages.begin(), pages.end()).size(), 2u);
  ASSERT_GT(pages.size(), std::set<int32_t>(pages.begin(), pages.end()).size());

  const auto expectRange = [&](const char* when) {
    SCOPED_TRACE(when);
    rt::Arg a[] = {rt::Variant(std::u16string(u"SELECT Id, Name FROM R WHERE Id BETWEEN 50 AND 150"))};
    auto rs = std::dynamic_pointer_cast<Recordset>(t.db->OpenRecordset(a).object());
    ASSERT_TRUE(rs);
    std::map<int32_t, std::u16string> got;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
      got[rt::ToLong(rs->GetFieldValue(0))] = rt::ToText(rs->GetFieldValue(1));
    std::map<int32_t, std::u16string> want(stored.lower_bound(50), stored.upper_bound(150));
    EXPECT_EQ(got, want);
  };
  expectRange("first run");
  ExecuteInAnotherProcess(t.s.Path("t.accdb"), {u"UPDATE R SET Name = 'short' WHERE Id BETWEEN 70 AND 72",
                                                u"UPDATE R SET Name = '" + name(99, 220) + u"' WHERE Id = 99",
                                                u"DELETE FROM R WHERE Id = 61", u"DELETE FROM R WHERE Id = 100"});
  for (int32_t id = 70; id <= 72; ++id) stored[id] = u"short";
  stored[99] = name(99, 220);
  stored.erase(61);
  stored.erase(100);
  expectRange("after another process's changes");

  // Row 80's slot made a pointer to row 20's place, which takes row 80's
  // bytes and is marked as another row's overflow (row 20 is gone).
  const storage::RowLocator home = placeOf(80), target = placeOf(20);
  ASSERT_NE(home.page, target.page);
  {
    storage::FileEngine& file = t.db->FileState();
    const rows::NamedRowPlace h = rows::FindNamedRow(file, t.db->TotalPages, home.page, home.slot, table->Descriptor.TdefPage, u"test");
    const rows::NamedRowPlace o = rows::FindNamedRow(file, t.db->TotalPages, target.page, target.slot, table->Descriptor.TdefPage, u"test");
    ASSERT_EQ(h.end - h.start, o.end - o.start);
    storage::Bytes homePage = *h.page, targetPage = *o.page;
    std::copy(homePage.begin() + h.start, homePage.begin() + h.end, targetPage.begin() + o.start);
    rows::SetSlotWord(targetPage, target.slot, static_cast<uint16_t>(storage::datapage::kSlotOverflow | o.start));
    const uint8_t pointer[] = {static_cast<uint8_t>(target.slot), static_cast<uint8_t>(target.page),
                               static_cast<uint8_t>(target.page >> 8), static_cast<uint8_t>(target.page >> 16)};
    std::copy(std::begin(pointer), std::end(pointer), homePage.begin() + h.start);
    rows::SetSlotWord(homePage, home.slot, static_cast<uint16_t>(storage::datapage::kSlotPointer | h.start));
    t.db->BeginTrans();
    storage::PageWriter::WritePageBytes(file, t.db->TotalPages, home.page, homePage);
    storage::PageWriter::WritePageBytes(file, t.db->TotalPages, target.page, targetPage);
    t.db->CommitTrans();
    stored.erase(20);
  }
  expectRange("behind a row pointer");
}

TEST(RowLookup, TableWithoutPagesSearchesMemoryRows) {
  TablesDb t;
  auto def = t.db->CreateTableDef(V(u"Draft"), rt::Missing(), rt::Missing(), rt::Missing());
  storage::TableDescriptor d;
  d.Name = u"Draft";
  d.Columns.resize(2);
  d.Columns[0].Name = u"A";
  d.Columns[0].Type = 4;
  d.Columns[1].Name = u"B";
  d.Columns[1].Type = 10;
  d.ColumnCount = 2;
  def->InitFromDescriptor(t.db, d);
  def->MemoryRows->push_back({V(int32_t{1}), V(u"x")});
  def->MemoryRows->push_back({V(int32_t{2}), V(u"X")});
  std::vector<std::vector<V>> rows;
  std::vector<storage::RowLocator> locators;
  bool usedIndex = true;
  EXPECT_TRUE(def->FindRowsByColumnValue(u"b", V(u"x"), rows, locators, usedIndex));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(locators.empty());
  EXPECT_FALSE(usedIndex);
}

// Equal keys fill many leaf pages: the seek follows the chain to their end.
TEST(RowLookup, EqualKeysOverManyLeafPages) {
  TablesDb t;
  t.Create(u"Many", {{u"Id", 4}, {u"Tag", 10, 100}}, {{u"ByTag", {u"Tag"}}});
  // Long keys that compress poorly: 1500 equal keys need well over 64 leaves.
  const std::u16string tag(90, u'q');
  std::vector<std::vector<V>> rows;
  for (int32_t i = 0; i < 3000; ++i) rows.push_back({V(i), V(i % 2 ? tag : std::u16string(u"other"))});
  t.Insert(u"Many", rows);
  auto table = t.Tables()->Find(u"Many");
  const auto roots = TdefIndexRoots(
      storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, table->Descriptor.TdefPage));
  ASSERT_FALSE(roots.empty());
  const auto leaves = idx::CollectIndexTreePages(t.db->FileState(), t.db->TotalPages, roots[0], true);
  ASSERT_GT(leaves.size(), 64u) << "the equal keys must fill more than 64 leaves";

  std::vector<std::vector<V>> found;
  std::vector<storage::RowLocator> locators;
  bool usedIndex = false;
  EXPECT_TRUE(table->FindRowsByColumnValue(u"Tag", V(tag), found, locators, usedIndex));
  EXPECT_TRUE(usedIndex);
  EXPECT_EQ(found.size(), 1500u);
  std::vector<storage::RowLocator> direct;
  EXPECT_TRUE(IndexSeekLocators(t.db->FileState(), t.db->TotalPages, table->Descriptor, u"TAG", V(u"other"), direct));
  EXPECT_EQ(direct.size(), 1500u);

  // A damaged chain whose last leaf points back into the run is damage, not
  // the end of the run.
  const int32_t last = leaves.back();
  storage::Bytes page = storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, last);
  ASSERT_EQ(storage::ReadUInt32LE(page, 16), 0);
  storage::WriteUInt32LE(page, 16, leaves[leaves.size() / 2]);
  t.db->BeginTrans();
  storage::PageWriter::WritePageBytes(t.db->FileState(), t.db->TotalPages, last, page);
  t.db->CommitTrans();
  try {
    IndexSeekLocators(t.db->FileState(), t.db->TotalPages, table->Descriptor, u"Tag", V(tag), direct);
    ADD_FAILURE() << "a looping leaf chain was read as the end of the run";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
  }
}

// The items of a list sought in one run through a tree of several levels
// (the descent of each starts where the one before left it, in the leaf it
// ended in when the key lies there): every list gives the rows the value
// tests give, each row once, whatever the order of its items.
TEST(RowLookup, KeyListsThroughATreeOfSeveralLevels) {
  TablesDb t;
  t.Create(u"Tags", {{u"Id", 4}, {u"Tag", 10, 120}}, {{u"ByTag", {u"Tag"}, false, true}});
  // Long keys that share no prefix at the front: a few dozen to a leaf, and
  // intermediate pages above them.
  constexpr int32_t kRows = 3000;
  const auto tag = [](int32_t i) {
    std::u16string n = rt::Utf8ToUtf16(std::to_string(i));
    return std::u16string(5 - n.size(), u'0') + n + std::u16string(90, u'q');
  };
  std::vector<std::vector<V>> rows;
  for (int32_t i = 0; i < kRows; ++i) rows.push_back({V(i), V(tag(i))});
  t.Insert(u"Tags", rows);
  auto table = t.Tables()->Find(u"Tags");
  const auto roots = TdefIndexRoots(
      storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, table->Descriptor.TdefPage));
  ASSERT_FALSE(roots.empty());
  const auto pages = idx::CollectIndexTreePages(t.db->FileState(), t.db->TotalPages, roots[0], false);
  const auto leaves = idx::CollectIndexTreePages(t.db->FileState(), t.db->TotalPages, roots[0], true);
  ASSERT_GT(leaves.size(), 40u);
  ASSERT_GT(pages.size() - leaves.size(), 2u) << "the tree must have more than one intermediate page";

  std::vector<int32_t> spread, dense, reversed, repeated;
  for (int32_t i = 7; i < kRows; i += 97) spread.push_back(i);
  for (int32_t i = 1200; i < 1400; ++i) dense.push_back(i);  // whole leaves, and the edges between them
  reversed.assign(spread.rbegin(), spread.rend());
  for (int32_t i : {5, 2999, 5, 0, 2999, 1500, 0}) repeated.push_back(i);
  const struct {
    const char* what;
    std::vector<int32_t> ids;  // -1: a Null item; past kRows: a key no row holds
  } cases[] = {
      {"items spread over the tree, sorted", spread},
      {"the same items in falling order", reversed},
      {"every key of a span of leaves", dense},
      {"items repeated, at both ends of the tree", repeated},
      {"keys no row holds beside ones it does", {kRows + 5, 10, kRows + 1, -1, 11, kRows + 900}},
      {"only keys no row holds", {kRows, kRows + 40}},
      {"one item", {1777}},
      {"a Null item alone", {-1}},
  };
  for (const auto& c : cases) {
    std::vector<V> items;
    for (int32_t id : c.ids) items.push_back(id < 0 ? V::Null() : V(tag(id)));
    std::vector<const V*> values;
    for (const V& item : items) values.push_back(&item);
    std::vector<std::vector<V>> found;
    std::vector<storage::RowLocator> places;
    ASSERT_TRUE(table->FindRowsByColumnValues(u"Tag", values, found, places)) << c.what;
    ASSERT_EQ(found.size(), places.size()) << c.what;
    // What the list's items find one by one, in the list's order.
    std::vector<int32_t> expected, got;
    for (int32_t id : c.ids)
      if (id >= 0 && id < kRows) expected.push_back(id);
    for (const auto& row : found) got.push_back(rt::ToLong(row[0]));
    EXPECT_EQ(got, expected) << c.what;
    for (size_t k = 0; k < found.size(); ++k) {
      std::vector<std::vector<V>> one;
      std::vector<storage::RowLocator> locators;
      bool usedIndex = false;
      ASSERT_TRUE(table->FindRowsByColumnValue(u"Tag", found[k][1], one, locators, usedIndex)) << c.what;
      ASSERT_EQ(locators.size(), 1u);
      EXPECT_EQ(places[k], locators[0]) << c.what;
    }
  }

  // A page below the one a run starts a descent from is checked as any
  // search checks it: the last intermediate page (the one above the
  // highest keys) made a page of another type stops the run's second seek.
  const int32_t last = [&] {
    int32_t p = 0;
    for (int32_t page : pages)
      if (page != roots[0] && std::find(leaves.begin(), leaves.end(), page) == leaves.end()) p = page;
    return p;
  }();
  ASSERT_NE(last, 0);
  storage::Bytes page = storage::CatalogReader::ReadPageBytes(t.db->FileState(), t.db->TotalPages, last);
  ASSERT_EQ(page[0], idx::page::kTypeIntermediate);
  page[0] = 0x01;
  t.db->BeginTrans();
  storage::PageWriter::WritePageBytes(t.db->FileState(), t.db->TotalPages, last, page);
  t.db->CommitTrans();
  const V low(tag(0)), high(tag(kRows - 1));
  const std::vector<const V*> both{&low, &high};
  std::vector<std::vector<V>> found;
  std::vector<storage::RowLocator> places;
  try {
    table->FindRowsByColumnValues(u"Tag", both, found, places);
    ADD_FAILURE() << "a run of seeks passed an intermediate page of another type";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 3343)) << rt::Utf16ToUtf8(e.description);
  }
}

TEST(RowLookup, IndexSeekRefusals) {
  PeopleDb p;
  auto t = p.Tables()->Find(u"People");
  std::vector<storage::RowLocator> locators;
  storage::TableDescriptor d = t->Descriptor;
  EXPECT_FALSE(IndexSeekLocators(p.db->FileState(), p.db->TotalPages, d, u"Name", V(), locators));
  EXPECT_FALSE(IndexSeekLocators(storage::testing::NoFileEngine(), p.db->TotalPages, d, u"Name", V(u"a"), locators));
  EXPECT_FALSE(IndexSeekLocators(p.db->FileState(), p.db->TotalPages, d, u"City", V(u"a"), locators));
  storage::TableDescriptor storage = d;
  storage.Name = u" msysaccessstorage ";
  EXPECT_FALSE(IndexSeekLocators(p.db->FileState(), p.db->TotalPages, storage, u"Name", V(u"Alice"), locators));
  EXPECT_TRUE(IndexSeekLocators(p.db->FileState(), p.db->TotalPages, d, u"Name", V(u"Alice"), locators));
  EXPECT_EQ(locators.size(), 2u);
}

TEST(RowLookup, KeyProbesAndDuplicateKeysOfAStoredTable) {
  // Enough rows for several leaves in both indexes; the probe that the key
  // check makes agrees with the locator seek, and the check refuses a
  // duplicate of either key with 3022, leaving the rows as they were.
  TablesDb t;
  t.Create(u"Stock", {{u"Id", 4}, {u"Name", 10, 50}, {u"Qty", 4}},
           {{u"PrimaryKey", {u"Id"}, true}, {u"ByName", {u"Name"}, false, true}});
  std::vector<std::vector<V>> rows;
  for (int32_t i = 0; i < 1500; ++i) rows.push_back({V(i * 2), V(u"item " + rt::U(std::to_string(i))), V(i % 7)});
  t.Insert(u"Stock", rows);
  auto table = t.Tables()->Find(u"Stock");
  const storage::TableDescriptor& d = table->Descriptor;
  struct Probe {
    std::u16string column;
    V value;
  };
  const Probe probes[] = {{u"Id", V(int32_t{0})},    {u"Id", V(int32_t{1998})}, {u"Id", V(int32_t{2999})},
                          {u"Id", V(int32_t{1999})}, {u"Id", V(int32_t{-4})},   {u"Id", V(int32_t{4000})},
                          {u"Name", V(u"ITEM 77")},  {u"Name", V(u"item 1499")}, {u"Name", V(u"item 1500")},
                          {u"Name", V(u"")},         {u"Qty", V(int32_t{3})}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(Utf8(p.column) + " " + Utf8(rt::ToText(p.value)));
    std::vector<storage::RowLocator> locators;
    bool holds = true;
    const bool seeks = IndexSeekLocators(t.db->FileState(), t.db->TotalPages, d, p.column, p.value, locators);
    EXPECT_EQ(IndexSeekHolds(t.db->FileState(), t.db->TotalPages, d, p.column, p.value, holds), seeks);
    if (seeks) {
      EXPECT_EQ(holds, !locators.empty());
    }
  }

  const std::u16string duplicate =
      u"The changes you requested to the table were not successful because they would create duplicate values in "
      u"the index, primary key, or relationship.";
  auto count = [&] {
    std::vector<storage::RowLocator> locators;
    return idx::ScanTableRows(t.db->FileState(), t.db->TotalPages, table->Descriptor, locators).size();
  };
  struct Add {
    V id, name;
    int32_t error;
  };
  const Add adds[] = {{V(int32_t{2998}), V(u"new one"), 3022},
                      {V(int32_t{3001}), V(u"Item 12"), 3022},
                      {V(int32_t{3001}), V(u"new one"), 0},
                      {V(int32_t{3001}), V(u"another"), 3022}};
  size_t expected = 1500;
  for (const Add& a : adds) {
    SCOPED_TRACE(Utf8(rt::ToText(a.id)) + " " + Utf8(rt::ToText(a.name)));
    auto rs = table->OpenRecordset();
    rs->AddNew();
    rs->SetFieldValue(0, a.id);
    rs->SetFieldValue(1, a.name);
    rs->SetFieldValue(2, V(int32_t{1}));
    if (a.error != 0) {
      ExpectError([&] { rs->Update(); }, a.error, u"Recordset.Update", duplicate);
      rs->CancelUpdate();
    } else {
      rs->Update();
      ++expected;
    }
    rs->Close();
    EXPECT_EQ(count(), expected);
  }
}

}  // namespace
}  // namespace objects::testing
