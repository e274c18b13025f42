// Compaction of a database whose tables carry real index trees (primary,
// unique and two-column keys) over a few thousand rows, some deleted: the
// copy keeps every row, every index entry and the relationship, and shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/index/row_scan.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/row_locator.h"

namespace sql {
namespace {

using objects::testing::ReadFileBytes;
using objects::testing::Scratch;
using objects::testing::Utf8;

// Builds databases with real index trees, deletes many rows, and checks that the indexes still
// match the stored rows, both after compaction and after new inserts. The table builders and row
// makers feed Source, which leaves a closed file a.accdb and the descriptors read from it. The
// first test records the index leaves of that file, compacts it into b.accdb and compares the two,
// then inserts into the copy. The second test skips compaction and inserts again into leaves that
// a block delete has emptied. Both rely on ExpectIndexesCoverRows, which compares a row scan with
// a walk over the index leaves.
constexpr int kCompactionRows = 3000;

// The three indexes cover different key shapes: a fixed number, a unique text, and a number
// followed by text. The ID and A offsets must not overlap, so A starts at 4, right after the four
// bytes of ID.
storage::TableDescriptor ItemsTable() {
  storage::TableDescriptor t = catalog::testing::MakeTable({{.name = u"ID", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                                                   {.name = u"A", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4},
                                                   {.name = u"Code", .type = 10, .varIndex = 0, .length = 40},
                                                   {.name = u"B", .type = 10, .varIndex = 1, .length = 60}},
                                                  u"Items");
  catalog::testing::AddIndex(t, catalog::testing::MakeIndex(u"PrimaryKey", {u"ID"}, true));
  catalog::testing::AddIndex(t, catalog::testing::MakeIndex(u"Code", {u"Code"}, false, true));
  catalog::testing::AddIndex(t, catalog::testing::MakeIndex(u"AB", {u"A", u"B"}));
  return t;
}

storage::TableDescriptor PartsTable() {
  storage::TableDescriptor t = catalog::testing::MakeTable(
      {{.name = u"PartID", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
       {.name = u"ItemID", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4}},
      u"Parts");
  catalog::testing::AddIndex(t, catalog::testing::MakeIndex(u"PrimaryKey", {u"PartID"}, true));
  return t;
}

// A table without indexes whose rows fill the end of the file.
storage::TableDescriptor LogTable() {
  return catalog::testing::MakeTable({{.name = u"N", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                             {.name = u"Text", .type = 10, .varIndex = 0, .length = 200}},
                            u"Log");
}

// Each row carries 90 characters of one letter, so 1500 of them take up many pages. The letter
// cycles with the row number: row 27 gets 27 % 26 = 1, a run of 'b'.
std::vector<rt::Variant> LogRow(int i) { return {rt::Variant(int32_t{i}), rt::Variant(std::u16string(90, u'a' + i % 26))}; }

// The values keep all three indexes free of duplicate keys. Code is distinct because i * 7919 is,
// and the pair (i % 37, i % 101) repeats only after 37 * 101 = 3737 rows, more than the 3000 used.
// Raising kCompactionRows beyond that would give AB equal keys. Text order also differs from ID
// order: row 2 has C15838, which sorts before row 1 with C7919.
std::vector<rt::Variant> ItemRow(int i) {
  return {rt::Variant(int32_t{i}), rt::Variant(int32_t{i % 37}), rt::Variant(u"C" + rt::U(std::to_string(i * 7919))),
          rt::Variant(u"b" + rt::U(std::to_string(i % 101)) + u" " + std::u16string(20, u'x'))};
}

std::string Hex(const storage::Bytes& b) {
  std::string s;
  // Two hex digits, a space and the terminating zero fill the four bytes exactly.
  char buf[4];
  for (uint8_t c : b) {
    snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

// Each real index's leaf entries in walk order.
std::vector<idx::EntryList> IndexLeaves(objects::Database& db, const storage::TableDescriptor& t) {
  // The roots come from the definition page as it is now in the file, found through t.TdefPage, so
  // the descriptor must carry the page number valid for this database.
  const auto tdef = storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, t.TdefPage);
  std::vector<idx::EntryList> out;
  for (int32_t root : objects::TdefIndexRoots(tdef)) {
    idx::EntryList entries;
    for (int32_t leaf : idx::CollectIndexTreePages(db.FileState(), db.TotalPages, root, true)) {
      const auto page = storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, leaf);
      for (auto& e : idx::ParseIndexPageEntries(page)) entries.push_back(std::move(e));
    }
    out.push_back(std::move(entries));
  }
  return out;
}

// Every index holds exactly one entry per stored row, in ascending key order.
void ExpectIndexesCoverRows(objects::Database& db, const storage::TableDescriptor& t, size_t expectedRows) {
  std::vector<storage::RowLocator> locators;
  const auto rows = idx::ScanTableRows(db.FileState(), db.TotalPages, t, locators);
  ASSERT_EQ(rows.size(), expectedRows) << Utf8(t.Name);
  const std::set<storage::RowLocator> live(locators.begin(), locators.end());
  const auto leaves = IndexLeaves(db, t);
  ASSERT_EQ(leaves.size(), t.Indexes.size()) << Utf8(t.Name);
  for (size_t i = 0; i < leaves.size(); ++i) {
    std::set<storage::RowLocator> pointed;
    for (size_t k = 0; k < leaves[i].size(); ++k) {
      const auto& e = leaves[i][k];
      pointed.insert(storage::RowLocator::At(idx::EntryDataPage(e), idx::EntryRowNumber(e)));
      if (k > 0) {
        // The comparison is strict, so two neighbouring entries with equal keys fail as well as
        // two in the wrong order.
        EXPECT_LT(idx::CompareIndexKeys(leaves[i][k - 1], e), 0) << "index " << i << " entry " << k << " " << Hex(leaves[i][k - 1]) << " / " << Hex(e);
      }
    }
    EXPECT_EQ(leaves[i].size(), expectedRows) << "index " << i;
    // The set alone would hide a row that is pointed to twice; together with the entry count above
    // it proves one entry for each row.
    EXPECT_EQ(pointed, live) << "index " << i;
  }
}

// A database with Items (3000 rows, then a block of whole data pages and every
// tenth row deleted), Parts and a relationship between them, and Log, whose
// rows at the end of the file are all deleted again.
struct Source {
  Scratch s;
  storage::TableDescriptor items = ItemsTable(), parts = PartsTable(), log = LogTable();
  size_t keptItems = 0;

  Source() {
    {
      objects::DatabasePtr db = s.Create("a.accdb");
      for (auto* t : {&items, &parts, &log}) catalog::PersistNewTableDef(db->FileState(), db->TotalPages, *t);
      db->Close();
    }
    objects::DatabasePtr db = s.Open("a.accdb");
    auto defs = db->GetTableDefs();
    // The descriptors built in memory are replaced by those read from the reopened file, and the
    // tests later use these copies.
    items = defs->Find(u"Items")->Descriptor;
    parts = defs->Find(u"Parts")->Descriptor;
    log = defs->Find(u"Log")->Descriptor;
    // Made first, so that its catalog rows do not land behind the Log pages.
    auto rel = db->CreateRelation(rt::Variant(u"ItemParts"), rt::Variant(u"Items"), rt::Variant(u"Parts"),
                                  rt::Variant(int32_t{2}));
    rel->AddFieldPair(u"ID", u"ItemID");
    db->GetRelations()->Append(rel);
    db->BeginTrans();
    for (int i = 0; i < kCompactionRows; ++i) objects::InsertCatalogRow(*db, items, ItemRow(i));
    // ItemID runs 0, 3, 6 up to 597, so some parts name items that are deleted below, such as part
    // 1 with item 3. The parts themselves stay, and the test expects all 200 in the copy.
    for (int i = 0; i < 200; ++i)
      objects::InsertCatalogRow(*db, parts, {rt::Variant(int32_t{i}), rt::Variant(int32_t{i * 3})});
    // Log is filled last so that its pages come after those of the other tables; deleting its rows
    // then leaves the unused space at the end of the file.
    for (int i = 0; i < 1500; ++i) objects::InsertCatalogRow(*db, log, LogRow(i));
    db->CommitTrans();
    db->BeginTrans();
    // Rows and locators are read completely before the first delete, so the loop does not walk a
    // table that is changing.
    const objects::CatalogRows all = objects::ReadCatalogRows(*db, items);
    for (size_t r = 0; r < all.rows.size(); ++r) {
      const int32_t id = objects::CatalogLong(all.rows[r][0]);
      // The block removes 1200 rows, ids 1000 to 2199. Of the other 1800, those ending in 3 go
      // too, 100 below the block and 80 above it, which leaves keptItems at 1620.
      if ((id >= 1000 && id < 2200) || id % 10 == 3) {
        objects::DeleteCatalogRow(*db, items, all.locators[r]);
      } else {
        ++keptItems;
      }
    }
    for (const auto& locator : objects::ReadCatalogRows(*db, log).locators)
      objects::DeleteCatalogRow(*db, log, locator);
    db->CommitTrans();
    // The local descriptors went through the inserts and deletes, so they are put back into the
    // open TableDefs before closing.
    defs->Find(u"Items")->Descriptor = items;
    defs->Find(u"Parts")->Descriptor = parts;
    defs->Find(u"Log")->Descriptor = log;
    db->Close();
  }
};

TEST(CompactionWithIndexes, KeepsRowsIndexEntriesAndRelationships) {
  Source src;
  Scratch& s = src.s;
  // Taken before compaction, as the reference for the copy.
  std::vector<idx::EntryList> itemLeaves, partLeaves;
  {
    objects::DatabasePtr db = s.Open("a.accdb");
    ExpectIndexesCoverRows(*db, src.items, src.keptItems);
    itemLeaves = IndexLeaves(*db, src.items);
    partLeaves = IndexLeaves(*db, src.parts);
    db->Close();
  }
  const auto source = ReadFileBytes(s.dir / "a.accdb");
  ASSERT_TRUE(s.engine->CompactDatabase(s.Path("a.accdb"), s.Path("b.accdb")));
  // Compaction writes to a second file and must leave the source byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(s.dir / "a.accdb"), source);
  const auto out = ReadFileBytes(s.dir / "b.accdb");
  EXPECT_LT(out.size(), source.size());

  objects::DatabasePtr db = s.Open("b.accdb");
  std::u16string report;
  EXPECT_EQ(db->VerifyOnly(report), 0) << Utf8(report);
  // The descriptor still comes from the source file, so this also requires the copy to keep the
  // table definition on the same page number.
  ExpectIndexesCoverRows(*db, src.items, src.keptItems);
  ExpectIndexesCoverRows(*db, src.parts, 200);
  // Entries include the data page and row number they point to, so equality means that rows keep
  // their locators as well as their keys.
  EXPECT_EQ(IndexLeaves(*db, src.items), itemLeaves);
  EXPECT_EQ(IndexLeaves(*db, src.parts), partLeaves);
  EXPECT_EQ(objects::ReadCatalogRows(*db, src.log).rows.size(), 0u);
  // This must stop the test on failure, since the lines below use the relation without checking
  // it.
  ASSERT_EQ(db->GetRelations()->Count(), 1);
  auto rel = db->GetRelations()->Item(rt::Variant(u"ItemParts"));
  EXPECT_EQ(Utf8(rel->Table), "Items");
  EXPECT_EQ(Utf8(rel->ForeignTable), "Parts");
  EXPECT_EQ(Utf8(rel->Fields->items().At(0)->ForeignName), "ItemID");

  // The pages released in the middle of the file take new rows.
  auto logDef = db->GetTableDefs()->Find(u"Log");
  storage::TableDescriptor d = logDef->Descriptor;
  db->BeginTrans();
  for (int i = 0; i < 300; ++i) objects::InsertCatalogRow(*db, d, LogRow(i));
  db->CommitTrans();
  logDef->Descriptor = d;
  EXPECT_EQ(objects::ReadCatalogRows(*db, d).rows.size(), 300u);
  // An unchanged size shows that the 300 rows went into pages already in the file instead of
  // extending it.
  EXPECT_EQ(ReadFileBytes(s.dir / "b.accdb").size(), out.size());
}

// Inserting into a unique text index after deletes that emptied whole leaves
// keeps the keys in order. It once failed when it ran first in a process: the
// first keys of an empty index were made before the file's text key scheme
// was chosen.
TEST(CompactionWithIndexes, InsertAfterEmptiedLeavesKeepsKeyOrder) {
  Scratch s;
  storage::TableDescriptor items = ItemsTable();
  {
    objects::DatabasePtr db = s.Create("a.accdb");
    catalog::PersistNewTableDef(db->FileState(), db->TotalPages, items);
    db->Close();
  }
  objects::DatabasePtr db = s.Open("a.accdb");
  storage::TableDescriptor d = db->GetTableDefs()->Find(u"Items")->Descriptor;
  db->BeginTrans();
  for (int i = 0; i < kCompactionRows; ++i) objects::InsertCatalogRow(*db, d, ItemRow(i));
  db->CommitTrans();
  db->BeginTrans();
  const objects::CatalogRows all = objects::ReadCatalogRows(*db, d);
  size_t kept = 0;
  for (size_t r = 0; r < all.rows.size(); ++r) {
    const int32_t id = objects::CatalogLong(all.rows[r][0]);
    // One contiguous block of ids is removed, 1000 to 2199, which leaves 1800 rows.
    if (id >= 1000 && id < 2200) {
      objects::DeleteCatalogRow(*db, d, all.locators[r]);
    } else {
      ++kept;
    }
  }
  db->CommitTrans();
  ExpectIndexesCoverRows(*db, d, kept);
  db->BeginTrans();
  // The same ids and codes as deleted rows return, C7919000 up to C8702981, so the unique indexes
  // accept them only if the old entries are gone. The count then rises from 1800 to 1900.
  for (int i = 1000; i < 1100; ++i) objects::InsertCatalogRow(*db, d, ItemRow(i));
  db->CommitTrans();
  ExpectIndexesCoverRows(*db, d, kept + 100);
}

}  // namespace
}  // namespace sql
